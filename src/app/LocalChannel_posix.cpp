// The local socket on POSIX systems: a folder of the user's own, SO_PEERCRED (or
// getpeereid) for the other end, and a listener of Morva's own, since QLocalServer
// stops for good at the first connection it fails to take.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <system_error>

#include "app/LocalChannel.h"

namespace {

// How long the listener rests after a failed accept before it tries again; the
// connection that failed stays queued, so trying at once would only spin.
constexpr int kRetryMs = 200;

std::string SystemText(int err) {
  return std::system_category().message(err);
}

// Whether `folder` is a real folder (not a link) that this user owns and no one else may
// enter or change.
bool PrivateFolder(const QByteArray& folder, std::string& why) {
  struct stat st {};
  if (::lstat(folder.constData(), &st) != 0) {
    why = "\"" + folder.toStdString() + "\": " + SystemText(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = "\"" + folder.toStdString() + "\" is no folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    why = "\"" + folder.toStdString() + "\" belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    why = "\"" + folder.toStdString() + "\" is open to other users";
    return false;
  }
  return true;
}

bool FitsASocket(const QByteArray& path) {
  return std::size_t(path.size()) < sizeof(sockaddr_un{}.sun_path);
}

bool PeerUid(int fd, uid_t& uid) {
#if defined(SO_PEERCRED) && defined(__linux__)
  ucred cred {};
  socklen_t length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
    return false;
  uid = cred.uid;
  return true;
#else
  gid_t gid = 0;
  return ::getpeereid(fd, &uid, &gid) == 0;
#endif
}

}  // namespace

namespace LocalChannel {

QString SocketName(const std::string& storeFolder, const QString& base, std::string& why) {
  const QString file = base + QStringLiteral(".sock");
  std::string runtimeWhy;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) {
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(runtime));
    const QByteArray path = folder + '/' + QFile::encodeName(file);
    if (PrivateFolder(folder, runtimeWhy) && FitsASocket(path)) return QFile::decodeName(path);
  }
  // Beside the store: a folder of its own, made private here, so that a store folder
  // others may read keeps them from the socket all the same.
  const QByteArray store = QByteArray::fromStdString(storeFolder);
  const QByteArray folder = store + "morva-run";
  if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
    why = "Cannot make \"" + folder.toStdString() + "\": " + SystemText(errno);
    return {};
  }
  if (!PrivateFolder(folder, why)) return {};
  const QByteArray path = folder + '/' + QFile::encodeName(file);
  if (!FitsASocket(path)) {
    why = "\"" + path.toStdString() + "\" is too long for a local socket";
    return {};
  }
  return QFile::decodeName(path);
}

bool PeerIsOwnUser(const QLocalSocket& socket) {
  uid_t uid = 0;
  return socket.socketDescriptor() >= 0 && PeerUid(int(socket.socketDescriptor()), uid) &&
         uid == ::geteuid();
}

}  // namespace LocalChannel

struct TLocalListener::TImpl {
  int Fd = -1;
  QByteArray Path;
  QSocketNotifier* Notifier = nullptr;
  QTimer* Retry = nullptr;
};

TLocalListener::TLocalListener(QObject* parent)
    : QObject(parent), Impl(std::make_unique<TImpl>()) {}

TLocalListener::~TLocalListener() {
  if (Impl->Fd < 0) return;
  ::close(Impl->Fd);
  // Only a socket that is still the one this listener made.
  struct stat st {};
  if (::lstat(Impl->Path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
    ::unlink(Impl->Path.constData());
}

bool TLocalListener::Listen(const QString& name, std::string& error) {
  if (Impl->Fd >= 0) return true;
  const QByteArray path = QFile::encodeName(name);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  if (std::size_t(path.size()) >= sizeof address.sun_path) {
    error = "\"" + path.toStdString() + "\" is too long for a local socket";
    return false;
  }
  std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = "Cannot open a local socket: " + SystemText(errno);
    return false;
  }
  // What is left at the name is a killed Morva's: only the lock's holder listens.
  struct stat st {};
  if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.constData());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0) {
    error = "Cannot listen at \"" + path.toStdString() + "\": " + SystemText(errno);
    ::close(fd);
    return false;
  }
  Impl->Fd = fd;
  Impl->Path = path;
  Impl->Notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  Impl->Retry = new QTimer(this);
  Impl->Retry->setSingleShot(true);
  Impl->Retry->setInterval(kRetryMs);
  connect(Impl->Retry, &QTimer::timeout, this, [this] { Impl->Notifier->setEnabled(true); });
  connect(Impl->Notifier, &QSocketNotifier::activated, this, [this] {
    for (;;) {
      const int client = ::accept4(Impl->Fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // No handle left, no memory: the connection waits in the queue; so does the
        // listener, for a moment, rather than spin on it or give up.
        Impl->Notifier->setEnabled(false);
        Impl->Retry->start();
        return;
      }
      uid_t uid = 0;
      if (!PeerUid(client, uid) || uid != ::geteuid()) {
        ::close(client);
        continue;
      }
      auto* socket = new QLocalSocket(this);
      if (!socket->setSocketDescriptor(qintptr(client))) {
        ::close(client);
        delete socket;
        continue;
      }
      emit Connected(socket);
    }
  });
  return true;
}
