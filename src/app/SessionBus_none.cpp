// Systems without a session D-Bus: nothing to guard.
#include "app/SessionBus.h"

TSessionBusGuard::TSessionBusGuard() = default;
void TSessionBusGuard::ApplicationMade() {}
bool SessionBusAvailable() {
  return false;
}
