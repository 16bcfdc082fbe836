#pragma once
// One Morva per store folder. Two windows on one store would each save their whole
// history and drop the other's jobs. The first start holds the store's lock for its whole
// run and listens on a local socket; a later start hands its command-line arguments to it
// over that socket and ends. GUI thread only.
//
// The socket lives only in a folder that is the user's own (app/LocalChannel.h), both ends
// check that the other runs as this user, and a connection gets a few seconds to hand its
// arguments over: idle connections neither pile up nor stop the listener.

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>

#include "store/StoreLock.h"

class QLocalSocket;
class TLocalListener;

class TSingleInstance : public QObject {
  Q_OBJECT

 public:
  enum TRole {
    siPrimary,    // this Morva holds the store (and receives the others' arguments)
    siHandedOff,  // the running Morva took the arguments: end with status 0
    siNotHeld     // the lock is another's (which did not answer) or unusable: never save
  };

  explicit TSingleInstance(std::string storeFolder, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Decides this start's role; `arguments` (without the program's name) go to the
  // running Morva when there is one. Waits a few seconds at most, for a Morva that is
  // itself just starting. A primary listens at once.
  TRole Start(const QStringList& arguments);
  // As Start, for a program that took the store's lock itself, first (`locked` and
  // `lockError` are what TStoreLock::Lock gave; the lock is the caller's to hold), so it
  // can read the store while its window is made. A primary answers later starts only
  // from Listen on; until then they wait for it and try again.
  TRole StartHolding(const QStringList& arguments, TStoreLock::TResult locked,
                     const std::string& lockError);
  // A primary of StartHolding listens from now on. Once; nothing for the other roles.
  void Listen();
  // Why saving is off, for siNotHeld: a text for the user.
  const std::string& Reason() const { return FReason; }

  // The socket's name for a store folder (a full path on POSIX systems); empty, with the
  // reason in `why`, when there is no private place for it.
  static QString ServerName(const std::string& storeFolder);
  static QString ServerName(const std::string& storeFolder, std::string& why);

 signals:
  // Another start on this store handed over its arguments.
  void ArgumentsReceived(const QStringList& arguments);

 private:
  // Tries for `waitMs` to reach a Morva that holds the store (it may still be starting).
  bool HandOff(const QStringList& arguments, int waitMs);
  TRole Decide(const QStringList& arguments, TStoreLock::TResult locked,
               const std::string& lockError);
  bool OpenServer();
  void Accept(QLocalSocket* socket);

  std::string FStoreFolder;
  TStoreLock FLock;
  TLocalListener* FServer = nullptr;
  int FWaiting = 0;  // connections that have not handed over yet
  std::string FHandOffError;
  bool FListenPending = false;  // the lock is held, the socket not open yet
  std::string FReason;
};
