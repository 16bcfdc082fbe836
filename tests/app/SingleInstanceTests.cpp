// One Morva per store, with real Morva processes started against one store folder.

#include <fcntl.h>
#include <pwd.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QLocalSocket>

#include "WindowTestSupport.h"
#include "app/LocalChannel.h"
#include "app/SingleInstance.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class SingleInstance : public TWindowTest {
 protected:
  SingleInstance() : EnvRuntime("XDG_RUNTIME_DIR", Dir.File("run")) {
    fs::create_directories(Dir.File("run"));
    ::chmod(Dir.File("run").c_str(), 0700);
  }
  ~SingleInstance() override {
    for (const pid_t pid : Started) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts the real program with these arguments, as a user would from a shell.
  pid_t StartMorva(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> args = {MORVA_PROGRAM};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The offscreen platform's notes are no part of the test's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, MORVA_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(r, 0);
    if (r == 0) Started.push_back(pid);
    return pid;
  }

  // Waits, running the event loop, for the process to end; its exit status, or -1.
  int WaitExit(pid_t pid, int ms = 15000) {
    int status = -1;
    const bool ended = WaitFor(
        [&] {
          int s = 0;
          if (::waitpid(pid, &s, WNOHANG) != pid) return false;
          status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          return true;
        },
        ms);
    if (ended) Started.erase(std::find(Started.begin(), Started.end(), pid));
    return ended ? status : -1;
  }

  static bool Alive(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == 0; }

  std::string SocketPath() const {
    return TSingleInstance::ServerName(StoreFolder()).toStdString();
  }
  // The program has taken the store and listens.
  bool WaitListening(int ms = 15000) {
    return WaitFor([&] { return fs::exists(SocketPath()); }, ms);
  }

  StandIn::TScopedEnv EnvRuntime;
  std::vector<pid_t> Started;
};

TEST_F(SingleInstance, SecondStartHandsItsArgumentsToTheRunningMorvaAndEnds) {
  // This process is the running Morva; a real second start talks to it.
  auto running = std::make_unique<TSingleInstance>(StoreFolder());
  ASSERT_EQ(running->Start({}), TSingleInstance::siPrimary);
  std::vector<QStringList> received;
  QObject::connect(running.get(), &TSingleInstance::ArgumentsReceived,
                   [&](const QStringList& arguments) { received.push_back(arguments); });

  // What follows "--" is handed over as it is, also what looks like an option.
  const std::vector<std::string> args = {"https://example.org/watch?v=a&list=b", "--",
                                         "--second", "two words", ""};
  const pid_t second = StartMorva(args);
  EXPECT_EQ(WaitExit(second), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0],
            (QStringList{"https://example.org/watch?v=a&list=b", "--second", "two words", ""}));

  // And between two real programs: the second ends, the first runs on.
  running.reset();
  const pid_t first = StartMorva();
  ASSERT_TRUE(WaitListening());
  EXPECT_EQ(WaitExit(StartMorva({"https://example.org/x"})), 0);
  EXPECT_TRUE(Alive(first));
}

// The program takes the store's lock first and listens only once its window is up: a
// start in that gap waits for it and hands over its arguments when it listens.
TEST_F(SingleInstance, AStartWhileTheRunningMorvaIsNotListeningYetWaitsAndHandsOver) {
  auto lock = std::make_unique<TStoreLock>();
  std::string error;
  const TStoreLock::TResult locked = lock->Lock(StoreFolder(), error);
  ASSERT_EQ(locked, TStoreLock::slLocked) << error;
  auto running = std::make_unique<TSingleInstance>(StoreFolder());
  ASSERT_EQ(running->StartHolding({}, locked, error), TSingleInstance::siPrimary);
  std::vector<QStringList> received;
  QObject::connect(running.get(), &TSingleInstance::ArgumentsReceived,
                   [&](const QStringList& arguments) { received.push_back(arguments); });
  EXPECT_FALSE(fs::exists(SocketPath()));

  const pid_t second = StartMorva({"https://example.org/late"});
  QTest::qWait(1500);
  EXPECT_TRUE(Alive(second));
  EXPECT_TRUE(received.empty());
  running->Listen();
  EXPECT_EQ(WaitExit(second), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], QStringList{"https://example.org/late"});

  // Two real programs started one right after the other: the second is handed off.
  running.reset();
  lock.reset();
  fs::remove(StoreFolder() + kStoreLockName);
  const pid_t first = StartMorva();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(StoreFolder() + kStoreLockName); }));
  EXPECT_EQ(WaitExit(StartMorva({"https://example.org/right-after"})), 0);
  EXPECT_TRUE(Alive(first));
}

TEST_F(SingleInstance, StaleLockOfAKilledMorvaDoesNotBlockTheNextStart) {
  const pid_t first = StartMorva();
  ASSERT_TRUE(WaitListening());
  ASSERT_TRUE(WaitFor([&] { return fs::exists(StoreFolder() + kStoreLockName); }));
  ::kill(first, SIGKILL);
  EXPECT_EQ(WaitExit(first), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(SocketPath()));  // left behind by the killed one

  // What a save killed with the program left: the next Morva to hold the store removes it.
  const std::string leftover = StoreFolder() + "morva_store.xml.tmp-99999-0";
  StandIn::WriteFile(leftover, "<store>");
  const pid_t next = StartMorva();
  ASSERT_TRUE(WaitFor([&] { return !fs::exists(leftover); }));
  EXPECT_TRUE(Alive(next));
  // It answers in turn.
  EXPECT_EQ(WaitExit(StartMorva({"https://example.org/y"})), 0);
  EXPECT_TRUE(Alive(next));
}

TEST_F(SingleInstance, WithoutLockOrAnswerNothingIsSavedOverTheOthersStore) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/theirs", HomeFolder(), "f.mp4"));
  SeedStore(std::move(history));
  const std::string before = StandIn::ReadFile(StorePath());
  const std::string leftover = StoreFolder() + "morva_store.xml.tmp-99999-0";
  StandIn::WriteFile(leftover, "<store>");
  // Another Morva holds the store but its socket is gone.
  TStoreLock other;
  std::string error;
  ASSERT_EQ(other.Lock(StoreFolder(), error), TStoreLock::slLocked);

  // In this process: the start gives up on the socket and saves nothing.
  TSingleInstance instance(StoreFolder());
  ASSERT_EQ(instance.Start({}), TSingleInstance::siNotHeld);
  EXPECT_NE(instance.Reason().find("saves nothing"), std::string::npos);

  // A real program does not end, removes nothing, writes nothing.
  const pid_t blind = StartMorva({"https://example.org/z"});
  QTest::qWait(6000);
  EXPECT_TRUE(Alive(blind));
  EXPECT_TRUE(fs::exists(leftover));
  EXPECT_EQ(StandIn::ReadFile(StorePath()), before);
}

// A lock file that cannot be opened (here a folder in its place; a Morva run as root
// with the user's home leaves one the user cannot open): the socket alone once let two
// starts at the same moment both save.
TEST_F(SingleInstance, WithoutAUsableLockFileNoStartSavesAndTheReasonNamesTheFile) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/kept", HomeFolder(), "f.mp4"));
  SeedStore(std::move(history));
  const std::string before = StandIn::ReadFile(StorePath());
  const std::string lockPath = StoreFolder() + kStoreLockName;
  fs::create_directories(lockPath);

  TSingleInstance instance(StoreFolder());
  ASSERT_EQ(instance.Start({}), TSingleInstance::siNotHeld);
  EXPECT_NE(instance.Reason().find("\"" + lockPath + "\""), std::string::npos)
      << instance.Reason();
  EXPECT_NE(instance.Reason().find("saves nothing"), std::string::npos);
  EXPECT_NE(instance.Reason().find("remove"), std::string::npos);
  EXPECT_FALSE(fs::exists(SocketPath()));

  // Two real starts at the same moment: both run, neither writes the store.
  const pid_t one = StartMorva({"https://example.org/one"});
  const pid_t two = StartMorva({"https://example.org/two"});
  QTest::qWait(6000);
  EXPECT_TRUE(Alive(one));
  EXPECT_TRUE(Alive(two));
  EXPECT_EQ(StandIn::ReadFile(StorePath()), before);
}

// Another user's program listening at `path`: it takes every connection and reads what
// comes, answering nothing. Bound first, it listens as that user (nobody), which is what
// the other end sees. Ended with the object.
pid_t PlantSocket(const std::string& path);
struct TPlanted {
  explicit TPlanted(const std::string& path) : Pid(PlantSocket(path)) {}
  ~TPlanted() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
  TPlanted(const TPlanted&) = delete;
  TPlanted& operator=(const TPlanted&) = delete;
  pid_t Pid;
};
pid_t PlantSocket(const std::string& path) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) return -1;
  fs::remove(path);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
  ::chmod(path.c_str(), 0777);
  if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
      ::setuid(nobody->pw_uid) != 0 || ::listen(fd, 16) != 0)
    ::_exit(2);
  // Set after the change of user, which clears it: it ends with the test, whatever
  // becomes of the test, and holds none of its output open.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  for (;;) {
    const int client = ::accept(fd, nullptr, nullptr);
    char buf[4096];
    while (client >= 0 && ::read(client, buf, sizeof buf) > 0) {
    }
    if (client >= 0) ::close(client);
  }
}

// The runtime folder is open to everyone (or missing), so its socket name is anyone's to
// take: another user's socket there once got the addresses and the start ended with 0.
TEST_F(SingleInstance, ASocketOfAnotherUserInASharedFolderGetsNothing) {
  if (!::getpwnam("nobody") || ::geteuid() != 0) GTEST_SKIP() << "needs root and nobody";
  ::chmod(Dir.File("run").c_str(), 01777);
  auto running = std::make_unique<TSingleInstance>(StoreFolder());
  ASSERT_EQ(running->Start({}), TSingleInstance::siPrimary);
  std::vector<QStringList> received;
  QObject::connect(running.get(), &TSingleInstance::ArgumentsReceived,
                   [&](const QStringList& arguments) { received.push_back(arguments); });
  const std::string shared = Dir.File("run") + "/";
  const std::string name = SocketPath();
  EXPECT_EQ(name.rfind(shared, 0), std::string::npos) << name;
  EXPECT_EQ(name.rfind(StoreFolder() + "morva-run/", 0), 0u) << name;
  EXPECT_EQ(fs::status(StoreFolder() + "morva-run").permissions() & fs::perms::all,
            fs::perms::owner_all);

  // The other user plants a socket where the name used to be.
  const TPlanted planted(shared + fs::path(name).filename().string());
  ASSERT_GT(planted.Pid, 0);
  QTest::qWait(300);
  EXPECT_EQ(WaitExit(StartMorva({"https://example.org/mine"})), 0);
  EXPECT_EQ(received, std::vector<QStringList>{QStringList{"https://example.org/mine"}});
}

// Even at the very name, in the private folder, a socket whose listener is another user
// is handed nothing: the start opens a window that says why instead of ending.
TEST_F(SingleInstance, AListenerOfAnotherUserIsHandedNothingAndTheStartSaysWhy) {
  if (!::getpwnam("nobody") || ::geteuid() != 0) GTEST_SKIP() << "needs root and nobody";
  THistory history;
  history.push_back(MakeRecord("https://example.org/theirs", HomeFolder(), "f.mp4"));
  SeedStore(std::move(history));
  const std::string before = StandIn::ReadFile(StorePath());
  TStoreLock other;
  std::string error;
  ASSERT_EQ(other.Lock(StoreFolder(), error), TStoreLock::slLocked);
  const TPlanted planted(SocketPath());
  ASSERT_GT(planted.Pid, 0);
  ASSERT_TRUE(WaitFor([&] { return fs::is_socket(SocketPath()); }));
  QTest::qWait(300);

  TSingleInstance instance(StoreFolder());
  ASSERT_EQ(instance.Start({QStringLiteral("https://example.org/secret")}),
            TSingleInstance::siNotHeld);
  EXPECT_NE(instance.Reason().find("another user's"), std::string::npos) << instance.Reason();
  EXPECT_NE(instance.Reason().find("saves nothing"), std::string::npos);

  const pid_t start = StartMorva({"https://example.org/secret"});
  QTest::qWait(7000);
  EXPECT_TRUE(Alive(start));
  EXPECT_EQ(StandIn::ReadFile(StorePath()), before);
}

// Idle connections, more than the open files a Morva may have: the running one keeps
// only a few and drops each after a short while, and a later start still hands over.
TEST_F(SingleInstance, IdleConnectionsNeitherUseUpTheFilesNorStopTheHandOff) {
  TOptions options = DefaultOptions();
  options.Executable = "/nonexistent/downloader";
  SeedStore({}, {}, options);
  // The running Morva gets few open files, as an attack on the default limit would find.
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  few.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  const pid_t running = StartMorva();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(WaitListening());
  QTest::qWait(500);

  std::vector<int> idle;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SocketPath().c_str(), sizeof address.sun_path - 1);
  for (int i = 0; i < 1100; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      // The queue is full while the running Morva works through it.
      QTest::qWait(5);
      continue;
    }
    idle.push_back(fd);
  }
  QTest::qWait(1000);
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator("/proc/" + std::to_string(running) + "/fd"))
    ++open;
  EXPECT_LT(open, 150u);
  EXPECT_TRUE(fs::is_socket(SocketPath()));

  // The idle ones stay open on this side; a start hands over all the same.
  EXPECT_EQ(WaitExit(StartMorva({"https://example.org/after"})), 0);
  EXPECT_TRUE(Alive(running));
  EXPECT_TRUE(WaitFor([&] {
    const THistory stored = StoredHistory();
    return !stored.empty() && stored[0]->Address == "https://example.org/after";
  }));
  for (const int fd : idle) ::close(fd);
}

// A connection the listener cannot take (no file handle left) once stopped the server for
// good; the listener rests and takes it once it can.
TEST_F(SingleInstance, TheListenerGoesOnAfterAConnectionItCouldNotTake) {
  TLocalListener listener;
  std::string error;
  const std::string path = Dir.File("run") + "/listener.sock";
  ASSERT_TRUE(listener.Listen(QString::fromStdString(path), error)) << error;
  std::vector<QLocalSocket*> taken;
  QObject::connect(&listener, &TLocalListener::Connected,
                   [&](QLocalSocket* socket) { taken.push_back(socket); });
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const auto connectOne = [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const int first = connectOne();

  // Every handle in use: the lowest free one is the limit.
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit none = saved;
  none.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  QTest::qWait(600);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(taken.empty());
  EXPECT_TRUE(fs::is_socket(path));

  EXPECT_TRUE(WaitFor([&] { return taken.size() == 1; }, 3000));
  const int second = connectOne();
  EXPECT_TRUE(WaitFor([&] { return taken.size() == 2; }, 3000));
  ::close(first);
  ::close(second);
}

// The listening end checks too: a connection of another user's (here through a folder
// opened up for the test) is closed before it is handed out.
TEST_F(SingleInstance, TheListenerHandsOutNoConnectionOfAnotherUser) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || ::geteuid() != 0) GTEST_SKIP() << "needs root and nobody";
  const std::string open = Dir.File("open");
  fs::create_directories(open);
  ::chmod(Dir.Path().c_str(), 0755);
  ::chmod(open.c_str(), 0777);
  const std::string path = open + "/listener.sock";
  TLocalListener listener;
  std::string error;
  ASSERT_TRUE(listener.Listen(QString::fromStdString(path), error)) << error;
  ::chmod(path.c_str(), 0777);
  std::vector<QLocalSocket*> taken;
  QObject::connect(&listener, &TLocalListener::Connected,
                   [&](QLocalSocket* socket) { taken.push_back(socket); });

  const pid_t other = ::fork();
  if (other == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
        ::setuid(nobody->pw_uid) != 0)
      ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ::_exit(2);
    char c = 0;
    // Closed by the listener: the read ends at once instead of waiting.
    ::_exit(::read(fd, &c, 1) == 0 ? 0 : 3);
  }
  EXPECT_TRUE(WaitFor([&] {
    int status = 0;
    return ::waitpid(other, &status, WNOHANG) == other && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }, 5000));
  QTest::qWait(200);
  EXPECT_TRUE(taken.empty());
}

TEST_F(SingleInstance, HandedArgumentsBringTheWindowToTheFront) {
  TTestForm& form = Open();
  form.showMinimized();
  QApplication::processEvents();
  form.ArgumentsReceived({"https://example.org/a"});
  QApplication::processEvents();
  EXPECT_FALSE(form.isMinimized());
  EXPECT_TRUE(form.isVisible());
}

}  // namespace
