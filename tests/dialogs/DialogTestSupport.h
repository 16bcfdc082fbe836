#pragma once
// Helpers of the window tests: a stand-in main window and running a dialog modally
// while a script drives it.

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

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
