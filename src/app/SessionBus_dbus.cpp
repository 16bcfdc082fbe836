#include <QDBusConnection>
#include <QFileInfo>

#include "app/SessionBus.h"

namespace {
const char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
}  // namespace

bool SessionBusAvailable() {
  if (!qEnvironmentVariableIsEmpty(kAddressVariable)) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

TSessionBusGuard::TSessionBusGuard() {
  if (SessionBusAvailable()) return;
  // An address of a kind libdbus does not know fails at once and starts nothing. libdbus
  // reads the address once per process, and Qt keeps its failed default connection, so
  // no later asker tries again.
  Held = qputenv(kAddressVariable, "disabled:");
}

void TSessionBusGuard::ApplicationMade() {
  if (!Held) return;
  Held = false;
  (void)QDBusConnection::sessionBus().isConnected();
  qunsetenv(kAddressVariable);
}
