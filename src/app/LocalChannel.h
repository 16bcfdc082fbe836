#pragma once
// The local socket over which a later start hands its arguments to the running Morva, as
// far as it differs between systems: where the socket may live, who is at its other end,
// and a listener that goes on after any error. GUI thread only.
//
// On POSIX systems the socket lives only in a folder that is this user's own and no one
// else's (mode 0700): the runtime folder when it is so, else a private folder beside the
// store. Both ends check that the other runs as this user before anything is handed over.
// On Windows the pipe is private to the session and the same check asks who owns the
// process at its other end.

#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

namespace LocalChannel {

// The full name of the socket for a store folder, from `base` (a name without a folder).
// Empty, with the reason in `why`, when no private place for it can be had.
QString SocketName(const std::string& storeFolder, const QString& base, std::string& why);

// True when the process at the other end of the connected `socket` runs as this user.
bool PeerIsOwnUser(const QLocalSocket& socket);

}  // namespace LocalChannel

// Listens on a local socket and hands out each connection as a QLocalSocket. An error
// while taking a connection (no file handle left, say) never stops it: it waits a moment
// and goes on. A connection from another user is closed at once.
class TLocalListener : public QObject {
  Q_OBJECT

 public:
  explicit TLocalListener(QObject* parent = nullptr);
  ~TLocalListener() override;

  // Listens at `name`, replacing what is left there (a killed Morva's socket). False, with
  // the system's message in `error`, when it cannot.
  bool Listen(const QString& name, std::string& error);

 signals:
  // A connection of this user's; the socket is a child of the listener until the
  // receiver takes it.
  void Connected(QLocalSocket* socket);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};
