// Systems without a session D-Bus: the desktop is not told.
#include "app/DesktopNotifier.h"

struct TDesktopNotifier::TImpl {};

TDesktopNotifier::TDesktopNotifier(const QString&, QObject* parent) : QObject(parent) {}
TDesktopNotifier::~TDesktopNotifier() = default;
bool TDesktopNotifier::Connected() const {
  return false;
}
void TDesktopNotifier::Notify(const QString&, const QString&) {}
void TDesktopNotifier::ShowLauncherProgress(bool, double, int) {}
