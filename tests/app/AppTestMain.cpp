// The window tests' main: a QApplication on the offscreen platform, English month names,
// and a temporary home so nothing a test does can reach the user's own store.
#include <gtest/gtest.h>
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StandIn.h"

namespace {

// The offscreen platform warns about every window feature it lacks; keep the rest.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char* argv[]) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  // Each fixture sets its own; these only guard code that runs outside one.
  StandIn::TTempDir guard;
  // The offscreen screen is 800 x 600 unless told otherwise; the main window is placed
  // by its screen, so give it a desktop-sized one with room for the design.
  if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
    const std::string config = guard.File("offscreen.json");
    std::FILE* out = std::fopen(config.c_str(), "w");
    if (out) {
      std::fputs("{\"screens\": [{\"name\": \"desk\", \"x\": 0, \"y\": 0, \"width\": 1920, "
                 "\"height\": 1080, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}",
                 out);
      std::fclose(out);
      ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    }
  }
  ::setenv("HOME", guard.Path().c_str(), 1);
  ::setenv("LOCALAPPDATA", guard.File("appdata").c_str(), 1);
  ::setenv("XDG_DATA_HOME", guard.File("xdg").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", guard.Path().c_str(), 1);
  // No notification of a test may reach the desktop of whoever runs them.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  qInstallMessageHandler(QuietHandler);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
