#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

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

QString FromBytes(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}

}  // namespace

TSingleInstance::TSingleInstance(std::string storeFolder, QObject* parent)
    : QObject(parent), FStoreFolder(std::move(storeFolder)) {}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::ServerName(const std::string& storeFolder) {
  // The same folder under another spelling (a link, "..") is the same store.
  QString folder = QFileInfo(FromBytes(storeFolder)).absoluteFilePath();
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  if (!canonical.isEmpty()) folder = canonical;
  const QByteArray hash =
      QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString name = QStringLiteral("morva-") + QString::fromLatin1(hash);
#ifdef Q_OS_WIN
  return name;  // a pipe name, private to the session
#else
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return QDir(runtime).filePath(name + QStringLiteral(".sock"));
  // Socket paths are short (about 100 bytes); a deep store folder falls back to the
  // temporary folder, where only the owner may connect.
  const QString inStore = QDir(folder).filePath(QStringLiteral("morva.sock"));
  return inStore.toLocal8Bit().size() < 100 ? inStore : name;
#endif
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
                " but does not answer.\r\n\r\nThis window saves nothing: its downloads, "
                "settings and folders are not kept. Close it and use the other window, or "
                "end the other Morva and start again.";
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
  // Whatever socket is left is a killed Morva's: only the lock's holder listens.
  OpenServer(true);
}

bool TSingleInstance::OpenServer(bool removeStale) {
  delete FServer;
  FServer = new QLocalServer(this);
  // Only this user may connect.
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = ServerName(FStoreFolder);
  if (removeStale) QLocalServer::removeServer(name);
  if (!FServer->listen(name)) {
    delete FServer;
    FServer = nullptr;
    return false;
  }
  connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
  return true;
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxHandOff) {
        socket->abort();
        return;
      }
      QDataStream in(socket);
      in.setVersion(QDataStream::Qt_6_0);
      in.startTransaction();
      QByteArray tag;
      QStringList arguments;
      in >> tag >> arguments;
      if (!in.commitTransaction()) return;  // the rest is still on its way
      if (tag != kTag) {
        socket->abort();
        return;
      }
      socket->write(&kAck, 1);
      socket->flush();
      emit ArgumentsReceived(arguments);
    });
  }
}

bool TSingleInstance::HandOff(const QStringList& arguments, int waitMs) {
  const QString name = ServerName(FStoreFolder);
  QDeadlineTimer deadline(waitMs);
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (socket.waitForConnected(500)) {
      QByteArray data;
      QDataStream out(&data, QIODevice::WriteOnly);
      out.setVersion(QDataStream::Qt_6_0);
      out << QByteArray(kTag) << arguments;
      socket.write(data);
      if (!socket.waitForBytesWritten(kAnswerMs)) return false;
      // The running Morva answers once it has them. A busy one (reading a large history)
      // still reads them when it is done: once written they are its.
      if (socket.bytesAvailable() == 0) socket.waitForReadyRead(kAnswerMs);
      return true;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
}
