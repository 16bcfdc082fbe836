#pragma once
// Helpers of the window tests: a stand-in main window and running a dialog modally
// while a script drives it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "TestPlatform.h"

// A plain top-level window to centre over.
struct TMainStandIn {
  QWidget Window;
  TMainStandIn(int left, int top, int width, int height) {
    Window.setGeometry(left, top, width, height);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
};

// Runs dialog.exec() and, once it runs, `script`; returns exec's result. A script that
// fails to close the dialog would hang the test, so a late reject ends it regardless.
// Under Wine an X window manager, not Windows, draws the frames of the windows platform,
// and Windows' own dialogs (the folder picker) are system windows no test can drive:
// the cases that measure frames or drive such a dialog skip there with this reason.
inline std::string WineOwnsTheFrames() {
  if (QGuiApplication::platformName() != QLatin1String("windows") ||
      !TestPlatform::RunningUnderWine())
    return {};
  return "under Wine the window manager of X draws the frames and the system dialogs, with "
         "sizes of its own";
}

inline int ExecWith(QDialog& dialog, const std::function<void()>& script) {
  QTimer::singleShot(0, &dialog, [&] {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    script();
  });
  QTimer::singleShot(20000, &dialog, [&] {
    ADD_FAILURE() << "the dialog did not close";
    dialog.reject();
  });
  return dialog.exec();
}

// Shows and activates `window`, then presses Tab `steps` times on whatever has the focus
// and returns the focused widget before the first press and after each.
inline std::vector<QWidget*> TabChain(QWidget& window, int steps) {
  window.show();
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  std::vector<QWidget*> chain{QApplication::focusWidget()};
  for (int i = 0; i < steps; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    chain.push_back(QApplication::focusWidget());
  }
  return chain;
}

// The name a screen reader hears for `w`.
inline QString AccessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// The program's font at `points` while it lives; windows created meanwhile use it.
class TScopedFont {
 public:
  explicit TScopedFont(double points) : Saved(QApplication::font()) {
    QFont font = Saved;
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~TScopedFont() { QApplication::setFont(Saved); }
  TScopedFont(const TScopedFont&) = delete;
  TScopedFont& operator=(const TScopedFont&) = delete;

 private:
  QFont Saved;
};

// Whether the text a control shows fits into it whole at its font.
inline ::testing::AssertionResult TextFits(QWidget* w) {
  const QFontMetrics fm(w->font());
  auto fail = [&](const QString& text, QSize need) {
    return ::testing::AssertionFailure()
           << '"' << text.toStdString() << "\" needs " << need.width() << 'x' << need.height()
           << ", has " << w->width() << 'x' << w->height();
  };
  if (auto* label = qobject_cast<QLabel*>(w)) {
    const QSize need(fm.horizontalAdvance(label->text()), fm.height());
    if (need.width() > label->contentsRect().width() || need.height() > label->contentsRect().height())
      return fail(label->text(), need);
  } else if (auto* push = qobject_cast<QPushButton*>(w)) {
    const QSize need(fm.horizontalAdvance(push->text()) + 8, push->minimumSizeHint().height());
    if (need.width() > w->width() || need.height() > w->height()) return fail(push->text(), need);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    const QSize need = button->sizeHint();
    if (need.width() > w->width() || need.height() > w->height()) return fail(button->text(), need);
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    const QSize need(fm.horizontalAdvance(group->title()) + 16, group->minimumSizeHint().height());
    if (need.width() > w->width() || need.height() > w->height()) return fail(group->title(), need);
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
    // Its own edit sits inside its frame; the box as a whole must hold the widest value.
    const QSize need = spin->minimumSizeHint();
    if (need.width() > w->width() || need.height() > w->height()) return fail(spin->text(), need);
  } else if (auto* edit = qobject_cast<QLineEdit*>(w);
             edit && !qobject_cast<QAbstractSpinBox*>(w->parentWidget())) {
    const QSize need(0, edit->minimumSizeHint().height());
    if (need.height() > w->height()) return fail(edit->text(), need);
  }
  return ::testing::AssertionSuccess();
}
#define EXPECT_TEXT_FITS(w) EXPECT_TRUE(TextFits(w))
