#pragma once
// The desktop's session D-Bus, used only where it exists. Without an address and without
// the runtime folder's socket, libdbus would start a bus of its own the first time
// anything asked for the session bus (dbus-launch --autolaunch and a dbus-daemon that
// outlive Morva); Qt's accessibility bridge asks as the application starts.

class TSessionBusGuard {
 public:
  // Before the application is made: where the desktop has no session bus, the bus's
  // address is set to one that cannot be reached, so that nothing can start one.
  TSessionBusGuard();
  // Once the application is made: the failed connection is made and kept, and the
  // environment is as it was, so tools and openers Morva starts see the desktop's own.
  void ApplicationMade();

 private:
  bool Held = false;
};

// True when the desktop has a session bus to connect to.
bool SessionBusAvailable();
