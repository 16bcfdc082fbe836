// Whole jobs against the scripted stand-in tool: start, the tool's lines, cancel, the
// end of the job, launch failures and closing while a job runs.

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"
#include "store/StoreFile.h"

namespace {

class JobRunTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
  }

  // Pumps the posted hand-overs until the frame timer sees no worker any more.
  void FinishJob() {
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  }
  void Run(TJobKind kind, const std::string& address = "https://example.org/watch?v=abc") {
    View.Address = address;
    Core->StartJob(kind);
    ASSERT_TRUE(Core->Job().HasWorker());
    FinishJob();
  }
};

TEST_F(JobRunTest, MediaJobFollowsTheTool) {
  StandIn::TStandInRun tool(
      "line [youtube] abc: Downloading webpage\n"
      "line [download] Destination: " +
      StandIn::Escape(Profile()) +
      "v.mp4\n"
      "out \\r[download]  45.3% of 10.00MiB\n"
      "sleep 120\n"
      "out \\r[download] 100% of 10.00MiB\\r\\n\n");
  View.Format = " 18 ";
  Run(TJobKind::Media);
  ASSERT_EQ(Core->History().size(), 1u);
  const TDLInfo& item = At(0);
  EXPECT_EQ(item.State, dlsDownloaded);
  EXPECT_EQ(item.Folder, Profile());
  EXPECT_EQ(item.Filename, "v.mp4");
  EXPECT_EQ(item.Site, "youtube");
  EXPECT_EQ(item.ID, "abc");
  EXPECT_EQ(item.Progress, 100);
  EXPECT_EQ(View.ProgressPos, 1024);
  EXPECT_TRUE(View.ProgressShown);
  EXPECT_EQ(View.Output, "v.mp4\r\n[download] 100% of 10.00MiB");
  EXPECT_EQ(tool.Args(), (std::vector<std::string>{"-f 18", "--restrict-filenames", "-o",
                                                   Profile() + Core->Settings().OutputFormat, "--",
                                                   "https://example.org/watch?v=abc"}));
  EXPECT_FALSE(Core->Job().Started());
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_TRUE(View.Errors.empty());
}

// Progress lines move the bar and the label only: the list is not rebuilt and the store
// not saved for them, however many batches they come in.
TEST_F(JobRunTest, ProgressLinesNeitherRebuildTheListNorSave) {
  std::string script = "line [download] Destination: " + StandIn::Escape(Profile()) + "v.mp4\n";
  for (int percent = 10; percent <= 90; percent += 20)
    script += "out \\r[download]  " + std::to_string(percent) + ".0% of 10.00MiB\nsleep 200\n";
  StandIn::TStandInRun tool(script + "sleep 100\nexit 0\n");
  View.Address = "https://example.org/watch?v=abc";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Filename == "v.mp4"; }));
  const int resets = View.HistoryResets;
  // The name's batch may have brought the first per cent along: counted from here.
  View.CellsChanged.clear();
  // A save replaces the file, so a file that is still the same one was not saved.
  struct stat before{};
  ASSERT_EQ(::stat((StoreFolder() + kStoreFileName).c_str(), &before), 0);
  // Every hand-over is counted: PumpUntil's own pumping between its checks would not be.
  int batches = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (At(0).Progress != 90) {
    ASSERT_LT(std::chrono::steady_clock::now(), end);
    const int handed = View.Pump();
    batches += handed;
    if (handed == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  struct stat after{};
  ASSERT_EQ(::stat((StoreFolder() + kStoreFileName).c_str(), &after), 0);
  EXPECT_GE(batches, 3);
  EXPECT_EQ(View.HistoryResets, resets);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(View.ProgressPos, 922);
  EXPECT_EQ(View.Output, "v.mp4\r\n[download]  90.0% of 10.00MiB");
  // Only the running row's Status cell is drawn again, once per batch at most.
  EXPECT_GE(View.CellsChanged.size(), 3u);
  EXPECT_LE(View.CellsChanged.size(), std::size_t(batches));
  for (const auto& cell : View.CellsChanged) EXPECT_EQ(cell, std::make_pair(0, int(hcStatus)));
  EXPECT_EQ(Core->RowProgress(0), 90);
  FinishJob();
  EXPECT_EQ(At(0).State, dlsDownloaded);
  EXPECT_GT(View.HistoryResets, resets);  // the end is shown
  EXPECT_EQ(Core->RowProgress(0), -1);
}

// A batch that moves the progress within the same whole per cent changes nothing the
// row shows and names no cell; the first per cent and each new whole one do.
TEST_F(JobRunTest, OnlyANewWholePerCentNamesTheCell) {
  std::string script = "line [download] Destination: " + StandIn::Escape(Profile()) + "v.mp4\n";
  for (const char* percent : {"0.2", "0.7", "10.0", "10.3", "10.9", "11.2"})
    script += std::string("out \\r[download]  ") + percent + "% of 10.00MiB\nsleep 150\n";
  StandIn::TStandInRun tool(script + "sleep 200\nexit 0\n");
  View.Address = "https://example.org/watch?v=abc";
  Core->StartJob(TJobKind::Media);
  std::vector<int> shown;  // the row's whole per cent at each named cell
  View.OnCellChanged = [&](int row, int) { shown.push_back(Core->RowProgress(row)); };
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Progress > 11; }));
  View.OnCellChanged = nullptr;
  // Batches may join lines; whatever they join, a cell is named only for a new value.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), 11);
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << i;
  EXPECT_LE(shown.size(), 3u);  // 0, 10, 11
  FinishJob();
}

// The running record is the second row (an older record above it at the top of the
// history while a filter shows both) or not shown at all: the cell named is the one that
// shows the record, and a record the rows do not show names none.
TEST_F(JobRunTest, AProgressLineNamesTheRowThatShowsTheRecord) {
  std::string script = "line [download] Destination: " + StandIn::Escape(Profile()) + "v.mp4\n";
  for (int percent = 10; percent <= 50; percent += 20)
    script += "out \\r[download]  " + std::to_string(percent) + ".0% of 10.00MiB\nsleep 150\n";
  StandIn::TStandInRun tool(script + "sleep 300\nexit 0\n");
  View.Address = "https://example.org/watch?v=abc";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Filename == "v.mp4"; }));
  auto older = std::make_unique<TDLInfo>();
  older->Address = "https://example.org/watch?v=other";
  older->State = dlsDownloaded;
  Core->History().insert(Core->History().begin(), std::move(older));
  View.Filter = "watch";
  Core->RefreshHistory();
  View.CellsChanged.clear();
  ASSERT_TRUE(View.PumpUntil([&] { return At(1).Progress == 30; }));
  ASSERT_FALSE(View.CellsChanged.empty());
  for (const auto& cell : View.CellsChanged) EXPECT_EQ(cell, std::make_pair(1, int(hcStatus)));
  View.Filter = "other";
  Core->RefreshHistory();
  View.CellsChanged.clear();
  ASSERT_TRUE(View.PumpUntil([&] { return At(1).Progress == 50; }));
  EXPECT_TRUE(View.CellsChanged.empty());
  FinishJob();
}

TEST_F(JobRunTest, ProgressWithoutNumberHidesBarAndFails) {
  StandIn::TStandInRun tool(
      "line [download] 45.3% of 1MiB\n"
      "sleep 120\n"
      "line [download] Unknown% of 1MiB\n"
      "exit 1\n");
  Run(TJobKind::Media);
  EXPECT_EQ(At(0).Progress, 0.0);
  EXPECT_EQ(View.ProgressPos, 0);
  EXPECT_FALSE(View.ProgressShown);
  EXPECT_EQ(At(0).State, dlsFailed);
}

// A record downloaded before and downloaded again starts from nothing: a tool that fails
// before it prints any per cent fails the record, and the bar shows no old 100 %.
TEST_F(JobRunTest, ARunAgainThatFailsAtOnceIsNotTakenForTheEarlierSuccess) {
  for (const TDLState before : {dlsDownloaded, dlsStopped}) {
    SCOPED_TRACE(StateName(before));
    Core->History().clear();
    TDLInfo& earlier = Older("https://example.org/watch?v=abc");
    earlier.Filename = "v.mp4";
    earlier.State = before;
    earlier.Progress = before == dlsDownloaded ? 100 : 99.95;
    StandIn::TStandInRun tool("line ERROR: unable to download video data: HTTP Error 404\n"
                              "exit 1\n");
    Run(TJobKind::Media);
    ASSERT_EQ(Core->History().size(), 1u);
    EXPECT_EQ(At(0).State, dlsFailed);
    EXPECT_EQ(At(0).Progress, 0.0);
  }
}

TEST_F(JobRunTest, AddressTrimmedAndRewritten) {
  struct TCase {
    std::string Typed, Stored;
  };
  const std::vector<TCase> cases = {
      {" \t HTTPS://M.YOUTUBE.COM/V/AbC_12 \r\n", "https://youtu.be/AbC_12"},
      {"https://m.youtube.com/v/x?t=5", "https://youtu.be/x?t=5"},
      {"https://m.youtube.com/v/", "https://youtu.be/"},
      {"https://m.youtube.com/v", "https://m.youtube.com/v"},
      {"https://m.youtube.com/watch?v=x", "https://m.youtube.com/watch?v=x"},
      {"xhttps://m.youtube.com/v/x", "xhttps://m.youtube.com/v/x"},
      {"-o/tmp/evil", "-o/tmp/evil"},  // reaches the tool as an address, not an option
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    StandIn::TStandInRun tool("");
    Run(TJobKind::Formats, c.Typed);
    EXPECT_EQ(At(0).Address, c.Stored);
    EXPECT_EQ(tool.Args(), (std::vector<std::string>{"-F", "--", c.Stored}));
  }
  // The rewritten address is what is matched: the earlier record is re-used.
  const std::size_t count = Core->History().size();
  StandIn::TStandInRun tool("");
  Run(TJobKind::Media, "HTTPS://m.YouTube.com/v/AbC_12");
  EXPECT_EQ(Core->History().size(), count);
  EXPECT_EQ(At(0).Address, "https://youtu.be/AbC_12");
}

TEST_F(JobRunTest, SecondStartWhileRunningIsQueuedAndRunsAfterTheFirst) {
  StandIn::TStandInRun tool("hang\n");
  View.Address = "https://example.org/one";
  Core->StartJob(TJobKind::Media);
  TDownloader* first = Core->Job().Downloader();
  ASSERT_TRUE(first);
  View.Address = "https://example.org/two";
  Core->StartJob(TJobKind::Formats);
  EXPECT_EQ(Core->Job().Downloader(), first);
  ASSERT_EQ(Core->History().size(), 2u);
  EXPECT_EQ(At(0).Address, "https://example.org/two");
  EXPECT_EQ(At(0).State, dlsQueued);
  EXPECT_EQ(At(1).Address, "https://example.org/one");
  EXPECT_EQ(At(1).Kind, TJobKind::Media);
  EXPECT_EQ(At(1).State, dlsDownloading);
  EXPECT_TRUE(Core->WorkerEnded());
  Core->Cancel();
  // The next job starts on the frame after the first one's tool has ended.
  ASSERT_TRUE(View.PumpUntil([&] { return Core->WorkerEnded() && At(0).State == dlsDownloading; }));
  EXPECT_EQ(At(1).State, dlsStopped);
  EXPECT_EQ(At(0).State, dlsDownloading);
  EXPECT_EQ(Core->Job().Current(), &At(0));
  Core->Cancel();
  FinishJob();
  EXPECT_EQ(At(0).State, dlsNone);  // a format listing of a new address, however it ends
}

// Download uses the format the box shows, also for an address the history knows; the
// record keeps it, so Re-queue gives the same job again.
TEST_F(JobRunTest, DownloadOfAKnownAddressUsesAndKeepsTheBoxsFormat) {
  StandIn::TStandInRun tool("line [download] 100% of 1.00MiB\n");
  TDLInfo& old = Older("https://example.org/watch?v=abc");
  old.Format = "best";
  View.Format = "240p";
  Run(TJobKind::Media);
  ASSERT_EQ(&At(0), &old);
  EXPECT_EQ(tool.Args().front(), "-f 240p");
  EXPECT_EQ(old.Format, "240p");
  EXPECT_EQ(old.State, dlsDownloaded);
  View.Selected = 0;
  EXPECT_EQ(Core->Requeue().Format, "240p");
  // A format listing or subtitles of that record leaves its format alone.
  for (TJobKind kind : {TJobKind::Formats, TJobKind::Subtitles}) {
    View.Format = "18";
    Run(kind);
    EXPECT_EQ(old.Format, "240p");
  }
}

// A playlist's entries take the format and folder the job was started with, however the
// entry row changed before the tool reached them: a restarted entry and a new one alike.
TEST_F(JobRunTest, PlaylistEntriesKeepTheJobsRequestWhenTheEntryRowChanges) {
  const std::string chosen = Temp.Path() + TestPlatform::Native("/chosen/");
  const std::string gate = Temp.File("gate");
  StandIn::TStandInRun tool(
      "line [download] Downloading playlist: Songs\n"
      "line [youtube] v1: Downloading webpage\n"
      "line [download] Destination: " + StandIn::Escape(chosen) + "one.mp4\n"
      "line [download] 100% of 1.00MiB\n"
      "await " + StandIn::Escape(gate) + "\n"
      "line [youtube] v2: Downloading webpage\n"
      "line [download] 100% of 1.00MiB\n"
      "line [youtube] v3: Downloading webpage\n"
      "line [download] 100% of 1.00MiB\n");
  const std::string list = "https://example.org/playlist?list=PL";
  TDLInfo& met = Older(list, "v2");  // an entry of an earlier run
  met.Format = "worst";
  Core->Folders() = {chosen};
  View.FolderIdx = 1;
  View.Format = "18";
  View.Address = list;
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Filename == "one.mp4"; }));
  // The user turns to the next job while this one runs.
  View.FolderIdx = 0;
  View.Format = "bestaudio";
  WriteFile(gate, "");
  FinishJob();
  // The first video is the playlist's own record; the second its earlier entry.
  ASSERT_EQ(Core->History().size(), 3u);
  EXPECT_EQ(At(0).ID, "v3");
  EXPECT_EQ(&At(1), &met);
  EXPECT_EQ(At(2).ID, "v1");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(At(i).ID);
    EXPECT_EQ(At(i).Format, "18");
    EXPECT_EQ(At(i).Folder, chosen);
    EXPECT_EQ(At(i).State, dlsDownloaded);
  }
  EXPECT_EQ(tool.Args().front(), "-f 18");
  // Re-queue of an entry puts back what its download used.
  View.Selected = 0;
  const TRequeueValues again = Core->Requeue();
  EXPECT_EQ(again.Format, "18");
  EXPECT_EQ(again.FolderIndex, 1);
}

TEST_F(JobRunTest, CancelSettles) {
  struct TCase {
    TJobKind Kind;
    std::string Line;
    double Progress;
    TDLState State;
  };
  const std::vector<TCase> cases = {
      {TJobKind::Media, "[download]  40.0% of 10.00MiB", 40, dlsStopped},
      {TJobKind::Media, "[download] 100% of 10.00MiB", 100, dlsDownloaded},
      {TJobKind::Formats, "[download] 40.0% of 10.00MiB", 40, dlsNone},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    StandIn::TStandInRun tool("line " + c.Line + "\nhang\n");
    View.Address = "https://example.org/" + std::to_string(++n);
    Core->StartJob(c.Kind);
    ASSERT_TRUE(View.PumpUntil([&] { return At(0).Progress == c.Progress; }));
    Core->Cancel();
    EXPECT_EQ(At(0).State, dlsStopped);
    EXPECT_EQ(View.Output, "Stopped");
    EXPECT_FALSE(View.ProgressShown);
    FinishJob();
    EXPECT_EQ(At(0).State, c.State);
    EXPECT_EQ(View.Output, "Stopped");
  }
}

// The label says Stopped and the bar is gone, also when the tool's last lines arrive
// after the Cancel.
TEST_F(JobRunTest, CancelShowsStoppedWhateverTheToolStillSays) {
  StandIn::TStandInRun tool(
      "line [download] Destination: " + StandIn::Escape(Profile()) +
      "v.mp4\nout \\r[download]  40.0% of 10.00MiB ETA 00:30\nsleep 100\n"
      "out \\r[download]  60.0% of 10.00MiB ETA 00:20\nhang\n");
  View.Address = "https://example.org/stopped";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Progress == 40; }));
  EXPECT_EQ(View.Output, "v.mp4\r\n[download]  40.0% of 10.00MiB ETA 00:30");
  EXPECT_TRUE(View.ProgressShown);
  // The 60 % line is handed over meanwhile and waits for the GUI thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  Core->Cancel();
  EXPECT_EQ(View.Output, "Stopped");
  EXPECT_FALSE(View.ProgressShown);
  EXPECT_EQ(View.ProgressPos, 0);
  FinishJob();
  EXPECT_EQ(View.Output, "Stopped");
  EXPECT_FALSE(View.ProgressShown);
  EXPECT_EQ(At(0).State, dlsStopped);
}

// The tool closes its output but lingers, so its worker still exists for a moment after
// the job was settled: a Cancel pressed then leaves the settled state alone.
TEST_F(JobRunTest, CancelAfterTheJobWasSettledChangesNothing) {
  struct TCase {
    std::string Line;
    TDLState State;
  };
  const std::vector<TCase> cases = {
      {"[download] 100% of 10.00MiB", dlsDownloaded},
      {"[download]  40.0% of 10.00MiB", dlsFailed},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    StandIn::TStandInRun tool("line " + c.Line + "\nclose\nhang\n");
    View.Address = "https://example.org/settled-" + std::to_string(++n);
    Core->StartJob(TJobKind::Media);
    ASSERT_TRUE(View.PumpUntil([&] { return At(0).State != dlsDownloading; }));
    EXPECT_EQ(At(0).State, c.State);
    Core->Cancel();
    FinishJob();
    EXPECT_EQ(At(0).State, c.State);
  }
}

TEST_F(JobRunTest, FormatListing) {
  StandIn::TStandInRun tool(
      "line [youtube] abc: Downloading webpage\n"
      "line [info] Available formats for abc:\n"
      "line ID  EXT RESOLUTION\n"
      "line ------------------\n"
      "line 137 mp4 1920x1080\n"
      "line 140 m4a audio only\n"
      "line [youtube] done\n");
  Run(TJobKind::Formats);
  // Listing the formats of a new address leaves its record without a state.
  EXPECT_EQ(At(0).State, dlsNone);
  EXPECT_EQ(Core->CellText(0, hcStatus), "");
  const std::vector<std::string> rows = {"137 mp4 1920x1080", "140 m4a audio only"};
  ASSERT_EQ(View.FormatsShown.size(), 1u);
  EXPECT_EQ(View.FormatsShown[0], rows);
  EXPECT_EQ(View.FormatItems.back(), "140");
  EXPECT_EQ(View.FormatItems.size(), kFormatPresets.size() + 2);
  EXPECT_FALSE(Core->Job().CapturingFormats());
}

TEST_F(JobRunTest, FormatListingWithoutTable) {
  StandIn::TStandInRun tool("line [youtube] abc: Downloading webpage\nline ERROR: no formats\n");
  Run(TJobKind::Formats);
  EXPECT_EQ(At(0).State, dlsNone);
  EXPECT_TRUE(View.FormatsShown.empty());
}

TEST_F(JobRunTest, LaunchFailures) {
  const std::string missing = Temp.Path() + "/no-such-tool";
  const std::string plain = Temp.Path() + "/not-executable";
  WriteFile(plain, "#!/bin/sh\n");
  ::chmod(plain.c_str(), 0644);

  // A job that got to 100 %, then a missing tool: one message after the job's end, none at
  // later ticks, and the label says what happened instead of the earlier job's end.
  {
    StandIn::TStandInRun tool("line [download] 100% of 10.00MiB\n");
    Run(TJobKind::Media, "https://example.org/earlier");
    ASSERT_TRUE(View.ProgressShown);
  }
  Core->Settings().Executable = missing;
  Run(TJobKind::Media);
  EXPECT_EQ(View.Messages, std::vector<std::string>{ExecutableNotFoundMessage(missing)});
  EXPECT_EQ(View.Output, "The executable " + missing + " could not be found");
  EXPECT_FALSE(View.ProgressShown);
  EXPECT_EQ(At(0).State, dlsFailed);
  EXPECT_EQ(Core->Job().LaunchError().Kind, TLaunchError::leNone);
  EXPECT_FALSE(Core->WorkerEnded());
  EXPECT_EQ(View.Messages.size(), 1u);

  // A second failed start reports again.
  Run(TJobKind::Media);
  EXPECT_EQ(View.Messages.size(), 2u);

  // Also when the next start comes before the frame timer saw the first job end.
  View.Address = "https://example.org/quick";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return Core->Job().Downloader()->Finished(); }));
  Core->StartJob(TJobKind::Media);
  EXPECT_EQ(View.Messages.size(), 3u);
  FinishJob();
  EXPECT_EQ(View.Messages.size(), 4u);

  // A tool found but not started says why, once, in the system's words.
  const std::string script = Temp.Path() + "/script-without-interpreter";
  WriteFile(script, "echo hello\n");
  ::chmod(script.c_str(), 0755);
  struct TCase {
    std::string Executable;
    std::string OutputFormat;
    std::string Reason;
  };
#ifdef _WIN32
  // A file with the program extension that holds no program, in the words of the system
  // (Wine has its own), which name the file; and a command line longer than Windows takes.
  const std::string text = Temp.Path() + "\\text.exe";
  WriteFile(text, "echo hello\r\n");
  std::string badExe = TestPlatform::SystemMessage(193);
  badExe.replace(badExe.find("%1"), 2, text);
  const std::vector<TCase> cases = {
      {text, kDefaultOutputFormat, badExe},
      {MORVA_STANDIN, std::string(40 * 1024, 'x'), TestPlatform::SystemMessage(206)},
  };
#else
  const std::vector<TCase> cases = {
      {plain, kDefaultOutputFormat, "Permission denied"},
      {script, kDefaultOutputFormat, "Exec format error"},
      {MORVA_STANDIN, std::string(256 * 1024, 'x'), "Argument list too long"},
  };
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    View.Messages.clear();
    Core->Settings().Executable = c.Executable;
    Core->Settings().OutputFormat = c.OutputFormat;
    Run(TJobKind::Media);
    EXPECT_EQ(View.Messages, std::vector<std::string>{"The executable " + c.Executable +
                                                      " could not be started: " + c.Reason});
    EXPECT_EQ(Core->Job().LaunchError().Kind, TLaunchError::leNone);
    EXPECT_EQ(At(0).State, dlsFailed);
    EXPECT_FALSE(Core->WorkerEnded());
    EXPECT_EQ(View.Messages.size(), 1u);
  }
}

// A configuration that silences progress leaves only the tool's exit status to tell a
// finished download from a broken one.
TEST_F(JobRunTest, ExitStatusSettlesADownloadWithoutProgress) {
  struct TCase {
    const char* Name;
    std::string Script;
    std::vector<TDLState> States;  // newest first
  };
  const std::string dest = "line [download] Destination: " + Profile();
  const std::vector<TCase> cases = {
      {"quiet success", dest + "v.mp4\nline [download] Download completed\n", {dlsDownloaded}},
      {"quiet failure", dest + "v.mp4\nline ERROR: timed out\nexit 1\n", {dlsFailed}},
      {"progress short of the end, success",
       dest + "v.mp4\nline [download] 40% of 1MiB\n",
       {dlsDownloaded}},
      {"quiet playlist",
       "line [download] Downloading playlist: P\nline [youtube] v1: Downloading webpage\n" + dest +
           "1.mp4\nline [youtube] v2: Downloading webpage\n" + dest + "2.mp4\n",
       {dlsDownloaded, dlsDownloaded}},
      {"playlist with a failure",
       "line [download] Downloading playlist: P\nline [youtube] v1: Downloading webpage\n" + dest +
           "1.mp4\nline [download] 100% of 1MiB\n" + "line [youtube] v2: Downloading webpage\n" +
           dest + "2.mp4\nexit 1\n",
       {dlsFailed, dlsDownloaded}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->History().clear();
    StandIn::TStandInRun tool(c.Script);
    Run(TJobKind::Media, "https://example.org/quiet-" + std::to_string(++n));
    ASSERT_EQ(Core->History().size(), c.States.size());
    for (std::size_t i = 0; i < c.States.size(); ++i) EXPECT_EQ(At(int(i)).State, c.States[i]);
  }
}

// Subtitles fetched for a video already downloaded go to the folder chosen now, and the
// record still names the video where it lies.
TEST_F(JobRunTest, SubtitlesForADownloadedVideo) {
  TDLInfo& record = Older("https://example.org/watch?v=abc", "abc");
  record.Filename = "v.mp4";
  record.Progress = 100;
  const std::string p = StandIn::Escape(Profile());
  StandIn::TStandInRun tool("line [info] Writing video subtitles to: " + p + "v.en.vtt\n" +
                            "line [download] Destination: " + p + "v.en.vtt\n" +
                            "line [download] 100% of 105.00B in 00:00:00\n");
  Run(TJobKind::Subtitles);
  EXPECT_EQ(tool.Args()[4], Profile() + Core->Settings().OutputFormat);
  ASSERT_EQ(Core->History().size(), 1u);
  EXPECT_EQ(record.Folder, "/old/");
  EXPECT_EQ(record.Filename, "v.mp4");
  EXPECT_EQ(record.State, dlsDownloaded);
  EXPECT_EQ(record.Progress, 100);
  EXPECT_EQ(View.Output, "Subtitles written: v.en.vtt");
}

// The label at a subtitles job's end names what it wrote, or counts it.
TEST_F(JobRunTest, ASubtitlesJobSaysWhatItWrote) {
  const struct {
    std::vector<std::string> Languages;
    std::string Said;
  } cases[] = {
      {{}, "No subtitles file was written"},
      {{"en", "de"}, "Subtitles written: s.en.vtt, s.de.vtt"},
      {{"en", "de", "fr", "it"}, "4 subtitles files written"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Said);
    std::string script = "line [youtube] s: Downloading webpage\n";
    for (const std::string& language : c.Languages)
      script += "line [info] Writing video subtitles to: " + StandIn::Escape(Profile()) + "s." +
                language + ".vtt\n";
    StandIn::TStandInRun tool(script);
    Run(TJobKind::Subtitles, "https://example.org/subs-" + std::to_string(++n));
    EXPECT_EQ(View.Output, c.Said);
  }
}

TEST_F(JobRunTest, AddressLongerThanTheSystemPassesFailsWithAMessage) {
  // One argument may hold at most 128 KiB on Linux; Windows takes 32,767 characters in all.
  const std::string address = "https://example.org/watch?v=" + std::string(200 * 1024, 'a');
  Run(TJobKind::Media, address);
  EXPECT_EQ(View.Messages, std::vector<std::string>{
                               "The address is too long to be passed to the executable " +
                               std::string(MORVA_STANDIN)});
  EXPECT_EQ(At(0).State, dlsFailed);
  EXPECT_EQ(At(0).Address, address);
  EXPECT_EQ(Core->Job().LaunchError().Kind, TLaunchError::leNone);
}

// With no current job a batch is left queued in the worker instead of being dropped.
TEST_F(JobRunTest, BatchWaitsWithoutCurrentJob) {
  StandIn::TStandInRun tool("sleep 60\nline [youtube] abc: Downloading webpage\nhang\n");
  View.Address = "https://example.org/gone";
  Core->StartJob(TJobKind::Media);
  Core->Job().Forget(Core->Job().Current());
  Core->History().clear();
  auto queued = [&] { return Core->Job().Downloader()->PendingLines(); };
  ASSERT_TRUE(View.PumpUntil([&] { return queued() == 1; }));
  View.Pump();
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(Core->Output().Empty());
  EXPECT_EQ(View.Output, "");
  Core->Cancel();
  FinishJob();
  EXPECT_TRUE(Core->History().empty());
}

TEST_F(JobRunTest, ClosingWhileRunningEndsTheTree) {
  StandIn::TStandInRun tool("pid\nchild 30000\nline [download] 5% of 1MiB\nhang\n");
  View.Address = "https://example.org/long";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return tool.Pids().size() == 2 && At(0).Progress == 5; }));
  Core.reset();  // the window closes; must not hang
  for (pid_t pid : tool.Pids())
    EXPECT_TRUE(View.PumpUntil([&] { return !ProcessAlive(pid); }, std::chrono::seconds(5))) << pid;
  View.Pump();  // hand-overs still queued must not touch the released state
}

}  // namespace
