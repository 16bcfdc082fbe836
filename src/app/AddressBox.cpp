#include "app/AddressBox.h"

#include <QLineEdit>
#include <QMimeData>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <utility>

#include "core/AddressList.h"
#include "dialogs/DialogSupport.h"

namespace AddressBox {

namespace {

// Remembers the last text that fitted, to go back to it. Owned by the edit.
class TLimit : public QObject {
 public:
  TLimit(QLineEdit* edit, std::function<void()> refused)
      : QObject(edit), Edit(edit), Refused(std::move(refused)), Accepted(edit->text()) {
    // One character more than allowed: an edit that does not fit then shows as too long
    // instead of being cut to exactly the limit.
    Edit->setMaxLength(std::max(kMaxAddress, int(Accepted.size())) + 1);
    connect(Edit, &QLineEdit::textChanged, this, &TLimit::TextChanged);
    connect(Edit, &QLineEdit::cursorPositionChanged, this, [this](int, int position) {
      if (Edit->text() == Accepted) AcceptedCursor = position;
    });
  }

 private:
  void TextChanged(const QString& text) {
    // A shorter text always fits, also after an address longer than the limit was set.
    if (text.size() < Edit->maxLength() || text.size() <= Accepted.size()) {
      Accepted = text;
      return;
    }
    const int cursor = AcceptedCursor;
    Edit->setText(Accepted);
    Edit->setCursorPosition(cursor);
    if (Refused) QMetaObject::invokeMethod(this, Refused, Qt::QueuedConnection);
  }

  QLineEdit* Edit;
  std::function<void()> Refused;
  QString Accepted;
  int AcceptedCursor = 0;
};

}  // namespace

std::string TooLongMessage() {
  return "The text is too long for the address box, which takes at most " +
         std::to_string(kMaxAddress) + " characters; it was not inserted";
}

void LimitInput(QLineEdit* edit, std::function<void()> refused) {
  new TLimit(edit, std::move(refused));
}

void SetText(QLineEdit* edit, const QString& text) {
  // Raised before the text is set, so nothing of it is cut; the limit for what follows
  // stays one above the longer of the two.
  edit->setMaxLength(std::max(kMaxAddress, int(text.size())) + 1);
  edit->setText(text);
}

std::vector<std::string> DroppedAddresses(const QMimeData& data) {
  const QString uriList = QStringLiteral("text/uri-list");
  // The list's own bytes: links are ASCII with their escapes, as the tool wants them.
  if (data.hasFormat(uriList)) return AddressList::SplitUriList(data.data(uriList).toStdString());
  if (data.hasText()) return AddressList::Split(Dialogs::FromQ(data.text()));
  return {};
}

}  // namespace AddressBox
