#include "app/AddressBox.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>
#include <algorithm>
#include <utility>

#include "core/AddressList.h"
#include "dialogs/DialogSupport.h"
#include "util/TextUtil.h"

namespace AddressBox {

namespace {

// Owned by the edit: the last text that fitted, to go back to it, and a list a paste
// left there.
class TInput : public QObject {
 public:
  TInput(QLineEdit* edit, std::function<void(const std::string&)> message)
      : QObject(edit), Edit(edit), Message(std::move(message)), Accepted(edit->text()) {
    // One character more than allowed: an edit that does not fit then shows as too long
    // instead of being cut to exactly the limit.
    Edit->setMaxLength(std::max(kMaxAddress, int(Accepted.size())) + 1);
    connect(Edit, &QLineEdit::textChanged, this, &TInput::TextChanged);
    connect(Edit, &QLineEdit::cursorPositionChanged, this, [this](int, int position) {
      if (Edit->text() == Accepted) AcceptedCursor = position;
    });
    Edit->installEventFilter(this);
  }

  const std::vector<std::string>* List() const { return Held.empty() ? nullptr : &Held; }

  void Drop(bool clear) {
    if (Held.empty()) return;
    Held.clear();
    Held.shrink_to_fit();
    Edit->setReadOnly(false);
    Edit->setToolTip(OwnTip);
    Edit->setAccessibleDescription(OwnDescription);
    // Not clear(): its undo step would bring the summary back as text to download.
    if (clear) Edit->setText(QString());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != Edit) return false;
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The keypad's Delete (Num Lock off) comes with the keypad's modifier.
        const bool clears = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                            (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
                             key->key() == Qt::Key_Backspace);
        if (!Held.empty() && clears) {
          if (event->type() == QEvent::KeyPress) Drop(true);
          event->accept();
          return true;
        }
        if (event->type() == QEvent::KeyPress && key->matches(QKeySequence::Paste))
          return Paste(QClipboard::Clipboard);
        return false;
      }
      case QEvent::MouseButtonRelease:
        // X11's middle-button paste of the selection.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
            QGuiApplication::clipboard()->supportsSelection())
          return Paste(QClipboard::Selection);
        return false;
      case QEvent::ContextMenu:
        ShowMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      default:
        return false;
    }
  }

 private:
  void TextChanged(const QString& text) {
    // Any other text set on the box replaces the list.
    if (!Held.empty() && text != HeldText) Drop(false);
    // A shorter text always fits, also after an address longer than the limit was set.
    if (text.size() < Edit->maxLength() || text.size() <= Accepted.size()) {
      Accepted = text;
      return;
    }
    const int cursor = AcceptedCursor;
    Edit->setText(Accepted);
    Edit->setCursorPosition(cursor);
    Tell(TooLongMessage());
  }

  // True when the paste was taken here (held, added to the list or refused); false leaves
  // it to the edit, which pastes it or, for one address too long, refuses it.
  bool Paste(QClipboard::Mode mode) {
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    if (!Held.empty()) {
      AddToList(pasted);
      return true;
    }
    // The selection paste lands at the pointer with nothing selected.
    const bool replaces = mode == QClipboard::Clipboard && Edit->hasSelectedText();
    const qsizetype from = replaces ? Edit->selectionStart() : Edit->cursorPosition();
    const qsizetype cut = replaces ? Edit->selectedText().size() : 0;
    if (Edit->text().size() - cut + pasted.size() <= kMaxAddress) return false;
    QString result = Edit->text();
    result.replace(from, cut, pasted);
    std::vector<std::string> list;
    switch (AddressList::SplitList(Dialogs::FromQ(result), list)) {
      case AddressList::TListKind::NotAList:
        return false;
      case AddressList::TListKind::TooMany:
        Tell(TooManyMessage(0));
        return true;
      case AddressList::TListKind::Listed:
        Hold(std::move(list));
        return true;
    }
    return false;
  }

  void AddToList(const QString& pasted) {
    std::vector<std::string> more = AddressList::Split(Dialogs::FromQ(pasted));
    if (more.empty()) return;
    // Split gives words as one piece with their blanks, which can still start like an
    // address.
    const auto isAddress = [](const std::string& a) {
      return AddressList::LooksLikeAddress(a) && std::none_of(a.begin(), a.end(), Text::IsBlank);
    };
    if (!std::all_of(more.begin(), more.end(), isAddress)) {
      Tell("Only addresses can be added to the list in the address box; Escape clears the "
           "list");
      return;
    }
    if (Held.size() + more.size() > AddressList::kMaxListed) {
      Tell(TooManyMessage(Held.size() + more.size()));
      return;
    }
    Held.insert(Held.end(), std::make_move_iterator(more.begin()),
                std::make_move_iterator(more.end()));
    Show();
  }

  void Hold(std::vector<std::string> list) {
    OwnTip = Edit->toolTip();
    OwnDescription = Edit->accessibleDescription();
    Held = std::move(list);
    Show();
  }

  void Show() {
    HeldText = ListText(Held);
    const QString hint = QStringLiteral("Download queues all %1 addresses in order; Escape clears "
                                        "the list")
                             .arg(Held.size());
    Edit->setReadOnly(true);
    Edit->setText(HeldText);
    // The count and the first address are what shows in the box.
    Edit->setCursorPosition(0);
    Edit->setToolTip(hint);
    Edit->setAccessibleDescription(hint);
  }

  void ShowMenu(const QPoint& at) {
    QMenu* menu = Edit->createStandardContextMenu();
    if (!menu) return;
    // The menu's Paste takes a long list too, as the keys do. Qt names its entries only
    // by their (translated) text.
    const QString paste = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
      if (action->text().section(QLatin1Char('\t'), 0, 0) != paste) continue;
      action->setObjectName(QStringLiteral("edit-paste"));
      QObject::disconnect(action, nullptr, Edit, nullptr);
      connect(action, &QAction::triggered, this, [this] {
        if (!Paste(QClipboard::Clipboard)) Edit->paste();
      });
    }
    if (!Held.empty()) {
      menu->addSeparator();
      // A read-only edit's menu has no Paste of its own; a paste adds to the list.
      QAction* more = menu->addAction(paste);
      more->setObjectName(QStringLiteral("edit-paste"));
      more->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
      connect(more, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
      QAction* clear = menu->addAction(QStringLiteral("Clear the list"));
      clear->setObjectName(QStringLiteral("clear-list"));
      connect(clear, &QAction::triggered, this, [this] { Drop(true); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  }

  void Tell(const std::string& text) {
    if (!Message) return;
    QMetaObject::invokeMethod(this, [this, text] { Message(text); }, Qt::QueuedConnection);
  }

  QLineEdit* Edit;
  std::function<void(const std::string&)> Message;
  QString Accepted;
  int AcceptedCursor = 0;
  std::vector<std::string> Held;
  QString HeldText, OwnTip, OwnDescription;
};

TInput* InputOf(const QLineEdit* edit) {
  // Not a Q_OBJECT class, so qobject_cast (and findChild) would take any child for it.
  for (QObject* child : edit->children())
    if (auto* input = dynamic_cast<TInput*>(child)) return input;
  return nullptr;
}

QString Short(const std::string& address) {
  constexpr qsizetype kShown = 80;
  QString shown = Dialogs::ShownQ(address);
  if (shown.size() > kShown) shown = shown.left(kShown - 1) + QChar(0x2026);
  return shown;
}

}  // namespace

std::string TooLongMessage() {
  return "The text is too long for the address box, which takes at most " +
         std::to_string(kMaxAddress) + " characters; it was not inserted";
}

std::string TooManyMessage(std::size_t count) {
  const std::string most = std::to_string(AddressList::kMaxListed);
  if (count == 0)
    return "The paste holds more than " + most +
           " addresses, the most one list in the address box takes; nothing was added";
  return "The list would hold " + std::to_string(count) + " addresses, more than the " + most +
         " the address box takes; nothing was added";
}

void LimitInput(QLineEdit* edit, std::function<void(const std::string&)> message) {
  new TInput(edit, std::move(message));
}

void SetText(QLineEdit* edit, const QString& text) {
  if (TInput* input = InputOf(edit)) input->Drop(false);
  // Raised before the text is set, so nothing of it is cut; the limit for what follows
  // stays one above the longer of the two.
  edit->setMaxLength(std::max(kMaxAddress, int(text.size())) + 1);
  edit->setText(text);
}

const std::vector<std::string>* HeldList(const QLineEdit* edit) {
  const TInput* input = InputOf(edit);
  return input ? input->List() : nullptr;
}

QString ListText(const std::vector<std::string>& list) {
  if (list.empty()) return {};
  return QStringLiteral("%1 addresses to queue: %2 %3 %4")
      .arg(list.size())
      .arg(Short(list.front()), QChar(0x2026), Short(list.back()));
}

std::vector<std::string> DroppedAddresses(const QMimeData& data) {
  const QString uriList = QStringLiteral("text/uri-list");
  // The list's own bytes: links are ASCII with their escapes, as the tool wants them.
  if (data.hasFormat(uriList)) return AddressList::SplitUriList(data.data(uriList).toStdString());
  if (data.hasText()) return AddressList::Split(Dialogs::FromQ(data.text()));
  return {};
}

}  // namespace AddressBox
