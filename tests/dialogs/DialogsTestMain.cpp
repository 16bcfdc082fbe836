// The window tests need a QApplication; they run on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
  // A run on another platform (Windows' own, under Wine) names it here: Wine keeps the
  // QT_* variables of the Unix side from Windows programs.
  const QByteArray platform = qgetenv("MORVA_TEST_PLATFORM");
  qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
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
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
