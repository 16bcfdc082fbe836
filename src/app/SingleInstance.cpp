#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <memory>

#include "app/LocalChannel.h"

namespace {

// What a start sends: this tag, then the arguments; the running Morva answers one byte.
const char kTag[] = "morva-arguments-1";
constexpr char kAck = 'K';
// A hand-off larger than this is no command line.
constexpr qint64 kMaxHandOff = 16 << 20;
// How long a start tries to reach a Morva that holds the store (which may still be
// starting: it takes the lock first and listens once its window is painted).
constexpr int kConnectMs = 5000;
constexpr int kAnswerMs = 5000;
// A start hands over at once; a connection that sends nothing whole within this time is
// no start, and only a few may wait at once, so idle ones never use up the open files.
constexpr int kConnectionMs = 2000;
constexpr int kMostWaiting = 8;

QString FromBytes(const std::string& s) {
#ifdef Q_OS_WIN
  // Morva's text is UTF-8 on Windows; the local 8 bits there are the ANSI code page.
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
#else
  return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
#endif
}

}  // namespace

TSingleInstance::TSingleInstance(std::string storeFolder, QObject* parent)
    : QObject(parent), FStoreFolder(std::move(storeFolder)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const std::string& storeFolder) {
  std::string why;
  return ServerName(storeFolder, why);
}

QString TSingleInstance::ServerName(const std::string& storeFolder, std::string& why) {
  // The same folder under another spelling (a link, "..") is the same store.
  QString folder = QFileInfo(FromBytes(storeFolder)).absoluteFilePath();
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (!canonical.isEmpty()) folder = canonical;
  const QByteArray hash =
      QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  return LocalChannel::SocketName(storeFolder,
                                  QStringLiteral("morva-") + QString::fromLatin1(hash), why);
}

TSingleInstance::TRole TSingleInstance::Start(const QStringList& arguments) {
  std::string error;
  const TStoreLock::TResult locked = FLock.Lock(FStoreFolder, error);
  const TRole role = Decide(arguments, locked, error);
  Listen();
  return role;
}

TSingleInstance::TRole TSingleInstance::StartHolding(const QStringList& arguments,
                                                     TStoreLock::TResult locked,
                                                     const std::string& lockError) {
  return Decide(arguments, locked, lockError);
}

TSingleInstance::TRole TSingleInstance::Decide(const QStringList& arguments,
                                               TStoreLock::TResult locked,
                                               const std::string& lockError) {
  switch (locked) {
    case TStoreLock::slLocked:
      FListenPending = true;
      return siPrimary;
    case TStoreLock::slHeldByOther:
      if (HandOff(arguments, kConnectMs)) return siHandedOff;
      FReason = "Another Morva is using the history in " + FStoreFolder +
                (FHandOffError.empty() ? " but does not answer."
                                       : ", but the addresses could not be handed to it: " +
                                             FHandOffError + ".") +
                "\r\n\r\nThis window saves nothing: its downloads, settings and folders are "
                "not kept. Close it and use the other window, or end the other Morva and "
                "start again.";
      return siNotHeld;
    case TStoreLock::slFailed:
      break;
  }
  // No lock can be had (a lock file left by a Morva run as root, a folder that cannot be
  // made). The socket alone cannot keep two starts at the same moment apart, so only
  // the lock's holder ever saves: a running Morva may take the addresses, and otherwise
  // this window runs with saving off.
  if (HandOff(arguments, 0)) return siHandedOff;
  const std::string lockPath = FStoreFolder + kStoreLockName;
  FReason = lockError +
            "\r\n\r\nWithout its lock file Morva cannot make sure that no other "
            "Morva uses the history in " +
            FStoreFolder +
            ", so this window saves nothing: its downloads, settings and folders are not "
            "kept.\r\n\r\nClose every Morva, then remove \"" +
            lockPath +
            "\" or give it back to your own user (a Morva run as root with your home folder "
            "leaves it so), and start Morva again.";
  return siNotHeld;
}

void TSingleInstance::Listen() {
  if (!FListenPending) return;
  FListenPending = false;
  OpenServer();
}

bool TSingleInstance::OpenServer() {
  delete FServer;
  FServer = new TLocalListener(this);
  std::string why;
  const QString name = ServerName(FStoreFolder, why);
  if (name.isEmpty() || !FServer->Listen(name, why)) {
    delete FServer;
    FServer = nullptr;
    return false;
  }
  connect(FServer, &TLocalListener::Connected, this, &TSingleInstance::Accept);
  return true;
}

void TSingleInstance::Accept(QLocalSocket* socket) {
  if (FWaiting >= kMostWaiting) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  ++FWaiting;
  // Counted once, however the connection ends: answered, dropped, timed out or closed.
  auto done = std::make_shared<bool>(false);
  const auto finish = [this, socket, done] {
    if (*done) return;
    *done = true;
    --FWaiting;
    socket->deleteLater();
  };
  auto* deadline = new QTimer(socket);
  deadline->setSingleShot(true);
  connect(deadline, &QTimer::timeout, socket, [socket, finish] {
    socket->abort();
    finish();
  });
  deadline->start(kConnectionMs);
  connect(socket, &QLocalSocket::disconnected, socket, finish);
  connect(socket, &QLocalSocket::errorOccurred, socket, finish);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket, finish, deadline] {
    if (socket->bytesAvailable() > kMaxHandOff) {
      socket->abort();
      finish();
      return;
    }
    QDataStream in(socket);
    in.setVersion(QDataStream::Qt_6_0);
    in.startTransaction();
    QByteArray tag;
    QStringList arguments;
    in >> tag >> arguments;
    if (!in.commitTransaction()) return;  // the rest is still on its way
    deadline->stop();
    if (tag != kTag) {
      socket->abort();
      finish();
      return;
    }
    socket->write(&kAck, 1);
    socket->flush();
    emit ArgumentsReceived(arguments);
    // The start closes its end once it has the answer.
    socket->disconnectFromServer();
    finish();
  });
}

bool TSingleInstance::HandOff(const QStringList& arguments, int waitMs) {
  FHandOffError.clear();
  std::string why;
  const QString name = ServerName(FStoreFolder, why);
  if (name.isEmpty()) {
    FHandOffError = why;
    return false;
  }
  QDeadlineTimer deadline(waitMs);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(500)) {
      // Whoever listens there must be this user: another's socket would take the
      // addresses and never open them.
      if (!LocalChannel::PeerIsOwnUser(socket)) {
        FHandOffError = "the socket \"" + name.toStdString() + "\" is another user's";
        return false;
      }
      QByteArray data;
      QDataStream out(&data, QIODevice::WriteOnly);
      out.setVersion(QDataStream::Qt_6_0);
      out << QByteArray(kTag) << arguments;
      socket.write(data);
      // The running Morva answers once it has them. A busy one (reading a large history)
      // still reads them when it is done: once written they are its. One that closed the
      // connection unread or unanswered (too many waiting) is asked again.
      if (socket.waitForBytesWritten(kAnswerMs)) {
        if (socket.bytesAvailable() == 0) socket.waitForReadyRead(kAnswerMs);
        if (socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::ConnectedState)
          return true;
      } else if (socket.state() == QLocalSocket::ConnectedState) {
        FHandOffError = "the running Morva did not take them";
        return false;
      }
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
}
