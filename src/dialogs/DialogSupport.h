#pragma once
// Small Qt helpers shared by the three secondary windows. GUI thread only.

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/WindowPlacement.h"
#include "util/TextUtil.h"

namespace Dialogs {

// Stored text is bytes, UTF-8 on every system (Windows' names reach it through the
// wide calls); only what a widget shows is decoded. Valid UTF-8 is read as such, and
// every byte that belongs to no valid sequence shows as its Latin-1 character, so no
// byte turns into U+FFFD and two different names never look alike because of a
// replacement mark.
inline QString ToQ(const std::string& s) {
  QString shown;
  shown.reserve(qsizetype(s.size()));
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = Text::Utf8SequenceAt(s, i, cp);
    if (len == 0) {
      shown += QChar(char16_t(static_cast<unsigned char>(s[i])));
      ++i;
      continue;
    }
    if (cp < 0x10000) {
      shown += QChar(char16_t(cp));
    } else {
      shown += QChar(QChar::highSurrogate(cp));
      shown += QChar(QChar::lowSurrogate(cp));
    }
    i += len;
  }
  return shown;
}
// What a window shows or Morva sends of a text: every character that would hide itself or
// turn the text around it (Text::IsHiddenControl) written out as "<U+202E>", so a name
// can neither pass for another nor reorder the words beside it.
inline QString Visible(QString text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (!Text::IsHiddenControl(c)) continue;
    const QString shown = QStringLiteral("<U+") +
                          QString::number(uint(c), 16).toUpper().rightJustified(4, u'0') +
                          QLatin1Char('>');
    text.replace(i, 1, shown);
    i += shown.size() - 1;
  }
  return text;
}
// The bytes as a window shows them: decoded (ToQ), hidden characters made visible.
inline QString ShownQ(const std::string& s) {
  return Visible(ToQ(s));
}
// What the user typed, as bytes (UTF-8).
inline std::string FromQ(const QString& s) {
  return s.toUtf8().toStdString();
}

// The bytes behind a text that a widget shows. Reading the widget back gives the stored
// bytes for as long as the user has not changed the text, and the typed text otherwise:
// a name that is no valid UTF-8 survives being shown and taken back unchanged.
class TShownBytes {
 public:
  QString Show(const std::string& bytes) {
    Bytes = bytes;
    Shown = ToQ(bytes);
    return Shown;
  }
  std::string Read(const QString& now) const { return now == Shown ? Bytes : FromQ(now); }

 private:
  QString Shown;
  std::string Bytes;
};

// How much larger than the design font the widget's font is (never below 1). The
// design's sizes are for a font 14 pixels high (9 pt at 96 dpi); they are the smallest
// sizes, and windows and columns grow with a larger font.
inline double FontScale(const QWidget* w) {
  return std::max(1.0, QFontMetrics(w->font()).height() / 14.0);
}
inline int Scaled(const QWidget* w, int designSize) {
  return int(std::lround(designSize * FontScale(w)));
}

// Centres `self` over `mainForm` by the outer (frame) bounds of both windows, which is
// what a window's left, top, width and height mean to its user. A window that the
// window manager has not framed yet is taken to get a frame like the main window's;
// before the window exists, Qt then places its frame, not its inside, at the point.
// No main window: stays put.
inline void CentreOver(QWidget* self, const QWidget* mainForm) {
  if (!mainForm) return;
  const QRect main = mainForm->frameGeometry();
  const auto marginsOf = [](const QWidget* w) {
    const QRect outer = w->frameGeometry(), inner = w->geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
  };
  QMargins frame = marginsOf(self);
  const bool framed = !frame.isNull();
  if (!framed) frame = marginsOf(mainForm);
  const QSize own = self->size().grownBy(frame);
  QPoint at(CentredOrigin(main.x(), main.width(), own.width()),
            CentredOrigin(main.y(), main.height(), own.height()));
  // A window that exists but has no frame yet is moved by its inside.
  if (!framed && self->testAttribute(Qt::WA_WState_Created))
    at += QPoint(frame.left(), frame.top());
  self->move(at);
}

// Centres again once the window manager has framed `self`, when its frame turned out
// other than the main window's (a window of fixed size may get no resize handles).
inline void RecentreWhenFramed(QWidget* self, const QWidget* mainForm) {
  if (!mainForm) return;
  auto* poll = new QTimer(self);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, self, [self, mainForm, poll, tries] {
    if (self->frameGeometry() != self->geometry()) {
      CentreOver(self, mainForm);
    } else if (++*tries < 50) {
      return;
    }
    poll->deleteLater();
  });
  poll->start(20);
}

// Tells the real presses of a key from the repeats of a held one, and a release whose
// press arrived here from one whose press went elsewhere (a menu or a message box that
// the press closed). Qt marks a repeat only when it finds the next press already queued,
// which a busy program does not see in time; so a press also counts as a repeat while
// the key has not been released here since its last press, and when it carries the time
// stamp of the release just before it (the X server sends a repeat as a release and a
// press of one instant).
class TKeyTracker {
 public:
  // A press that starts a new keystroke here.
  bool FreshPress(const QKeyEvent* e) {
    const int key = e->key();
    const bool repeat = e->isAutoRepeat() || Down.count(key) ||
                        (e->timestamp() != 0 && Released.count(key) &&
                         Released[key] == e->timestamp());
    Down[key] = true;
    return !repeat;
  }
  // The release of a keystroke whose press arrived here; repeats' releases are not.
  bool OwnRelease(const QKeyEvent* e) {
    if (e->isAutoRepeat()) return false;
    const int key = e->key();
    Released[key] = e->timestamp();
    return Down.erase(key) > 0;
  }
  // The keyboard went elsewhere: what was held there is not held here.
  void Forget() { Down.clear(); }

 private:
  std::map<int, bool> Down;
  std::map<int, quint64> Released;
};

// Enter and Return press a focused button, as Space does and as on every desktop. The
// button acts on the press, once per keystroke: a release whose press closed another
// window does nothing, and a held key does not press it again.
class TEnterPresses : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusOut) Keys.Forget();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (type == QEvent::KeyRelease) {
      Keys.OwnRelease(key);
      return true;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (Keys.FreshPress(key) && button && button->isEnabled()) button->click();
    return true;
  }

 private:
  TKeyTracker Keys;
};

// Escape closes a window as its Cancel does, on the release of a keystroke that began in
// the window: the Escape that closed a menu or a message box arrives with its release
// alone. Installed on the window, it sees the keys its controls leave to it; controls that
// keep their key releases to themselves (line edits) are named in `alsoOn`.
class TEscapeCloses : public QObject {
 public:
  TEscapeCloses(QWidget* window, std::function<void()> close,
                std::initializer_list<QWidget*> alsoOn = {})
      : QObject(window), Close(std::move(close)) {
    window->installEventFilter(this);
    for (QWidget* control : alsoOn) control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    (void)watched;
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate) Keys.Forget();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return false;
    if (type == QEvent::KeyPress)
      Keys.FreshPress(key);
    else if (Keys.OwnRelease(key))
      Close();
    return true;
  }

 private:
  std::function<void()> Close;
  TKeyTracker Keys;
};

// None of these windows has a default button, so Enter in a text box presses nothing;
// Enter on the focused button presses that button.
inline QPushButton* PlainButton(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setAutoDefault(false);
  b->setDefault(false);
  b->installEventFilter(new TEnterPresses(b));
  return b;
}

// The size a button needs for its caption at its font, never below the design size.
inline QSize ButtonSize(const QPushButton* b, QSize design) {
  const QFontMetrics fm(b->font());
  const int width = fm.horizontalAdvance(b->text()) + 2 * fm.averageCharWidth() + 8;
  return QSize(std::max(design.width(), width), std::max(design.height(), b->sizeHint().height()));
}

struct TColumn {
  QString Caption;
  int Width;
  int MinWidth;
};

// A read-only report-style list: whole-row single selection, no tree decoration, the
// given columns, each kept at least at its minimum width when the user drags it.
inline void SetUpReportList(QTreeWidget* lv, const std::vector<TColumn>& columns) {
  lv->setColumnCount(int(columns.size()));
  QStringList captions;
  for (const TColumn& c : columns) captions << c.Caption;
  lv->setHeaderLabels(captions);
  lv->setRootIsDecorated(false);
  lv->setItemsExpandable(false);
  lv->setUniformRowHeights(true);
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setAllColumnsShowFocus(true);
  QHeaderView* header = lv->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  std::vector<int> minimum;
  for (int i = 0; i < int(columns.size()); ++i) {
    // Design widths are the smallest; a larger font widens the column with it.
    header->resizeSection(
        i, std::max(Scaled(lv, columns[std::size_t(i)].Width), header->sectionSizeHint(i)));
    minimum.push_back(columns[std::size_t(i)].MinWidth);
  }
  QObject::connect(
      header, &QHeaderView::sectionResized, lv, [header, minimum](int column, int, int width) {
        if (column >= 0 && column < int(minimum.size()) && width < minimum[std::size_t(column)])
          header->resizeSection(column, minimum[std::size_t(column)]);
      });
}

}  // namespace Dialogs
