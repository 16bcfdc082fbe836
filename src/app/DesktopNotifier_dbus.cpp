#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/DesktopNotifier.h"
#include "app/SessionBus.h"
#include "dialogs/DialogSupport.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kLauncherInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString kLauncherPath = QStringLiteral("/com/canonical/unity/launcherentry/morva");
const QString kAppUri = QStringLiteral("application://morva.desktop");
const QString kDesktopEntry = QStringLiteral("morva");

}  // namespace

struct TDesktopNotifier::TImpl {
  std::optional<QDBusConnection> Bus;
  QString OwnConnection;  // the name of a connection this notifier opened itself
  // Until the service says otherwise, the body is taken as markup: a file name must not
  // turn into a link or an image.
  bool BodyMarkup = true;
  bool Sent = false;
  bool Running = false;
  int Percent = -1;
  int Queued = 0;
};

TDesktopNotifier::TDesktopNotifier(const QString& busAddress, QObject* parent)
    : QObject(parent), Impl(std::make_unique<TImpl>()) {
  if (busAddress.isEmpty()) {
    if (SessionBusAvailable()) Impl->Bus = QDBusConnection::sessionBus();
  } else {
    static QAtomicInt serial;
    Impl->OwnConnection = QStringLiteral("morva-notifier-%1").arg(serial.fetchAndAddRelaxed(1));
    Impl->Bus = QDBusConnection::connectToBus(busAddress, Impl->OwnConnection);
  }
  if (!Connected()) return;
  // A service started, replaced or stopped after Morva may read the body otherwise: it
  // is asked again, and meanwhile the body is taken as markup.
  auto* service = new QDBusServiceWatcher(kService, *Impl->Bus,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(service, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& owner) {
            Impl->BodyMarkup = true;
            if (!owner.isEmpty()) AskCapabilities();
          });
  AskCapabilities();
}

void TDesktopNotifier::AskCapabilities() {
  const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                          QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(Impl->Bus->asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<QStringList> reply = *w;
    if (reply.isValid()) Impl->BodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    w->deleteLater();
  });
}

TDesktopNotifier::~TDesktopNotifier() {
  // Only a connection opened here is closed; the session bus connection is shared by the whole
  // process. The copy in Bus is dropped first, so that no reference to the connection is left when
  // its name is released.
  if (!Impl->OwnConnection.isEmpty()) {
    Impl->Bus.reset();
    QDBusConnection::disconnectFromBus(Impl->OwnConnection);
  }
}

bool TDesktopNotifier::Connected() const {
  return Impl->Bus && Impl->Bus->isConnected();
}

void TDesktopNotifier::Notify(const QString& summary, const QString& body) {
  if (!Connected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  // Whatever the caller passes, nothing that hides itself or reorders the words around
  // it reaches the desktop.
  const QString shownBody = Dialogs::Visible(body);
  call << QStringLiteral("Morva") << uint(0) << kDesktopEntry << Dialogs::Visible(summary)
       << (Impl->BodyMarkup ? shownBody.toHtmlEscaped() : shownBody) << QStringList() << hints
       << int(-1);
  // Nobody waits for the answer: a missing service only sends back an error to drop.
  Impl->Bus->asyncCall(call);
}

void TDesktopNotifier::ShowLauncherProgress(bool running, double fraction, int queued) {
  if (!Connected()) return;
  // Whole percents keep the traffic low: 0.421 and 0.424 both give 42, so the second call sends
  // nothing. While not running the value is 0 whatever the fraction, so a changing fraction sends
  // nothing either.
  const int percent = running ? int(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)) : 0;
  if (queued < 0) queued = 0;
  if (Impl->Sent && running == Impl->Running && percent == Impl->Percent && queued == Impl->Queued)
    return;
  Impl->Sent = true;
  Impl->Running = running;
  Impl->Percent = percent;
  Impl->Queued = queued;
  QDBusMessage update =
      QDBusMessage::createSignal(kLauncherPath, kLauncherInterface, QStringLiteral("Update"));
  QVariantMap properties;
  properties.insert(QStringLiteral("progress"), percent / 100.0);
  properties.insert(QStringLiteral("progress-visible"), running);
  // The launcher signal carries its count as a 64-bit integer.
  properties.insert(QStringLiteral("count"), qint64(queued));
  properties.insert(QStringLiteral("count-visible"), queued > 0);
  update << kAppUri << properties;
  Impl->Bus->send(update);
}
