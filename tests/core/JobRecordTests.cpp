// The record side of a job without a worker: folders, new and re-used items, settling,
// and the frame timer's launch report.

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"

namespace {

// Drives the core by hand, with no tool running: a test sets the folder, format and selection in
// View, has EntryRequest turn them into a request, and passes that to AddOrReuseItem, which puts
// the record at the front of the history. Feed then plays the tool's output lines and JobFinished
// settles the record's state. View and the folder list must be set before EntryRequest, as the
// request carries their values. Results are read from the history and from what View recorded.
// Expected paths are built with D so that they hold on each platform.
const std::string D(1, Platform::PathDelim);

// Adds nothing to the fixture; googletest builds a new object for each test, so a test may change
// Core's settings and View's fields without restoring them.
class JobRecordTest : public CoreFixture {};

// Index 0 stands for the profile folder and index n for list entry n - 1; an index outside the
// list falls back to the profile folder. SelectedFolder gives the text as it stands, while the
// record stores it with a closing delimiter: "b" is selected and "b" plus the delimiter stored.
TEST_F(JobRecordTest, SelectedFolderAndNewItemFolder) {
  struct TCase {
    const char* Name;
    std::string Profile;
    std::vector<std::string> Folders;
    int Index;
    std::string Selected;
    std::string Stored;
  };
  const std::string home = D + "home" + D + "u" + D;
  const std::vector<TCase> cases = {
      {"entry 0: the profile folder", home, {D + "a" + D}, 0, home, home},
      {"entry 1: the first list entry", home, {D + "a" + D, D + "b"}, 1, D + "a" + D, D + "a" + D},
      {"delimiter appended", home, {D + "a" + D, D + "b"}, 2, D + "b", D + "b" + D},
      {"slash kept as the end", home, {"x/"}, 1, "x/", "x/"},
      {"past the list: the profile folder", home, {D + "a" + D}, 2, home, home},
      {"no selection: the profile folder", home, {D + "a" + D}, -1, home, home},
      {"empty profile folder: a lone delimiter", "", {}, 0, "", D},
      {"empty list entry: a lone delimiter", home, {""}, 1, "", D},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A core of its own for each case, because the profile folder is passed in at construction.
    TMainCore core(View, StoreFolder(), c.Profile);
    core.Folders() = c.Folders;
    View.FolderIdx = c.Index;
    EXPECT_EQ(core.SelectedFolder(), c.Selected);
    core.Jobs().NewItem("https://example.org/v", core.EntryRequest(TJobKind::Media));
    EXPECT_EQ(core.History().front()->Folder, c.Stored);
  }
}

TEST_F(JobRecordTest, NewItemFields) {
  Older("https://example.org/old");
  // The blanks around the format must be gone in the record, which keeps just "137+140".
  View.Format = " \t137+140 ";
  View.Selected = 0;
  // Taken before the item is made, so that its Added time can be bracketed between two clock
  // readings instead of compared with an exact value.
  const double before = Platform::NowOle();
  Core->Jobs().AddOrReuseItem("https://example.org/new", Core->EntryRequest(TJobKind::Formats), false);
  ASSERT_EQ(Core->History().size(), 2u);
  const TDLInfo& item = At(0);
  EXPECT_EQ(item.Address, "https://example.org/new");
  EXPECT_EQ(item.Folder, Profile());
  EXPECT_EQ(item.Format, "137+140");
  EXPECT_EQ(item.State, dlsDownloading);
  EXPECT_EQ(item.Kind, TJobKind::Formats);
  EXPECT_GE(item.Added, before);
  EXPECT_LE(item.Added, Platform::NowOle());
  EXPECT_EQ(item.Progress, 0.0);
  EXPECT_EQ(item.Created, 0.0);
  EXPECT_TRUE(item.Filename.empty() && item.Site.empty() && item.ID.empty());
  EXPECT_FALSE(item.Watched);
  // The selection is left alone: the next rebuild keeps it on the record it was on.
  EXPECT_EQ(View.Selected, 0);
  EXPECT_EQ(At(1).Address, "https://example.org/old");
}

TEST_F(JobRecordTest, ReuseOfTheFourthItem) {
  for (int i = 0; i < 6; ++i) Older("https://example.org/" + std::to_string(i));
  // Two records share the address: the one nearest the end is re-used.
  Older("https://example.org/3");
  // Older appends, so addresses 0 to 5 lie at indexes 0 to 5 and the second "3" at index 6. The
  // history holds pointers, so this reference stays valid when the record moves to the front.
  TDLInfo& reused = At(6);
  reused.Format = "22";
  reused.Progress = 55;
  reused.Filename = "three.mp4";
  reused.Site = "site";
  Core->History().SetID(reused, "id3");
  reused.Watched = true;
  reused.Added = 45000.5;
  reused.Created = 45000.25;
  reused.State = dlsFailed;
  Core->Folders() = {D + "dest"};
  View.FolderIdx = 1;
  View.Format = "18";
  // The order before the re-use, by identity. Only the first six entries are compared later, each
  // one place further down; the seventh is the re-used record itself.
  std::vector<TDLInfo*> before;
  for (auto& item : Core->History()) before.push_back(item.get());

  Core->Jobs().AddOrReuseItem("https://example.org/3", Core->EntryRequest(TJobKind::Media), false);
  ASSERT_EQ(Core->History().size(), 7u);
  EXPECT_EQ(&At(0), &reused);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(&At(i + 1), before[i]);  // order kept
  EXPECT_EQ(reused.State, dlsDownloading);
  EXPECT_EQ(reused.Folder, D + "dest" + D);
  EXPECT_EQ(reused.Kind, TJobKind::Media);
  // The format the box shows is the one the download uses and the record keeps.
  EXPECT_EQ(reused.Format, "18");
  EXPECT_EQ(reused.Progress, 0);  // the run's own per cents count, not the last run's
  // From here on, what describes the earlier download survives the re-use; only state, folder,
  // kind, format and progress were set anew.
  EXPECT_EQ(reused.Filename, "three.mp4");
  EXPECT_EQ(reused.Site, "site");
  EXPECT_EQ(reused.ID, "id3");
  EXPECT_TRUE(reused.Watched);
  EXPECT_EQ(reused.Added, 45000.5);
  EXPECT_EQ(reused.Created, 45000.25);
}

// Listing formats or fetching subtitles for an address already in the history leaves
// the record of its download as it was; a new address is treated as before.
TEST_F(JobRecordTest, OtherJobsOnAnExistingRecordKeepIt) {
  // KeepsFolder is false in one case only: subtitles for a record that names no file. There the
  // folder follows the new request, while file name, state and progress stay as they were.
  struct TCase {
    const char* Name;
    TJobKind Kind;
    std::string Filename;  // of the existing record
    TDLState State;
    bool KeepsFolder;
  };
  const std::vector<TCase> cases = {
      {"formats of a download", TJobKind::Formats, "v.mp4", dlsDownloaded, true},
      {"formats of a failed download", TJobKind::Formats, "v.mp4", dlsFailed, true},
      {"formats of a record without file", TJobKind::Formats, "", dlsFailed, true},
      {"subtitles of a download", TJobKind::Subtitles, "v.mp4", dlsDownloaded, true},
      {"subtitles of a stopped download", TJobKind::Subtitles, "v.mp4", dlsStopped, true},
      {"subtitles of a record without file", TJobKind::Subtitles, "", dlsFailed, false},
  };
  // Lines that would give a download's record a new file name, progress or state, so a record that
  // comes through unchanged was shielded from each of them.
  const std::vector<std::string> lines = {
      "[youtube] abc: Downloading webpage",
      "[info] Available formats for abc:",
      "ID  EXT RESOLUTION",
      "[info] Writing video subtitles to: " + Profile() + "v.en.vtt",
      "[download] Destination: " + Profile() + "v.en.vtt",
      "[download] 100% of 105.00B in 00:00:00",
      "[download] v.en.vtt has already been downloaded",
      "[merger] Merging formats into \"" + Profile() + "x.mkv\"",
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->History().clear();
    TDLInfo& record = Older("https://example.org/v", "abc");
    record.Filename = c.Filename;
    record.State = c.State;
    // A value that neither a reset to 0 nor the 100% line could leave behind.
    record.Progress = 5;
    Older("https://example.org/later");
    Core->Jobs().AddOrReuseItem("https://example.org/v", Core->EntryRequest(c.Kind), false);
    ASSERT_EQ(&At(0), &record);
    EXPECT_EQ(record.State, c.State);
    for (const std::string& line : lines) Feed({line});
    Core->Jobs().JobFinished();
    EXPECT_EQ(record.Folder, c.KeepsFolder ? "/old/" : Profile());
    EXPECT_EQ(record.Filename, c.Filename);
    EXPECT_EQ(record.State, c.State);
    EXPECT_EQ(record.Progress, 5);
  }
  // A new address: the job's lines fill the record as they always did.
  Core->History().clear();
  // The contrast to the cases above: with no earlier record to protect, the same kind of line sets
  // the file name, without its folder, and the job ends as Downloaded.
  Core->Jobs().AddOrReuseItem("https://example.org/new", Core->EntryRequest(TJobKind::Subtitles), false);
  Feed({"[info] Writing video subtitles to: " + Profile() + "v.en.vtt"});
  Core->Jobs().JobFinished();
  EXPECT_EQ(At(0).Filename, "v.en.vtt");
  EXPECT_EQ(At(0).State, dlsDownloaded);
}

TEST_F(JobRecordTest, PlaylistEntryNeedsCurrentJob) {
  Core->Jobs().AddOrReuseItem("v1", Core->EntryRequest(TJobKind::Media), true);
  EXPECT_TRUE(Core->History().empty());
}

// For media, 99.9 or more settles as Downloaded, even after a cancel; below that, Stopped stays
// and Downloading becomes Failed. No tool has reported success here. With a worker, a successful
// exit also settles a download at 40% as Downloaded.
TEST_F(JobRecordTest, SettlingAtTheEnd) {
  struct TCase {
    const char* Name;
    TJobKind Kind;
    double Progress;
    TDLState Before, After;
  };
  const std::vector<TCase> cases = {
      {"cancelled at 40%", TJobKind::Media, 40, dlsStopped, dlsStopped},
      {"cancelled after 100%", TJobKind::Media, 100, dlsStopped, dlsDownloaded},
      {"no progress", TJobKind::Media, 0, dlsDownloading, dlsFailed},
      {"short of 99.9", TJobKind::Media, 99.89, dlsDownloading, dlsFailed},
      {"99.9 counts as done", TJobKind::Media, 99.9, dlsDownloading, dlsDownloaded},
      {"already downloaded", TJobKind::Media, 0, dlsDownloaded, dlsDownloaded},
      {"re-used item done earlier", TJobKind::Media, 100, dlsDownloading, dlsDownloaded},
      // A listing fetches no file: its record says nothing of one.
      {"format listing", TJobKind::Formats, 0, dlsDownloading, dlsNone},
      {"format listing cancelled", TJobKind::Formats, 0, dlsStopped, dlsNone},
      {"subtitles", TJobKind::Subtitles, 0, dlsDownloading, dlsDownloaded},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->History().clear();
    TDLInfo& item = Current();
    item.Kind = c.Kind;
    item.Progress = c.Progress;
    item.State = c.Before;
    const int resets = View.HistoryResets;
    Core->Jobs().JobFinished();
    EXPECT_EQ(item.State, c.After);
    EXPECT_GT(View.HistoryResets, resets);
    // Holds for the listings too: without captured rows no formats window is opened.
    EXPECT_TRUE(View.FormatsShown.empty());
  }
}

// A record that reached 100 % in an earlier run is settled by what this run did: the
// tool's word that the file is there makes it Downloaded, a run that says nothing and
// did not succeed fails it.
TEST_F(JobRecordTest, ReusedItemDoneEarlierSettlesByThisRun) {
  for (const bool toldDone : {true, false}) {
    SCOPED_TRACE(toldDone);
    Core->History().clear();
    TDLInfo& old = Older("https://example.org/v");
    // Left at 100, this would settle the silent run as Downloaded. The re-use sets it back to 0,
    // so without the tool's line the record ends below 99.9 and fails.
    old.Progress = 100;
    old.State = dlsStopped;
    Core->Jobs().AddOrReuseItem("https://example.org/v", Core->EntryRequest(TJobKind::Media),
                                false);
    EXPECT_EQ(old.State, dlsDownloading);
    if (toldDone) Feed({"[download] /old/v.mp4 has already been downloaded"});
    Core->Jobs().JobFinished();
    EXPECT_EQ(old.State, toldDone ? dlsDownloaded : dlsFailed);
  }
}

TEST_F(JobRecordTest, FormatListingOpensFormatsWindow) {
  TDLInfo& item = Current();
  item.Kind = TJobKind::Formats;
  Feed({"[youtube] abc: Downloading webpage", "[info] Available formats for abc:",
        "ID  EXT RESOLUTION", "--------------", "137 mp4 1920x1080", "140 m4a audio only"});
  Core->Jobs().JobFinished();
  EXPECT_EQ(item.State, dlsNone);
  EXPECT_FALSE(Core->Job().CapturingFormats());
  // The heading and the dashes are not rows; capture keeps what follows the dashed line.
  const std::vector<std::string> rows = {"137 mp4 1920x1080", "140 m4a audio only"};
  ASSERT_EQ(View.FormatsShown.size(), 1u);
  EXPECT_EQ(View.FormatsShown[0], rows);
  // The box offers the presets first, then the first word of each captured row, here "137" and
  // "140".
  std::vector<std::string> items = kFormatPresets;
  items.insert(items.end(), {"137", "140"});
  EXPECT_EQ(View.FormatItems, items);
  // The rows stay for the format box until the next capture.
  EXPECT_EQ(Core->Job().FormatLines(), rows);
}

TEST_F(JobRecordTest, EndWithoutCurrentJobDoesNothing) {
  // Serves as a marker: ending a job switches capturing off, so finding it still on shows that
  // JobFinished returned without touching anything.
  Core->Job().SetCapturingFormats(true);
  Core->Jobs().JobFinished();
  EXPECT_TRUE(Core->Job().CapturingFormats());
  EXPECT_TRUE(View.FormatsShown.empty());
  EXPECT_EQ(View.HistoryResets, 0);
}

TEST_F(JobRecordTest, CancelWithoutWorkerChangesNothing) {
  TDLInfo& item = Current();
  // Cancelling a running job sets its record to Stopped, so a state other than that shows whether
  // Cancel acted on the record.
  item.State = dlsDownloaded;
  Core->Cancel();
  EXPECT_EQ(item.State, dlsDownloaded);
}

TEST_F(JobRecordTest, WorkerEndedReportsLaunchCodesOnce) {
  Core->Settings().Executable = "/opt/tools/yt-dlp";
  struct TCase {
    int32_t Code;
    std::string Message;
  };
  // The message says where to choose another program.
  const std::string found =
      "The executable /opt/tools/yt-dlp could not be found.\r\n\r\nChoose the program to call "
      "under \xE2\x96\xBC More options \xE2\x86\x92 Options \xE2\x86\x92 Executable to call. "
      "yt-dlp is the usual choice; install it if it is missing.";
  const std::string started = "The executable /opt/tools/yt-dlp could not be started: ";
#ifdef _WIN32
  // Windows' words (Wine has its own); a message that names its object names the tool.
  auto windows = [&](int code) {
    std::string text = TestPlatform::SystemMessage(code);
    // Some system messages hold "%1" where the file's name belongs. The two characters are
    // replaced by the path, and texts without them are used as they are.
    const std::size_t insert = text.find("%1");
    if (insert != std::string::npos) text.replace(insert, 2, "/opt/tools/yt-dlp");
    return started + text;
  };
  const std::vector<TCase> cases = {
      {2, found}, {-2, found}, {5, windows(5)}, {193, windows(193)}, {206, windows(206)}};
  // Makes sure that at least one case really goes through the replacement above.
  ASSERT_NE(TestPlatform::SystemMessage(193).find("%1"), std::string::npos);
#else
  const std::vector<TCase> cases = {{2, found},
                                    {-2, found},
                                    {5, started + "Input/output error"},
                                    {13, started + "Permission denied"},
                                    {8, started + "Exec format error"},
                                    {7, started + "Argument list too long"}};
#endif
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code);
    View.Messages.clear();
    // Needed in each round, since reporting a launch error clears the started flag along with the
    // error.
    Core->Job().SetStarted(true);
    Core->Job().SetLaunchError(TLaunchError::Of(c.Code));
    // Despite its name, WorkerEnded returns true while a worker exists and false once there is
    // none. The first call reports the error and clears it; the second must find nothing left, so
    // exactly one message is expected below.
    EXPECT_FALSE(Core->WorkerEnded());
    EXPECT_FALSE(Core->WorkerEnded());
    EXPECT_FALSE(Core->Job().Started());
    EXPECT_EQ(Core->Job().LaunchError().Kind, TLaunchError::leNone);
    EXPECT_EQ(View.Messages, std::vector<std::string>{c.Message});
  }
  // Without a started job the code waits, unreported.
  View.Messages.clear();
  // The flag is already down from the last round, so this error has no started job to belong to
  // and must stay in place.
  Core->Job().SetLaunchError(TLaunchError::Of(2));
  EXPECT_FALSE(Core->WorkerEnded());
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(Core->Job().LaunchError(), (TLaunchError{TLaunchError::leNotFound, 2}));
  EXPECT_TRUE(View.Messages.empty());
}

}  // namespace
