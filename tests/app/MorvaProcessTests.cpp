// The built program itself, on an X server with a window manager: a job is started with
// keys, as a user would, and then Morva is killed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StandIn.h"
#include "engine/Options.h"
#include "store/StoreFile.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A program started for the test; ended and reaped with the object.
class TSpawned {
 public:
  explicit TSpawned(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawnp(&Pid, args[0], &actions, nullptr, args.data(), environ) != 0) Pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TSpawned() { End(SIGTERM); }
  TSpawned(const TSpawned&) = delete;
  TSpawned& operator=(const TSpawned&) = delete;

  pid_t Pid = 0;
  bool Running() {
    if (Pid <= 0) return false;
    int status;
    if (::waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = 0;
      return false;
    }
    return true;
  }
  void End(int sig) {
    if (!Running()) return;
    ::kill(Pid, sig);
    ::waitpid(Pid, nullptr, 0);
    Pid = 0;
  }
};

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string search = path ? path : "";
  for (std::size_t start = 0; start <= search.size();) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    if (::access((search.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Runs a command line through the shell and returns what it printed.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) out += buf;
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Processes whose process group is `group`, zombies left out.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(name));
    if (StandIn::ProcessAlive(pid) && ::getpgid(pid) == group) found.push_back(pid);
  }
  return found;
}

// The command line before any window: --help and --version print and end, an unknown
// option is refused, and without a display one line says what is missing.
TEST(MorvaCommandLine, PrintsRefusesAndNeedsADisplay) {
  StandIn::TTempDir dir;
  const std::string run = std::string("cd ") + dir.Path() + " && HOME=" + dir.Path() +
                          " XDG_DATA_HOME=" + dir.Path() + " " + MORVA_PROGRAM;
  const std::string help = Capture(run + " --help 2>/dev/null; echo rc=$?");
  EXPECT_EQ(help.rfind("Usage: morva ", 0), 0u) << help;
  EXPECT_NE(help.find("\nrc=0"), std::string::npos) << help;
  EXPECT_EQ(Capture(run + " --version 2>/dev/null; echo rc=$?"), "Morva 0.7.2\nrc=0");
  // Refused on stderr, nothing on stdout, nothing queued or stored.
  const std::string refused = Capture(run + " https://a.example/1 --exec=rm 2>&1 >/dev/null; echo rc=$?");
  EXPECT_EQ(refused.rfind("morva: unknown option '--exec=rm'", 0), 0u) << refused;
  EXPECT_NE(refused.find("\nrc=2"), std::string::npos) << refused;
  EXPECT_FALSE(std::filesystem::exists(dir.File("Brambleway/morva_store.xml")));
  for (const char* display : {"", "DISPLAY=:97 "}) {
    SCOPED_TRACE(display);
    const std::string none =
        Capture("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(display) +
                "sh -c '" + run + " -- -x 2>&1; echo rc=$?'");
    EXPECT_EQ(none,
              "morva: no graphical session to show the window in (no display could be opened); "
              "start Morva from a desktop session\nrc=1");
  }
}

// Runs on the X server and window manager that tests/tools/run_x11.sh starts for the
// whole program, so that no two cases race for a display.
class MorvaProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X server: run under tests/tools/run_x11.sh";
    Env.push_back(std::make_unique<StandIn::TScopedEnv>("QT_QPA_PLATFORM", "xcb"));
    Env.push_back(std::make_unique<StandIn::TScopedEnv>("HOME", Dir.File("home")));
    Env.push_back(std::make_unique<StandIn::TScopedEnv>("XDG_DATA_HOME", Dir.File("xdg")));
    Env.push_back(std::make_unique<StandIn::TScopedEnv>("XDG_RUNTIME_DIR", Dir.File("run")));
    ::unsetenv("LOCALAPPDATA");
    std::filesystem::create_directories(Dir.File("home"));
    std::filesystem::create_directories(Dir.File("run"));
    ::chmod(Dir.File("run").c_str(), 0700);
  }
  void TearDown() override { Morva.reset(); }

  // Starts the program with the stand-in as its tool, and waits for its window.
  std::string StartMorva() {
    TOptions options;
    options.SetDefaults();
    options.Executable = MORVA_STANDIN;
    THistory history;
    ::SaveStore(Dir.File("xdg") + "/Brambleway/", history, {}, options);
    Morva = std::make_unique<TSpawned>(std::vector<std::string>{MORVA_PROGRAM},
                                       Dir.File("morva.log"));
    return Capture("timeout 30 xdotool search --sync --onlyvisible --name '^Morva$'");
  }
  // Types an address into the focused address box and presses Download with the keyboard.
  void Download(const std::string& window, const std::string& address) {
    Capture("xdotool windowactivate --sync " + window);
    Capture("xdotool type --delay 5 '" + address + "'");
    Capture("xdotool key Tab space");
  }

  StandIn::TTempDir Dir;
  std::unique_ptr<TSpawned> Morva;
  std::vector<std::unique_ptr<StandIn::TScopedEnv>> Env;
};

TEST_F(MorvaProcess, SigkillDuringAJobLeavesNoProcessOfTheToolBehind) {
  // The tool and both helpers ignore SIGTERM: only the end of the whole group stops them.
  StandIn::TStandInRun standIn(
      "nosigterm\npid\nchild 120000\nchild 120000\nline [download]  10.0% of 1MiB\nhang\n");
  const std::string window = StartMorva();
  ASSERT_FALSE(window.empty()) << StandIn::ReadFile(Dir.File("morva.log"));
  Download(window, "https://example.invalid/watch?v=kill");
  ASSERT_TRUE(WaitFor([&] { return standIn.Pids().size() == 3; }, 30s));
  const std::vector<pid_t> pids = standIn.Pids();
  const pid_t group = ::getpgid(pids[0]);
  ASSERT_GT(group, 0);
  // The tool, its two helpers and the guardian that leads their group.
  EXPECT_EQ(GroupMembers(group).size(), 4u);

  Morva->End(SIGKILL);
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, 5s));
  for (pid_t pid : pids) EXPECT_FALSE(StandIn::ProcessAlive(pid)) << pid;
  EXPECT_TRUE(GroupMembers(group).empty());
}

TEST_F(MorvaProcess, AToolThatExitsLeavingAHelperOnThePipeIsSettled) {
  StandIn::TStandInRun standIn("child 120000\nline [download] 100% of 1.00MiB\nexit 0\n");
  const std::string window = StartMorva();
  ASSERT_FALSE(window.empty()) << StandIn::ReadFile(Dir.File("morva.log"));
  Download(window, "https://example.invalid/watch?v=helper");
  const std::string store = Dir.File("xdg") + "/Brambleway/";
  auto state = [&] {
    THistory history;
    std::vector<std::string> folders;
    TOptions options;
    options.SetDefaults();
    ::LoadStore(store, history, folders, options);
    return history.empty() ? dlsNone : history[0]->State;
  };
  // Settled long before the helper, which would hold the pipe for two minutes, is done.
  EXPECT_TRUE(WaitFor([&] { return state() == dlsDownloaded; }, 30s));
  const std::vector<pid_t> pids = standIn.Pids();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, 5s));
  EXPECT_TRUE(Morva->Running());
}

}  // namespace
