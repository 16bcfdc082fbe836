#include "engine/DownloaderThread.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "JobHarness.h"
#include "StandIn.h"
#include "engine/ChildProcess.h"
#include "engine/LineSplitter.h"

namespace {

using namespace std::chrono_literals;
using V = std::vector<std::string>;

TEST(DownloaderThread, BuildsTheCommandLinePerKind) {
  TJobValues job;
  job.Format = "22";
  job.Folder = "/home/u/Videos/";
  job.OutputFormat = "%(title)s.%(ext)s";
  job.Address = "-https://x.invalid/v";
  struct TCase {
    TJobKind Kind;
    V Args;
  } cases[] = {
      {TJobKind::Media,
       {"-f 22", "--restrict-filenames", "-o", "/home/u/Videos/%(title)s.%(ext)s", "--",
        "-https://x.invalid/v"}},
      {TJobKind::Formats, {"-F", "--", "-https://x.invalid/v"}},
      {TJobKind::Subtitles,
       {"--skip-download", "--all-subs", "--restrict-filenames", "-o",
        "/home/u/Videos/%(title)s.%(ext)s", "--", "-https://x.invalid/v"}},
      {TJobKind::Listing, {"--flat-playlist", "-J", "--", "-https://x.invalid/v"}},
      {TJobKind(4), {"--", "-https://x.invalid/v"}},
      {TJobKind(-1), {"--", "-https://x.invalid/v"}},
  };
  for (const auto& c : cases) {
    job.Kind = c.Kind;
    EXPECT_EQ(BuildArguments(job), c.Args) << "kind " << int32_t(c.Kind);
  }
}

// The blanks and the & would split or cut an argument if a shell took part on the way. What the
// arguments should be is settled by the test above; here only their passage to the tool is
// compared.
TEST(DownloaderThread, ToolReceivesTheArgumentsUnchanged) {
  StandIn::TStandInRun standIn("line ok\n");
  TJobRun run;
  TJobValues job = StandInJob(TJobKind::Media);
  job.Format = "bestvideo+bestaudio/best";
  job.Folder = "/tmp/with blank/";
  job.Address = "https://x.invalid/watch?v=a&list=b c";
  run.Start(job);
  ASSERT_TRUE(run.RunToEnd());
  EXPECT_EQ(standIn.Args(), BuildArguments(job));
  EXPECT_EQ(run.FinishedCalls, 1);
  EXPECT_EQ(run.Downloader->LaunchError(), -1);
}

struct TOutputCase {
  const char* Name;
  std::string Script;
  V Lines;
};

TEST(DownloaderThread, RelaysTheToolsLines) {
  // Written at once, it still straddles two reads of 4096 bytes.
  const std::string longLine =
      "[download] Destination: /tmp/" + std::string(5000, 'p') + "/clip-abc.mp4";
  const TOutputCase cases[] = {
      {"cr cr lf in one read", "out a\\r\\r\\nb\\n\n", {"a", "b"}},
      {"blank and padded lines", "out \\t \\n   \\r\\n  [info] x \\t\\n\n", {"[info] x"}},
      {"cr-only progress, one line per update",
       "out \\r[download]  10.0% of 1MiB\nsleep 120\nout \\r[download]  55.5% of 1MiB\n"
       "sleep 120\nout \\r[download] 100% of 1MiB\nsleep 120\n",
       {"[download]  10.0% of 1MiB", "[download]  55.5% of 1MiB", "[download] 100% of 1MiB"}},
      {"path longer than one read", "out " + longLine + "\\n\n", {longLine}},
      {"last line without a break", "out one\\ntwo\n", {"one", "two"}},
      {"stderr merged", "line [info] out\nerr ERROR: bad\\n\n", {"[info] out", "ERROR: bad"}},
#ifdef _WIN32
      // A line that is no UTF-8 was written in the ANSI code page (1252 here): y with
      // diaeresis and A with tilde.
      {"nul and invalid utf-8",
       "out a\\x00b\\xff\\xc3\\x28\\n\n",
       {std::string("a\0b\xc3\xbf\xc3\x83\x28", 8)}},
      {"utf-8 passes as it is", "out Vid\\xc3\\xa9os \\xd0\\x92\\n\n", {"Vid\xc3\xa9os \xd0\x92"}},
#else
      {"nul and invalid utf-8",
       "out a\\x00b\\xff\\xc3\\x28\\n\n",
       {std::string("a\0b\xff\xc3\x28", 6)}},
#endif
  };
  for (const auto& c : cases) {
    StandIn::TStandInRun standIn(c.Script);
    TJobRun run;
    run.Start(StandInJob());
    ASSERT_TRUE(run.RunToEnd()) << c.Name;
    EXPECT_EQ(run.Lines, c.Lines) << c.Name;
    EXPECT_EQ(run.FinishedCalls, 1) << c.Name;
  }
}

TEST(DownloaderThread, LargeTableWrittenAtOnceArrivesAsWholeRows) {
  std::string script = "out ";
  V rows = {"[info] Available formats for abc:"};
  script += rows[0] + "\\n";
  // The rows come to about 20 KB, so at least five reads of 4096 bytes are needed and rows get cut
  // at their edges. The running number makes every row different, so a lost, doubled or swapped
  // row shows up in the comparison.
  for (int i = 0; script.size() < 20 * 1024; ++i) {
    rows.push_back(std::to_string(100 + i) +
                   "  mp4   1920x1080   30 |   12.34MiB  2000k https | avc1.640028");
    script += rows.back() + "\\n";
  }
  StandIn::TStandInRun standIn(script + "\n");
  TJobRun run;
  run.Start(StandInJob(TJobKind::Formats));
  ASSERT_TRUE(run.RunToEnd());
  EXPECT_EQ(run.Lines, rows);
}

TEST(DownloaderThread, SilentToolGivesNoLinesAndOneFinish) {
  StandIn::TStandInRun standIn("# nothing\nsleep 60\n");
  TJobRun run;
  run.Start(StandInJob());
  ASSERT_TRUE(run.RunToEnd());
  // Without output the line callback must not run at all, not even with an empty batch. The -1
  // below tells this quiet run from one that never started.
  EXPECT_EQ(run.LineCalls, 0);
  EXPECT_EQ(run.FinishedCalls, 1);
  EXPECT_EQ(run.Downloader->LaunchError(), -1);
}

TEST(DownloaderThread, FailedStartSetsLaunchErrorBeforeTheOneFinish) {
  StandIn::TTempDir dir;
#ifdef _WIN32
  std::string plain = dir.File("tool.exe");
  StandIn::WriteFile(plain, "not a program");
  const int32_t notAProgram = 193;  // ERROR_BAD_EXE_FORMAT
#else
  std::string plain = dir.File("tool");
  StandIn::WriteFile(plain, "not a program");
  ::chmod(plain.c_str(), 0644);
  const int32_t notAProgram = 13;  // EACCES
#endif
  struct TCase {
    std::string Executable;
    int32_t Code;
  } cases[] = {
      {"morva-no-such-tool-7f3a", 2}, {dir.File("absent"), 2}, {"", 2}, {plain, notAProgram}};
  for (const auto& c : cases) {
    TJobRun run;
    TJobValues job = StandInJob();
    job.Executable = c.Executable;
    // Starts at 0, which is none of the expected codes, so a finish that comes before the error is
    // set fails the test.
    int32_t seenAtFinish = 0;
    // Built by hand instead of with run.Start, so that the finish callback can look at the error
    // at that very moment. The callbacks use run.Downloader, which is set only after the
    // constructor returns; this works because they wait for the loop to turn.
    run.Downloader = std::make_unique<TDownloader>(
        job, run.Sync, [&] { ++run.LineCalls; },
        [&] {
          ++run.FinishedCalls;
          seenAtFinish = run.Downloader->LaunchError();
        });
    ASSERT_TRUE(run.RunToEnd()) << c.Executable;
    // Runs whatever is still queued, so that a second finish would be counted.
    run.Loop.RunPending();
    EXPECT_EQ(seenAtFinish, c.Code) << c.Executable;
    EXPECT_EQ(run.Downloader->LaunchError(), c.Code) << c.Executable;
    EXPECT_EQ(run.FinishedCalls, 1) << c.Executable;
    EXPECT_EQ(run.LineCalls, 0) << c.Executable;
  }
}

// The exit code travels with the job's end: known once the tool has exited by itself,
// unknown when it was stopped, could not start or outlived its output.
TEST(DownloaderThread, ExitCodeIsHandedOverWithTheFinish) {
  struct TCase {
    const char* Name;
    std::string Script;
    bool Stop;
    int64_t Code;
  } cases[] = {
      {"success", "line done\n", false, 0},
      {"failure code", "line ERROR: x\nexit 3\n", false, 3},
      {"exit shortly after closing", "close\nsleep 60\nexit 4\n", false, 4},
      {"lingers after closing", "close\nhang\n", false, TDownloader::kNoExitCode},
      {"stopped", "line ready\nhang\n", true, TDownloader::kNoExitCode},
  };
  // The two "close" cases differ in what follows the end of the output. A tool that exits 60 ms
  // later still has its code reported, while one that hangs must not hold up the finish, so its
  // code stays unknown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StandIn::TStandInRun standIn(c.Script);
    TJobRun run;
    int64_t seenAtFinish = -99;
    run.Downloader = std::make_unique<TDownloader>(
        StandInJob(), run.Sync,
        [&] {
          run.Downloader->TakeLines();
          // The stop is asked for from inside a hand-over, while the worker waits for this
          // callback to return, so RequestStop must not wait for the worker.
          if (c.Stop) run.Downloader->RequestStop();
        },
        [&] {
          ++run.FinishedCalls;
          seenAtFinish = run.Downloader->ExitCode();
        });
    ASSERT_TRUE(run.RunToEnd(20s));
    run.Loop.RunPending();
    EXPECT_EQ(run.FinishedCalls, 1);
    EXPECT_EQ(seenAtFinish, c.Code);
  }
  TJobRun failed;
  TJobValues job = StandInJob();
  job.Executable = "morva-no-such-tool-7f3a";
  failed.Start(job);
  ASSERT_TRUE(failed.RunToEnd());
  EXPECT_EQ(failed.Downloader->ExitCode(), TDownloader::kNoExitCode);
}

// However the job ends, the worker's last act is one notice, which finds it finished
// and its job settled; nobody has to look for the end. A closed synchroniser drops it.
TEST(DownloaderThread, PostsOneNoticeAsItsLastAct) {
  struct TCase {
    const char* Name;
    std::string Script;
    std::string Executable;
    bool Stop;
  } cases[] = {
      {"the tool exits", "line [download]  50.0% of 1.00MiB\nexit 0\n", MORVA_STANDIN, false},
      {"stopped", "line ready\nhang\n", MORVA_STANDIN, true},
      {"cannot start", "", "morva-no-such-tool-7f3a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    StandIn::TStandInRun standIn(c.Script);
    TJobRun run;
    TJobValues job = StandInJob();
    job.Executable = c.Executable;
    run.Start(job);
    if (c.Stop) {
      ASSERT_TRUE(run.RunUntilLine("ready"));
      run.Downloader->RequestStop();
    }
    // Waits for the notice itself, since the finish comes earlier. After Join the worker can post
    // nothing more, so RunPending brings out any second notice before the count is checked.
    ASSERT_TRUE(run.Loop.RunUntil([&] { return run.EndedCalls > 0; }, 20s));
    run.Downloader->Join();
    run.Loop.RunPending();
    EXPECT_EQ(run.EndedCalls, 1);
    EXPECT_TRUE(run.EndedAfterAll);
  }

  StandIn::TStandInRun standIn("line bye\n");
  TJobRun closed;
  closed.Start(StandInJob());
  ASSERT_TRUE(closed.Loop.RunUntil([&] { return closed.FinishedCalls == 1; }, 20s));
  // The loop has stopped at the finish and does not turn again before this call. Whether the
  // notice is already queued or still to be posted, it must be dropped; Join makes sure the worker
  // is past that point before the queue is run.
  closed.Sync.Close();
  closed.Downloader->Join();
  closed.Loop.RunPending();
  EXPECT_EQ(closed.EndedCalls, 0);
}

TEST(DownloaderThread, ArgumentsTooLongBlameTheAddressOnlyWhenItIsTheLongPart) {
  StandIn::TStandInRun standIn("line never\n");
  // 204800 bytes are more than the 128 KiB Linux accepts for one argument and more than the 32767
  // characters of a Windows command line.
  const std::string huge(200 * 1024, 'a');
  struct TCase {
    const char* Name;
    std::string Address, OutputFormat;
    bool AddressToBlame;
  } cases[] = {
      {"address", "https://example.org/watch?v=" + huge, "%(title)s.%(ext)s", true},
      {"output template from the settings", "https://example.org/v", huge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TJobRun run;
    TJobValues job = StandInJob();
    job.Address = c.Address;
    job.OutputFormat = c.OutputFormat;
    run.Start(job);
    ASSERT_TRUE(run.RunToEnd());
    const int32_t code = run.Downloader->LaunchError();
    // A long address gets the worker's own code; a long template keeps the code the system gave,
    // so the address is not blamed for it.
    if (c.AddressToBlame)
      EXPECT_EQ(code, TDownloader::kAddressTooLong);
    else
      EXPECT_TRUE(TChildProcess::TooLong(code)) << code;
    EXPECT_EQ(run.FinishedCalls, 1);
  }
  EXPECT_TRUE(standIn.Args().empty());
}

TEST(DownloaderThread, HandsOverAtMostOneBatchPerTurn) {
  // Lines 5 ms apart, and a last one just before the end: none is lost, none waits for a
  // read of its own, and the batches stay a turn apart.
  std::string script;
  V expected;
  for (int i = 0; i < 30; ++i) {
    script += "line l" + std::to_string(i) + "\nsleep 5\n";
    expected.push_back("l" + std::to_string(i));
  }
  // The last line has no break and follows the final sleep directly, so it must be delivered by
  // the end of the output.
  StandIn::TStandInRun standIn(script + "out last\n");
  expected.push_back("last");
  TJobRun run;
  std::vector<std::chrono::steady_clock::time_point> handedAt;
  run.Downloader = std::make_unique<TDownloader>(
      StandInJob(), run.Sync,
      [&] {
        handedAt.push_back(std::chrono::steady_clock::now());
        for (auto& l : run.Downloader->TakeLines()) run.Lines.push_back(std::move(l));
      },
      [&] { ++run.FinishedCalls; });
  ASSERT_TRUE(run.RunToEnd());
  EXPECT_EQ(run.Lines, expected);
  EXPECT_EQ(run.FinishedCalls, 1);
  // The tool sleeps for 150 ms in all, enough for more than one batch. With fewer than two the
  // loop below would compare nothing.
  ASSERT_GE(handedAt.size(), 2u);
  for (std::size_t i = 1; i < handedAt.size(); ++i)
    EXPECT_GE(handedAt[i] - handedAt[i - 1], 39ms) << "batch " << i;
}

TEST(DownloaderThread, CancelEndsASilentToolAndItsWholeTree) {
  StandIn::TStandInRun standIn("pid\nchild 60000\nchild 60000\nline ready\nhang\n");
  TJobRun run;
  run.Start(StandInJob());
  // The tool prints "ready" after it has started both helpers, so from here on the tree is
  // complete: the tool's own pid and two children make three.
  ASSERT_TRUE(run.RunUntilLine("ready"));
  auto pids = standIn.Pids();
  ASSERT_EQ(pids.size(), 3u);
  for (pid_t pid : pids) EXPECT_TRUE(StandIn::ProcessAlive(pid));

  auto asked = std::chrono::steady_clock::now();
  run.Downloader->RequestStop();
  ASSERT_TRUE(run.RunToEnd(10s));
  // About 100 ms is expected; the bound is loose on purpose. What matters is that the job
  // does not wait for a line the tool will never write.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(run.FinishedCalls, 1);
  // The helpers were killed with the group, but are reaped by init a moment later.
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, 5s));
  for (pid_t pid : pids) EXPECT_FALSE(StandIn::ProcessAlive(pid)) << pid;
}

TEST(DownloaderThread, ToolThatOutlivesItsOutputIsEndedAfterTheFinish) {
  // "close" ends the output while the tool goes on running.
  StandIn::TStandInRun standIn("pid\nline bye\nclose\nhang\n");
  TJobRun run;
  bool aliveAtFinish = false;
  run.Downloader = std::make_unique<TDownloader>(
      StandInJob(), run.Sync, [&] { run.Downloader->TakeLines(); },
      [&] {
        ++run.FinishedCalls;
        auto pids = standIn.Pids();
        // Checked inside the callback, because the worker ends the tool after the finish and it
        // may be gone once RunToEnd returns. The empty test guards pids[0].
        aliveAtFinish = !pids.empty() && StandIn::ProcessAlive(pids[0]);
      });
  ASSERT_TRUE(run.RunToEnd(20s));
  EXPECT_EQ(run.FinishedCalls, 1);
  EXPECT_TRUE(aliveAtFinish);
  EXPECT_TRUE(StandIn::AllGoneWithin(standIn.Pids(), 5s));
}

TEST(DownloaderThread, ToolThatExitsLeavingAHelperOnThePipeIsSettled) {
  // The helper would hold the output open for a minute and ignores SIGTERM.
  StandIn::TStandInRun standIn(
      "nosigterm\nchild 60000\nline [download] 100% of 1.00MiB\nline last\nexit 0\n");
  TJobRun run;
  run.Start(StandInJob());
  ASSERT_TRUE(run.RunToEnd(20s));
  // The pipe never reports its end here, as the helper keeps it open. Both lines must still
  // arrive, the one written just before the exit included.
  EXPECT_EQ(run.Lines, (V{"[download] 100% of 1.00MiB", "last"}));
  EXPECT_EQ(run.FinishedCalls, 1);
  auto pids = standIn.Pids();
  // The script has no "pid" command, so the one recorded process is the helper.
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, 5s));
}

TEST(DownloaderThread, FloodsOfOutputStayBoundedAndEnd) {
  // A burst is taken in as fast as the tool writes it, in batches bounded per turn: the
  // first fits one turn, the second (1.5 MB) needs several.
  const struct {
    const char* Name;
    int Lines;
    std::string Text;
  } bursts[] = {{"small lines", 100000, "a"}, {"over a turn", 100000, std::string(14, 'b')}};
  for (const auto& b : bursts) {
    StandIn::TStandInRun standIn("burst " + std::to_string(b.Lines) + " " + b.Text + "\\n\n");
    TJobRun run;
    const auto startedAt = std::chrono::steady_clock::now();
    run.Start(StandInJob());
    ASSERT_TRUE(run.RunToEnd(120s)) << b.Name;
    const auto took = std::chrono::steady_clock::now() - startedAt;
    EXPECT_EQ(run.Lines.size(), std::size_t(b.Lines)) << b.Name;
    EXPECT_EQ(run.Lines.back(), b.Text) << b.Name;
    const std::size_t bytes = std::size_t(b.Lines) * (b.Text.size() + 1);
    // What one turn takes, and the one read that may pass its bound.
    EXPECT_LE(run.MaxQueued * (b.Text.size() + 1), TDownloader::kTurnBytes + TDownloader::kReadBytes)
        << b.Name;
    // Not one small read a turn: at most one hand-over per 40 ms turn the burst lasted
    // (a loaded machine writes it more slowly) besides those the turns' bound asks for.
    const auto turns = std::size_t(took / std::chrono::milliseconds(40));
    EXPECT_LE(std::size_t(run.LineCalls), bytes / TDownloader::kTurnBytes + turns + 3) << b.Name;
    EXPECT_EQ(run.FinishedCalls, 1) << b.Name;
  }
  {
    StandIn::TStandInRun standIn("bytes 1048576 41\nline \\x00\\xff end\n");
    TJobRun run;
    run.Start(StandInJob());
    ASSERT_TRUE(run.RunToEnd(120s));
    std::size_t total = 0;
    for (const auto& l : run.Lines) {
      EXPECT_LE(l.size(), TLineSplitter::kMaxPiece + 4096);
      total += l.size();
    }
    EXPECT_GE(total, 1048576u);
    EXPECT_EQ(run.FinishedCalls, 1);
  }
}

TEST(DownloaderThread, AListingsLongLineArrivesWhole) {
  // A media job's endless line comes in pieces; a listing's JSON line of a megabyte
  // stays one line, and the lines around it stay lines.
  for (TJobKind kind : {TJobKind::Media, TJobKind::Listing}) {
    StandIn::TStandInRun standIn("line WARNING: before\nbytes 1048576 41\nline \nline after\n");
    TJobRun run;
    run.Start(StandInJob(kind));
    ASSERT_TRUE(run.RunToEnd(120s));
    ASSERT_GE(run.Lines.size(), 3u);
    EXPECT_EQ(run.Lines.front(), "WARNING: before");
    EXPECT_EQ(run.Lines.back(), "after");
    if (kind == TJobKind::Listing) {
      ASSERT_EQ(run.Lines.size(), 3u);
      EXPECT_EQ(run.Lines[1], std::string(1048576, 'A'));
    } else {
      EXPECT_GE(run.Lines.size(), 6u);
    }
  }
}

TEST(DownloaderThread, ClosingTheSynchroniserWhileTheWorkerWaitsDoesNotDeadlock) {
  StandIn::TStandInRun standIn("pid\nline first\nline second\nhang\n");
  TJobRun run;
  run.Start(StandInJob());
  // Nobody runs the queue: the worker now waits inside Synchronize.
  while (run.Loop.Posted() == 0) std::this_thread::sleep_for(1ms);
  // Closing releases the worker from its hand-over. In the opposite order this thread would join a
  // worker that waits for this thread to run the queue, and neither could go on.
  run.Sync.Close();
  run.Downloader.reset();  // joins; would hang without Close
  run.Loop.RunPending();   // the stale task runs after Close and does nothing
  EXPECT_EQ(run.LineCalls, 0);
  EXPECT_EQ(run.FinishedCalls, 0);
  // The script hangs, so the tool is gone only if destroying the downloader ended it.
  EXPECT_TRUE(StandIn::AllGoneWithin(standIn.Pids(), 5s));
}

}  // namespace
