// The desktop notification and the launcher entry over a D-Bus session bus of the test's
// own, with a stand-in notification service on it.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QVariantMap>

#include <string>
#include <vector>

#include "StandIn.h"
#include "app/DesktopNotifier.h"

namespace {

// Plays the freedesktop notification service and records what it was asked.
class TStandInNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct TCall {
    QString AppName, Icon, Summary, Body;
    QVariantMap Hints;
    int Timeout = 0;
  };
  QStringList Capabilities;
  std::vector<TCall> Calls;
  int CapabilityQuestions = 0;

 public slots:
  QStringList GetCapabilities() {
    ++CapabilityQuestions;
    return Capabilities;
  }
  uint Notify(const QString& appName, uint, const QString& icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int timeout) {
    Calls.push_back({appName, icon, summary, body, hints, timeout});
    return uint(Calls.size());
  }
};

// Records the launcher-entry signals seen on the bus.
class TLauncherListener : public QObject {
  Q_OBJECT

 public:
  struct TUpdate {
    QString AppUri;
    QVariantMap Properties;
  };
  std::vector<TUpdate> Updates;

 public slots:
  void Update(const QString& appUri, const QVariantMap& properties) {
    Updates.push_back({appUri, properties});
  }
};

class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session bus that reaches no service of this machine: nothing is activated.
    const std::string config = Dir.File("session.conf");
    StandIn::WriteFile(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=" +
                           Dir.Path() +
                           "</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\" "
                           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                           "</policy></busconfig>\n");
    Daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + QString::fromStdString(config),
                  QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(Daemon.waitForStarted(5000)) << "dbus-daemon (Debian package dbus) is missing";
    QElapsedTimer waited;
    waited.start();
    while (!Daemon.canReadLine() && waited.elapsed() < 5000) Daemon.waitForReadyRead(100);
    Address = QString::fromLocal8Bit(Daemon.readLine()).trimmed();
    ASSERT_FALSE(Address.isEmpty());
    Service = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(Address, QStringLiteral("standin-service")));
    ASSERT_TRUE(Service->isConnected());
  }
  void TearDown() override {
    Service.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("standin-service"));
    Daemon.terminate();
    Daemon.waitForFinished(5000);
  }

  // Puts the stand-in on the bus under the service's name.
  void OfferService() {
    ASSERT_TRUE(Service->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &Stand,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(Service->registerService(QStringLiteral("org.freedesktop.Notifications")));
  }
  // A notifier on the test's bus, once it has heard the service's capabilities.
  std::unique_ptr<TDesktopNotifier> NewNotifier() {
    auto notifier = std::make_unique<TDesktopNotifier>(Address);
    EXPECT_TRUE(notifier->Connected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Stand.CapabilityQuestions > 0; }, 5000));
    QTest::qWait(200);  // the answer's way back
    return notifier;
  }

  StandIn::TTempDir Dir;
  QProcess Daemon;
  QString Address;
  std::unique_ptr<QDBusConnection> Service;
  TStandInNotifications Stand;
};

TEST_F(DesktopNotifierTest, TheNotificationReachesTheServiceWithTheBodyAsPlainText) {
  struct TCase {
    const char* Name;
    QStringList Capabilities;
    QString Body, Received;
  };
  const TCase cases[] = {
      // A service that reads markup must not turn a file name into a link or an image.
      {"markup", {"body", "body-markup"}, "<img src=\"x\"> & <a href=\"y\">a</a>.mp4",
       "&lt;img src=&quot;x&quot;&gt; &amp; &lt;a href=&quot;y&quot;&gt;a&lt;/a&gt;.mp4"},
      {"plain", {"body"}, "Tom & Jerry <1>.mp4", "Tom & Jerry <1>.mp4"},
      // Nothing that hides itself or turns the words around it reaches the desktop.
      {"hidden", {"body"}, QString::fromUtf8("report\u202Egpj.exe \u0085\u2029\u2066x"),
       "report<U+202E>gpj.exe <U+0085><U+2029><U+2066>x"},
  };
  OfferService();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Stand.Calls.clear();
    Stand.CapabilityQuestions = 0;
    Stand.Capabilities = c.Capabilities;
    auto notifier = NewNotifier();
    notifier->Notify(QStringLiteral("Downloaded"), c.Body);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Stand.Calls.empty(); }, 5000));
    const TStandInNotifications::TCall& call = Stand.Calls.front();
    EXPECT_EQ(call.AppName, QStringLiteral("Morva"));
    EXPECT_EQ(call.Icon, QStringLiteral("morva"));
    EXPECT_EQ(call.Summary, QStringLiteral("Downloaded"));
    EXPECT_EQ(call.Body, c.Received);
    EXPECT_EQ(call.Hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("morva"));
    EXPECT_EQ(call.Timeout, -1);
  }
}

// A service that comes after Morva is asked what it reads: a plain-text one then gets
// the body as it is, not escaped markup shown raw.
TEST_F(DesktopNotifierTest, AServiceStartedLaterIsAskedWhetherItReadsMarkup) {
  TDesktopNotifier notifier(Address);
  ASSERT_TRUE(notifier.Connected());
  QTest::qWait(200);  // the first question finds no service
  Stand.Capabilities = {"body"};
  OfferService();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Stand.CapabilityQuestions > 0; }, 5000));
  QTest::qWait(200);  // the answer's way back
  notifier.Notify(QStringLiteral("Downloaded"), QStringLiteral("Tom & Jerry <1>.mp4"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Stand.Calls.empty(); }, 5000));
  EXPECT_EQ(Stand.Calls.front().Body, QStringLiteral("Tom & Jerry <1>.mp4"));
}

TEST_F(DesktopNotifierTest, WithoutTheServiceOrABusNothingHappensAndNothingWaits) {
  // Nobody owns the service's name on this bus.
  {
    TDesktopNotifier notifier(Address);
    EXPECT_TRUE(notifier.Connected());
    QElapsedTimer took;
    took.start();
    for (int i = 0; i < 20; ++i) notifier.Notify(QStringLiteral("Failed"), QStringLiteral("x"));
    notifier.ShowLauncherProgress(true, 0.5, 1);
    EXPECT_LT(took.elapsed(), 1000);
    QTest::qWait(200);  // the errors coming back are dropped
  }
  // A bus that is not there.
  {
    TDesktopNotifier notifier(QStringLiteral("unix:path=") + QString::fromStdString(Dir.File("none")));
    EXPECT_FALSE(notifier.Connected());
    notifier.Notify(QStringLiteral("Failed"), QStringLiteral("x"));
    notifier.ShowLauncherProgress(true, 0.5, 1);
  }
  // No session bus at all: no address and no socket in the runtime folder. A bus is not
  // started for Morva either.
  {
    StandIn::TScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    StandIn::TScopedEnv runtime("XDG_RUNTIME_DIR", Dir.File("runtime"));
    TDesktopNotifier notifier;
    EXPECT_FALSE(notifier.Connected());
    notifier.Notify(QStringLiteral("Failed"), QStringLiteral("x"));
  }
  EXPECT_TRUE(Stand.Calls.empty());
}

TEST_F(DesktopNotifierTest, TheLauncherEntryFollowsProgressAndQueueOnlyWhenWhatItShowsChanges) {
  TLauncherListener listener;
  ASSERT_TRUE(Service->connect(QString(), QStringLiteral("/com/canonical/unity/launcherentry/morva"),
                               QStringLiteral("com.canonical.Unity.LauncherEntry"),
                               QStringLiteral("Update"), &listener,
                               SLOT(Update(QString, QVariantMap))));
  TDesktopNotifier notifier(Address);
  ASSERT_TRUE(notifier.Connected());
  notifier.ShowLauncherProgress(true, 0.25, 2);
  notifier.ShowLauncherProgress(true, 0.2501, 2);  // the same to the eye: not sent
  notifier.ShowLauncherProgress(true, 0.5, 2);
  notifier.ShowLauncherProgress(true, 7.0, 1);  // a tool that overshoots: full, not beyond
  notifier.ShowLauncherProgress(false, 1.0, 0);
  notifier.ShowLauncherProgress(false, 0.0, 0);  // nothing to show either way: not sent
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.Updates.size() >= 4; }, 5000));
  QTest::qWait(200);
  ASSERT_EQ(listener.Updates.size(), 4u);
  struct TShown {
    double Progress;
    bool ProgressVisible;
    qint64 Count;
    bool CountVisible;
  };
  const TShown expected[] = {{0.25, true, 2, true}, {0.5, true, 2, true}, {1.0, true, 1, true},
                             {0.0, false, 0, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TLauncherListener::TUpdate& u = listener.Updates[i];
    EXPECT_EQ(u.AppUri, QStringLiteral("application://morva.desktop"));
    EXPECT_DOUBLE_EQ(u.Properties.value(QStringLiteral("progress")).toDouble(),
                     expected[i].Progress);
    EXPECT_EQ(u.Properties.value(QStringLiteral("progress-visible")).toBool(),
              expected[i].ProgressVisible);
    EXPECT_EQ(u.Properties.value(QStringLiteral("count")).toLongLong(), expected[i].Count);
    EXPECT_EQ(u.Properties.value(QStringLiteral("count-visible")).toBool(),
              expected[i].CountVisible);
  }
}

}  // namespace

#include "DesktopNotifierTests.moc"
