#pragma once
// Helpers of the window tests: a stand-in main window and running a dialog modally
// while a script drives it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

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
