#include "engine/ChildProcess.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "StandIn.h"

namespace {

std::string ReadAll(TChildProcess& p, int timeoutMs = 50) {
  std::string text;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    auto n = p.Read(buf, sizeof buf, timeoutMs);
    if (n == 0) break;
    if (n > 0) text.append(buf, std::size_t(n));
  }
  return text;
}

TEST(ChildProcess, FailedStartsReportTheSystemCode) {
  StandIn::TTempDir dir;
  struct TCase {
    std::string Program;
    int32_t Code;
    int32_t OrCode = 0;  // another code that means the same
  };
#ifdef _WIN32
  std::string plain = dir.File("not-a-program.exe");
  StandIn::WriteFile(plain, "echo hi\r\n");
  const TCase cases[] = {
      {"morva-no-such-tool-7f3a", 2},           // searched on the path
      {dir.File("missing.exe"), 2},             // a path is used as it is
      {dir.File("no-folder\\tool.exe"), 3, 2},  // ERROR_PATH_NOT_FOUND; Wine says 2
      {"", 2},
      {plain, 193},     // ERROR_BAD_EXE_FORMAT
      {dir.Path(), 5},  // a folder: ERROR_ACCESS_DENIED
  };
#else
  std::string plain = dir.File("not-executable");
  StandIn::WriteFile(plain, "#!/bin/sh\necho hi\n");
  ::chmod(plain.c_str(), 0644);
  const TCase cases[] = {
      {"morva-no-such-tool-7f3a", 2},  // searched on the path
      {dir.File("missing"), 2},        // a path is used as it is
      {"", 2},
      {plain, 13},
      {dir.Path(), 13},  // a folder
  };
#endif
  for (const auto& c : cases) {
    TChildProcess p;
    const int32_t code = p.Start(c.Program, {});
    EXPECT_TRUE(code == c.Code || (c.OrCode != 0 && code == c.OrCode)) << c.Program << ": " << code;
    EXPECT_FALSE(p.Running());
    char buf[16];
    EXPECT_EQ(p.Read(buf, sizeof buf, 0), 0);
  }
}

TEST(ChildProcess, ArgumentsLongerThanTheSystemPassesAreReportedSo) {
  StandIn::TStandInRun run("line never\n");
  for (std::size_t size : {std::size_t(200) * 1024, std::size_t(64) * 1024 * 1024}) {
    TChildProcess p;
    EXPECT_TRUE(TChildProcess::TooLong(p.Start(MORVA_STANDIN, {"--", std::string(size, 'a')})))
        << size;
    EXPECT_FALSE(p.Running());
    char buf[16];
    EXPECT_EQ(p.Read(buf, sizeof buf, 0), 0);
  }
  EXPECT_TRUE(run.Args().empty());
}

TEST(ChildProcess, PassesArgumentsAsTheyAreAndMergesBothOutputs) {
  StandIn::TStandInRun run("line to stdout\nerr to stderr\\n\n");
  TChildProcess p;
  const std::vector<std::string> args = {
      "-f best", "with \"quotes\" and 'single'", "$HOME", "*", "", "a;b|c"};
  ASSERT_EQ(p.Start(MORVA_STANDIN, args), 0);
  std::string out = ReadAll(p);
  EXPECT_NE(out.find("to stdout\n"), std::string::npos);
  EXPECT_NE(out.find("to stderr\n"), std::string::npos);
  EXPECT_EQ(run.Args(), args);
}

TEST(ChildProcess, FindsAProgramOnThePath) {
  StandIn::TTempDir dir;
#ifdef _WIN32
  // The system adds ".exe" to a name without an extension.
  std::filesystem::copy_file(MORVA_STANDIN, dir.File("morva-standin-copy.exe"));
#else
  std::filesystem::copy_file(MORVA_STANDIN, dir.File("morva-standin-copy"));
#endif
  const char* old = std::getenv("PATH");
  StandIn::TScopedEnv path("PATH", dir.Path() + TestPlatform::PathListSep + (old ? old : ""));
  StandIn::TScopedEnv script("MORVA_STANDIN_SCRIPT", dir.File("s"));
  StandIn::WriteFile(dir.File("s"), "line found\n");
  TChildProcess p;
  ASSERT_EQ(p.Start("morva-standin-copy", {}), 0);
  EXPECT_EQ(ReadAll(p), "found\n");
}

#ifdef __linux__
TEST(ChildProcess, ChildInheritsNoStrayDescriptors) {
  // Descriptors this process lets children inherit on purpose (normally none).
  std::set<std::string> expected = {"0", "1", "2"};
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) expected.insert(std::to_string(fd));
  }
  StandIn::TStandInRun run("fds\n");
  TChildProcess other;  // its pipes must not reach the second child
  ASSERT_EQ(other.Start(MORVA_STANDIN, {}), 0);
  TChildProcess p;
  ASSERT_EQ(p.Start(MORVA_STANDIN, {}), 0);
  std::istringstream words(ReadAll(p));
  std::string word;
  words >> word;
  ASSERT_EQ(word, "fds");
  std::set<std::string> seen;
  while (words >> word) seen.insert(word);
  EXPECT_EQ(seen, expected);
}
#endif

TEST(ChildProcess, ReadWaitsOnlyUntilTheTimeoutAndTerminateReaps) {
  StandIn::TStandInRun run("pid\nhang\n");
  TChildProcess p;
  ASSERT_EQ(p.Start(MORVA_STANDIN, {}), 0);
  char buf[64];
  EXPECT_EQ(p.Read(buf, sizeof buf, 30), TChildProcess::kReadTimeout);
  EXPECT_TRUE(p.Running());
  pid_t pid = pid_t(p.Pid());
  p.Terminate();
  EXPECT_FALSE(p.Running());
  EXPECT_FALSE(StandIn::ProcessAlive(pid));
#ifndef _WIN32
  // Reaped: no zombie of ours is left.
  EXPECT_NE(::kill(pid, 0), 0);
#endif
  p.Terminate();
}

#ifdef __linux__
// Every process whose process group is `group`, by /proc.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = pid_t(std::stol(name));
    if (StandIn::ProcessAlive(pid) && ::getpgid(pid) == group) found.push_back(pid);
  }
  return found;
}

TEST(ChildProcess, WholeTreeEndsWhenMorvaIsKilled) {
  // The tool and its helpers ignore SIGTERM: only a kill of the whole group ends them.
  StandIn::TStandInRun run("nosigterm\npid\nchild 60000\nchild 60000\nline up\nhang\n");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t morva = ::fork();
  ASSERT_GE(morva, 0);
  if (morva == 0) {
    ::close(ready[0]);
    TChildProcess p;
    char buf[16];
    pid_t group = 0;
    if (p.Start(MORVA_STANDIN, {}) == 0 && p.Read(buf, sizeof buf, 10000) > 0)
      group = ::getpgid(pid_t(p.Pid()));
    (void)!::write(ready[1], &group, sizeof group);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  pid_t group = 0;
  ASSERT_EQ(::read(ready[0], &group, sizeof group), ssize_t(sizeof group));
  ::close(ready[0]);
  ASSERT_GT(group, 0);
  auto pids = run.Pids();
  ASSERT_EQ(pids.size(), 3u);
  // The tool, two helpers and the guardian.
  EXPECT_EQ(GroupMembers(group).size(), 4u);

  ::kill(morva, SIGKILL);
  ASSERT_EQ(::waitpid(morva, nullptr, 0), morva);
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, std::chrono::seconds(5)));
  for (pid_t pid : pids) EXPECT_FALSE(StandIn::ProcessAlive(pid)) << pid;
  EXPECT_TRUE(GroupMembers(group).empty());
}

TEST(ChildProcess, OutputEndsSoonAfterTheToolExitsWhileAHelperHoldsThePipe) {
  struct TCase {
    const char* Name;
    std::string Script;
    std::size_t Lines;  // the tool's own lines, written just before it exits
  } cases[] = {
      {"silent helper", "child 60000\nburst 3000 [download] 100.0% of 1MiB\\n\n", 3000},
      {"helper that ignores SIGTERM", "nosigterm\nchild 60000\nline done\n", 1},
      {"helper that keeps writing", "chatter 60000\nline done\n", 1},
  };
  // Short waits, and waits without a limit that must notice the tool's exit by themselves.
  for (const int timeoutMs : {50, TChildProcess::kWaitForever})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + (timeoutMs < 0 ? ", no time limit" : ", 50 ms waits"));
    StandIn::TStandInRun run(c.Script);
    TChildProcess p;
    ASSERT_EQ(p.Start(MORVA_STANDIN, {}), 0);
    // The helper lives for a minute; the output must end long before that.
    auto started = std::chrono::steady_clock::now();
    std::string out = ReadAll(p, timeoutMs);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(p.Running());
    std::size_t own = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) own += line != "chatter";
    EXPECT_EQ(own, c.Lines);
    auto pids = run.Pids();
    ASSERT_EQ(pids.size(), 1u);
    p.Terminate();
    EXPECT_TRUE(StandIn::AllGoneWithin(pids, std::chrono::seconds(5)));
  }
}
#endif

TEST(ChildProcess, WaitWithoutLimitEndsWhenTheWakeUpIsRaised) {
  StandIn::TStandInRun run("line ready\nhang\n");
  TChildProcess p;
  ASSERT_EQ(p.Start(MORVA_STANDIN, {}), 0);
  char buf[256];
  ASSERT_GT(p.Read(buf, sizeof buf, 10000), 0);  // "ready"
  TWakeup wake;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Raise();
  });
  // The tool writes nothing more and never exits: only the wake-up ends this wait.
  EXPECT_EQ(p.Read(buf, sizeof buf, TChildProcess::kWaitForever, &wake),
            TChildProcess::kReadTimeout);
  raiser.join();
  EXPECT_TRUE(wake.Raised());
  EXPECT_TRUE(p.Running());
  // Raised stays raised: later waits end at once, so does a plain sleep on it.
  EXPECT_EQ(p.Read(buf, sizeof buf, TChildProcess::kWaitForever, &wake),
            TChildProcess::kReadTimeout);
  EXPECT_TRUE(wake.WaitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  TWakeup quiet;
  EXPECT_FALSE(quiet.WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  p.Terminate();
  EXPECT_FALSE(p.Running());
}

}  // namespace
