// Windows cases of the child process: the job object that holds the tool's whole tree,
// and the command line as the C runtime and cmd.exe take it apart again.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "StandIn.h"
#include "engine/ChildProcess.h"

namespace {

std::string ReadAll(TChildProcess& p) {
  std::string text;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (std::chrono::steady_clock::now() < until) {
    auto n = p.Read(buf, sizeof buf, 50);
    if (n == 0) break;
    if (n > 0) text.append(buf, std::size_t(n));
  }
  return text;
}

bool ReadUntil(TChildProcess& p, const std::string& word) {
  std::string text;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[256];
  while (text.find(word) == std::string::npos && std::chrono::steady_clock::now() < until) {
    auto n = p.Read(buf, sizeof buf, 50);
    if (n == 0) return false;
    if (n > 0) text.append(buf, std::size_t(n));
  }
  return text.find(word) != std::string::npos;
}

const char* kTreeScript = "pid\nchild 60000\nchild 60000\nline up\nhang\n";

TEST(ChildProcessWindows, TerminateEndsTheToolAndItsGrandchildren) {
  StandIn::TStandInRun run(kTreeScript);
  TChildProcess p;
  ASSERT_EQ(p.Start(MORVA_STANDIN, {}), 0);
  ASSERT_TRUE(ReadUntil(p, "up"));
  const auto pids = run.Pids();
  ASSERT_EQ(pids.size(), 3u);
  for (pid_t pid : pids) EXPECT_TRUE(TestPlatform::ProcessAlive(pid)) << pid;
  p.Terminate();
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, std::chrono::seconds(5)));
}

// The host plays Morva: it starts the tree and then ends at once, as a crash would,
// without running a destructor. Its handle of the job object closing is what ends the
// tree. The host itself is started outside any job, as Morva is.
TEST(ChildProcessWindows, TreeEndsWhenMorvaDiesWithoutCleaningUp) {
  StandIn::TStandInRun run(kTreeScript);
  std::string line = std::string("\"") + MORVA_STAND_IN_HOST + "\" \"" + MORVA_STANDIN + "\" up";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &si, &pi))
      << ::GetLastError();
  ::CloseHandle(pi.hThread);
  ASSERT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeProcess(pi.hProcess, &code);
  ::CloseHandle(pi.hProcess);
  ASSERT_EQ(code, 7u);
  const auto pids = run.Pids();
  ASSERT_EQ(pids.size(), 3u);
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, std::chrono::seconds(5)));
}

TEST(ChildProcessWindows, ArgumentsReachAProgramIntact) {
  StandIn::TStandInRun run("");
  const std::vector<std::string> args = {"with blank",
                                         "",
                                         "say \"hi\"",
                                         "\"",
                                         "a&b",
                                         "a|b",
                                         "100%",
                                         "%PATH%",
                                         "^",
                                         "<in >out",
                                         "trailing\\",
                                         "C:\\with blank\\",
                                         "back\\\\\"slash",
                                         "\t",
                                         "*",
                                         "https://x/?a=1&b=%20",
                                         // Outside the ANSI code page (1252 under Wine).
                                         "C:\\\xd0\x92\xd0\xb8\xd0\xb4\xd0\xb5\xd0\xbe\\",
                                         "Vid\xc3\xa9os \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac"};
  TChildProcess p;
  ASSERT_EQ(p.Start(MORVA_STANDIN, args), 0);
  ReadAll(p);
  EXPECT_EQ(run.Args(), args);
}

// A batch file runs through cmd.exe, which reads the command line once more: every
// argument reaches it quoted, so & | < > ^ stay text; one that would end the quoting, or
// that names a variable cmd would put in its place, is refused before anything starts.
TEST(ChildProcessWindows, BatchFileGetsItsArgumentsQuotedOrRefused) {
  StandIn::TStandInRun run("");
  const std::string tool = run.Temp().File("tool.cmd");
  StandIn::WriteFile(tool, std::string("@\"") + MORVA_STANDIN + "\" %*\r\n");
  std::vector<std::string> args = {"with blank", "a&b", "a|b",       "<in >out",
                                   "^",          "",    "C:\\dir\\", "https://x/?a=1&b=2"};
  // Wine's cmd also drops percent pairs that name nothing; Windows' leaves them alone.
  if (!TestPlatform::RunningUnderWine())
    for (const char* percent : {"100%", "https://x/?a=%20b%20", "%(title).90s-%(id)s.%(ext)s"})
      args.push_back(percent);
  {
    TChildProcess p;
    ASSERT_EQ(p.Start(tool, args), 0);
    ReadAll(p);
    EXPECT_EQ(run.Args(), args);
  }
  for (const std::string bad : {"say \"hi\"", "line\nbreak", "cr\rhere", "%PATH%", "a%path:~0,3%b",
                                "x%CMDCMDLINE%", "%random%", "50% and %OS%"}) {
    StandIn::WriteFile(run.Temp().File("args.txt"), "untouched\n");
    TChildProcess p;
    EXPECT_EQ(p.Start(tool, {"ok", bad}), 160) << bad;  // ERROR_BAD_ARGUMENTS
    EXPECT_TRUE(TChildProcess::RefusedByBatchFile(bad)) << bad;
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(run.Args(), std::vector<std::string>{"untouched"}) << bad;
  }
  for (const std::string& good : args) EXPECT_FALSE(TChildProcess::RefusedByBatchFile(good)) << good;
  // Percent signs that name nothing start the tool.
  TChildProcess p;
  EXPECT_EQ(p.Start(tool, {"100%", "%(title)s.%(ext)s", "%MORVA_NO_SUCH_VARIABLE_7F3A%"}), 0);
  ReadAll(p);
}

// A line that is no UTF-8 was written in a code page: a batch file's in its console's
// (OEM: 0x82 is e acute in 437 and 850), a program's in the ANSI one (0xE9 in 1252).
// UTF-8 passes as it is.
TEST(ChildProcessWindows, OutputIsReadInTheCodePageItWasWrittenIn) {
  StandIn::TStandInRun run("out Vid\\x82os|Vid\\xe9os|Vid\\xc3\\xa9os\n");
  const std::string batch = run.Temp().File("tool.cmd");
  StandIn::WriteFile(batch, std::string("@\"") + MORVA_STANDIN + "\" %*\r\n");
  struct TCase {
    std::string Program;
    std::string Expected;
  };
  const TCase cases[] = {
      {batch, "Vid\xc3\xa9os|Vid\xce\x98os|Vid\xc3\xa9os"},
      {MORVA_STANDIN, "Vid\xe2\x80\x9aos|Vid\xc3\xa9os|Vid\xc3\xa9os"},
  };
  for (const TCase& c : cases) {
    TChildProcess p;
    ASSERT_EQ(p.Start(c.Program, {}), 0) << c.Program;
    std::string line = ReadAll(p);
    // Each part is decoded on its own, as the lines of a real tool are.
    std::string shown;
    for (std::size_t start = 0;;) {
      const std::size_t bar = line.find('|', start);
      shown += p.OutputText(line.substr(start, bar - start));
      if (bar == std::string::npos) break;
      shown += '|';
      start = bar + 1;
    }
    EXPECT_EQ(shown, c.Expected) << c.Program;
  }
}

}  // namespace
