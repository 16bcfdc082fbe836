// The window tests' main: a QApplication on the offscreen platform, English month names,
// and a temporary home so nothing a test does can reach the user's own store.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "StandIn.h"
#include "TestPlatform.h"

namespace {

// The offscreen platform warns about every window feature it lacks; keep the rest.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char* argv[]) {
  using TestPlatform::SetEnv;
  // A run on another platform (Windows' own, under Wine) names it here: Wine keeps the
  // QT_* variables of the Unix side from Windows programs, and ctest sets offscreen.
  if (const char* platform = std::getenv("MORVA_TEST_PLATFORM"); platform && *platform)
    SetEnv("QT_QPA_PLATFORM", platform);
  if (!std::getenv("QT_QPA_PLATFORM")) SetEnv("QT_QPA_PLATFORM", "offscreen");
  SetEnv("LC_ALL", "C.UTF-8");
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
#ifdef _WIN32
      // Qt cuts the platform's arguments at every colon, a drive letter's too: the file
      // is named from the working folder.
      QDir::setCurrent(QString::fromStdString(guard.Path()));
      SetEnv("QT_QPA_PLATFORM", "offscreen:configfile=offscreen.json");
#else
      SetEnv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str());
#endif
    }
  }
  SetEnv("HOME", guard.Path().c_str());
  SetEnv("USERPROFILE", guard.Path().c_str());
  SetEnv("LOCALAPPDATA", guard.File("appdata").c_str());
  SetEnv("XDG_DATA_HOME", guard.File("xdg").c_str());
  SetEnv("XDG_RUNTIME_DIR", guard.Path().c_str());
  // No notification of a test may reach the desktop of whoever runs them.
  SetEnv("DBUS_SESSION_BUS_ADDRESS", nullptr);
  qInstallMessageHandler(QuietHandler);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
#ifdef _WIN32
  // Qt's offscreen platform on Windows has no theme, so its font is Qt's bare default
  // (12 points); the Unix one gives its desktop's 9 points, which the expectations use.
  // Its style is Windows' own, too; the Unix one draws with Fusion.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    QApplication::setStyle(QStringLiteral("Fusion"));
  }
#endif
  return RUN_ALL_TESTS();
}
