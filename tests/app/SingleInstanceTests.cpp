// One Morva per store, with real Morva processes started against one store folder.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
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

  const std::vector<std::string> args = {"https://example.org/watch?v=a&list=b", "--second",
                                         "two words", ""};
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
