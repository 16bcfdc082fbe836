// The local socket on Windows: a named pipe private to the session (QLocalServer), and
// the owner of the process at its other end compared with this process's user.
#include <windows.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <vector>

#include "app/LocalChannel.h"

namespace {

// The user (SID) a process runs as, as bytes; empty when it cannot be asked.
std::vector<unsigned char> ProcessUser(HANDLE process) {
  std::vector<unsigned char> sid;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return sid;
  DWORD size = 0;
  // Called without a buffer, this only reports the size needed; if `size` stays 0, the result
  // stays empty.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    const DWORD length = GetLengthSid(user->User.Sid);
    const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
    // The SID lies inside `buffer`, which ends with this block, so its bytes are copied out.
    sid.assign(bytes, bytes + length);
  }
  CloseHandle(token);
  return sid;
}

}  // namespace

namespace LocalChannel {

// The pipe needs no folder, so `base` is the whole name and no reason is ever given.
QString SocketName(const std::string&, const QString& base, std::string&) {
  return base;
}

bool PeerIsOwnUser(const QLocalSocket& socket) {
  const HANDLE pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
  if (pipe == nullptr || pipe == INVALID_HANDLE_VALUE) return false;
  ULONG client = 0, server = 0;
  GetNamedPipeClientProcessId(pipe, &client);
  GetNamedPipeServerProcessId(pipe, &server);
  const DWORD own = GetCurrentProcessId();
  // Works from either end: with own id 40, client 40 and server 72 give 72, and so do client 72
  // and server 40. An id that could not be asked stays 0 and is refused below.
  const DWORD peer = client == own ? server : client;
  if (peer == 0 || peer == own) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, peer);
  if (!process) return false;
  const std::vector<unsigned char> theirs = ProcessUser(process);
  CloseHandle(process);
  const std::vector<unsigned char> mine = ProcessUser(GetCurrentProcess());
  // Two failed lookups would compare equal as empty, hence the check on `mine`.
  return !mine.empty() && theirs == mine;
}

}  // namespace LocalChannel

struct TLocalListener::TImpl {
  // Null until a Listen succeeds; the listener owns it as its QObject parent.
  QLocalServer* Server = nullptr;
};

TLocalListener::TLocalListener(QObject* parent)
    : QObject(parent), Impl(std::make_unique<TImpl>()) {}

TLocalListener::~TLocalListener() = default;

bool TLocalListener::Listen(const QString& name, std::string& error) {
  if (Impl->Server) return true;
  auto* server = new QLocalServer(this);
  // Must come before listen(), which creates the pipe with these access rights.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(name)) {
    error = server->errorString().toStdString();
    // `Impl->Server` is still null here, so Listen may be called again.
    delete server;
    return false;
  }
  Impl->Server = server;
  connect(server, &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = Impl->Server->nextPendingConnection()) {
      if (!LocalChannel::PeerIsOwnUser(*socket)) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      socket->setParent(this);
      emit Connected(socket);
    }
  });
  return true;
}
