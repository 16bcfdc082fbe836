// The history commands against real files in a temp folder.

#include <string>
#include <vector>

#include "HistoryTestUtil.h"

namespace {

// Runs the core's commands on the selected history row and checks what changed in the view, the
// records, the store file and the files on disk. A typical test adds files and records, calls
// ShowAndSelect to rebuild the rows and pick one, then runs a command. Rows are not record indexes
// once a filter or cap applies, so several tests make the two differ to catch a command that mixes
// them up. Two setups go further: one changes the history while a question is open, the other
// keeps a real worker busy on the first record.
std::vector<std::string> Addresses(const THistory& history) {
  std::vector<std::string> r;
  for (const auto& item : history) r.push_back(item->Address);
  return r;
}

}  // namespace

// Src and Dst are created inside the test's temp folder and end in a delimiter, so tests append a
// file name directly. The base SetUp creates Core, which Add needs.
class Commands : public HistoryFixture {
 protected:
  void SetUp() override {
    HistoryFixture::SetUp();
    Src = Folder("src");
    Dst = Folder("dst");
  }
  std::string Src, Dst;
};

TEST_F(Commands, CommandsWithoutASelectedRowDoNothing) {
  WriteFile(Src + "a.mp4", "data");
  Add("https://example.com/a", "a.mp4", Src);
  Core->Folders() = {Dst};
  Core->RefreshHistory();
  ASSERT_EQ(View.Selected, -1);
  View.Clipboard = "before";
  // With no selection the result is an empty address and folder index -1, so a caller can tell it
  // from a real record by the address.
  EXPECT_EQ(Core->Requeue().Address, "");
  EXPECT_EQ(Core->Requeue().FolderIndex, -1);
  Core->CopyItemText(cwAddress);
  Core->OpenSelected();
  // Index 0 is a valid folder here, so only the missing selection can stop the move.
  Core->MoveSelectedToFolder(0);
  Core->DeleteFromList();
  Core->DeleteFromDisk();
  EXPECT_EQ(View.Clipboard, "before");
  EXPECT_TRUE(View.Opened.empty());
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_TRUE(Platform::FileExists(Src + "a.mp4"));
  EXPECT_EQ(Core->History().size(), 1u);
  // StoreWritten only asks whether the store file exists. No test step before this writes one, so
  // its absence means that no command saved.
  EXPECT_FALSE(StoreWritten());
}

// Row 0 has both files and the finished one wins; row 1 has only the part file; row 2 has neither;
// row 3 has no file name. Opened collects over all four rows, so exactly two entries also prove
// that the last two rows opened nothing.
TEST_F(Commands, OpenTakesTheFileOrElseItsPartFile) {
  WriteFile(Src + "done.mp4", "data");
  WriteFile(Src + "done.mp4.part", "data");
  WriteFile(Src + "half.mp4.part", "data");
  Add("https://example.com/done", "done.mp4", Src);
  Add("https://example.com/half", "half.mp4", Src);
  Add("https://example.com/gone", "gone.mp4", Src);
  Add("https://example.com/none", "", Src);  // the folder itself is no file
  for (int row = 0; row < 4; ++row) {
    ShowAndSelect(row);
    Core->OpenSelected();
  }
  EXPECT_EQ(View.Opened, std::vector<std::string>({Src + "done.mp4", Src + "half.mp4.part"}));
}

TEST_F(Commands, CopyPutsOneTextOfTheRecordOnTheClipboard) {
  TDLInfo& item = Add("https://example.com/a", "a.mp4", Src);
  // The ID is given through the history, whose index the fixture's TearDown checks.
  Core->History().SetID(item, "a1b2");
  Add("https://example.com/b", "", Src);
  struct TCase {
    int row;
    TCopyWhat what;
    std::string text;
  };
  // Row 1 has neither ID nor file name, so its path comes out as the bare folder while the other
  // two texts are empty.
  const std::vector<TCase> cases = {
      {0, cwID, "a1b2"},
      {0, cwAddress, "https://example.com/a"},
      {0, cwFilename, "a.mp4"},
      {0, cwPath, Src + "a.mp4"},  // whether or not the file exists
      {1, cwID, ""},
      {1, cwFilename, ""},
      {1, cwPath, Src},
  };
  for (const TCase& c : cases) {
    ShowAndSelect(c.row);
    // Reset for each case, so an expected empty text proves that the command really writes it and
    // does not leave the clipboard alone.
    View.Clipboard = "before";
    Core->CopyItemText(c.what);
    EXPECT_EQ(View.Clipboard, c.text) << "row " << c.row << " what " << int(c.what);
  }
}

TEST_F(Commands, RequeueFindsTheFolderIgnoringLetterCase) {
  // The record's "/DATA/videos/" equals entries 1 and 3 when case is ignored. The first one
  // counts, and 1 + 1 gives the box index 2, because the box starts with the profile folder.
  Core->Folders() = {"/data/Music/", "/data/Videos/", "/data/Other/", "/data/videos/"};
  TDLInfo& item = Add("https://example.com/a", "a.mp4", "/DATA/videos/");
  item.Format = "137+140";
  Add("https://example.com/b", "b.mp4", "/home/user/");  // the default folder
  ShowAndSelect(0);
  TRequeueValues v = Core->Requeue();
  EXPECT_EQ(v.Address, "https://example.com/a");
  EXPECT_EQ(v.Format, "137+140");
  EXPECT_EQ(v.FolderIndex, 2);  // the first match, one below in the folder box
  ShowAndSelect(1);
  v = Core->Requeue();
  EXPECT_EQ(v.Address, "https://example.com/b");
  EXPECT_EQ(v.FolderIndex, -1);
}

TEST_F(Commands, MoveMenuOffersEveryFolderByShortName) {
  EXPECT_TRUE(Core->MoveMenuEntries().empty());
  using TestPlatform::Native;
  // The second folder lacks its trailing delimiter, yet its caption has one. The root has no last
  // part to shorten to and is shown whole.
  Core->Folders() = {Native("/data/Music/"), Native("/data/Videos"), Native("/")};
  const std::vector<TMoveMenuEntry> entries = Core->MoveMenuEntries();
  ASSERT_EQ(entries.size(), 3u);
  const std::vector<std::string> captions = {Native("Music/"), Native("Videos/"), Native("/")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].Caption, captions[i]);
    EXPECT_EQ(entries[i].Hint, Core->Folders()[i]);
    // The tag is the index into Folders, the same number that MoveSelectedToFolder takes.
    EXPECT_EQ(entries[i].Tag, i);
  }
  // Two folders of one name: the entries and the destination box tell them apart, and
  // the box's items carry the whole locations.
  Core->Folders() = {Native("/data/Videos/Music/"), Native("/data/Audio/Music/")};
  // Both locations end in "Music/", so the captions grow by the parent folder until they differ.
  EXPECT_EQ(Core->MoveMenuEntries()[0].Caption, Native("Videos/Music/"));
  EXPECT_EQ(Core->MoveMenuEntries()[1].Caption, Native("Audio/Music/"));
  Core->FillFolderCombo();
  // The profile folder takes item 0, so folder i is item i + 1.
  ASSERT_EQ(View.FolderItems.size(), 3u);
  EXPECT_EQ(View.FolderItems[1], Native("Videos/Music/"));
  EXPECT_EQ(View.FolderItems[2], Native("Audio/Music/"));
  EXPECT_EQ(View.FolderTips, (std::vector<std::string>{Core->ProfileFolder(), Native("/data/Videos/Music/"),
                                                       Native("/data/Audio/Music/")}));
}

TEST_F(Commands, MoveTakesThePartFileAndChangesTheFolder) {
  WriteFile(Src + "half.mp4.part", "partial");
  Add("https://example.com/other", "x.mp4", Src);
  Add("https://example.com/half", "half.mp4", Src);
  // The target is the second entry, so a move that ignored the index would land in "elsewhere".
  Core->Folders() = {Folder("elsewhere"), Dst};
  ShowAndSelect(1);
  Core->MoveSelectedToFolder(1);
  EXPECT_FALSE(Platform::FileExists(Src + "half.mp4.part"));
  EXPECT_EQ(StandIn::ReadFile(Dst + "half.mp4.part"), "partial");
  EXPECT_EQ(Core->History()[1]->Folder, Dst);
  // The record keeps the finished file's name although only the part file was moved; look-ups try
  // the ".part" name themselves.
  EXPECT_EQ(Core->History()[1]->Filename, "half.mp4");
  EXPECT_EQ(Core->History()[0]->Folder, Src);
  EXPECT_TRUE(StoreWritten());
  EXPECT_EQ(View.Selected, 1);  // rebuilt, the selection kept
}

TEST_F(Commands, RefusedMovesChangeNothing) {
  WriteFile(Src + "taken.mp4", "mine");
  WriteFile(Dst + "taken.mp4", "theirs");
  // Called only to create the folder; WriteFile below puts a file in it.
  Folder("src/sub");
  WriteFile(Src + "sub/deep.mp4", "deep");
  WriteFile(Src + "fine.mp4", "fine");
  Add("https://example.com/taken", "taken.mp4", Src);
  Add("https://example.com/gone", "gone.mp4", Src);
  Add("https://example.com/deep", "sub/deep.mp4", Src);  // looked for directly in Folder
  Add("https://example.com/fine", "fine.mp4", Src);
  Core->Folders() = {Dst};
  struct TCase {
    int row;
    int folder;
  };
  // Row 0 meets a file of its name in Dst, row 1 has no file, and row 2 names a file in a
  // subfolder. Row 3 could be moved, so there only the index refuses: -1 and 1 lie just outside a
  // list of one folder.
  const std::vector<TCase> cases = {{0, 0}, {1, 0}, {2, 0}, {3, -1}, {3, 1}};
  for (const TCase& c : cases) {
    ShowAndSelect(c.row);
    Core->MoveSelectedToFolder(c.folder);
    EXPECT_EQ(Core->History()[c.row]->Folder, Src) << "row " << c.row;
  }
  EXPECT_EQ(StandIn::ReadFile(Src + "taken.mp4"), "mine");
  EXPECT_EQ(StandIn::ReadFile(Dst + "taken.mp4"), "theirs");
  EXPECT_TRUE(Platform::FileExists(Src + "sub/deep.mp4"));
  EXPECT_TRUE(Platform::FileExists(Src + "fine.mp4"));
  EXPECT_FALSE(StoreWritten());
}

TEST_F(Commands, DeleteFromListRemovesTheSelectedRowsRecordOnly) {
  WriteFile(Src + "b.mp4", "data");
  Add("https://example.com/a", "a.mp4", Src);
  Add("https://example.com/b", "b.mp4", Src);
  Add("https://example.com/c", "c.mp4", Src);
  // Only record 1 contains this text, so row 0 stands for record 1. A command that used the row as
  // a record index would remove "a" instead.
  View.Filter = "com/b";
  ShowAndSelect(0);  // the only row: record 1
  Core->DeleteFromList();
  EXPECT_EQ(Addresses(Core->History()),
            std::vector<std::string>({"https://example.com/a", "https://example.com/c"}));
  // No refresh is called here: the command rebuilds the rows itself, and the filter still set now
  // matches nothing.
  EXPECT_TRUE(Core->Rows().empty());
  EXPECT_TRUE(Platform::FileExists(Src + "b.mp4"));
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_TRUE(StoreWritten());
}

TEST_F(Commands, DeleteFromDiskAnsweredNoKeepsEverything) {
  WriteFile(Src + "half.mp4.part", "data");
  Add("https://example.com/half", "half.mp4", Src);
  View.Answer = false;
  ShowAndSelect(0);
  Core->DeleteFromDisk();
  ASSERT_EQ(View.Questions.size(), 1u);
  EXPECT_EQ(View.Questions[0].first, "Confirm delete");
  // The question names the file that was found, here the part file, and not the name in the
  // record.
  EXPECT_EQ(View.Questions[0].second,
            "Are you sure you want to permanently delete this file?\r\n" + Src + "half.mp4.part");
  EXPECT_TRUE(Platform::FileExists(Src + "half.mp4.part"));
  EXPECT_EQ(Core->History().size(), 1u);
  EXPECT_FALSE(StoreWritten());
}

TEST_F(Commands, DeleteFromDiskRemovesOnlyTheFoundFile) {
  WriteFile(Src + "both.mp4", "done");
  WriteFile(Src + "both.mp4.part", "half");
  WriteFile(Src + "half.mp4.part", "half");
  Add("https://example.com/both", "both.mp4", Src);
  Add("https://example.com/half", "half.mp4", Src);
  Add("https://example.com/gone", "gone.mp4", Src);
  ShowAndSelect(2);  // no file: no question, the record stays
  Core->DeleteFromDisk();
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_EQ(Core->History().size(), 3u);
  // The rows are worked from the bottom up, so removing record 1 leaves record 0 in its place for
  // the next step.
  ShowAndSelect(1);
  Core->DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(Src + "half.mp4.part"));
  ShowAndSelect(0);
  Core->DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(Src + "both.mp4"));
  // Only the finished file goes, although its record is removed too; the part file beside it stays
  // on disk.
  EXPECT_TRUE(Platform::FileExists(Src + "both.mp4.part"));
  EXPECT_EQ(View.Questions.back().second,
            "Are you sure you want to permanently delete this file?\r\n" + Src + "both.mp4");
  EXPECT_EQ(Addresses(Core->History()), std::vector<std::string>({"https://example.com/gone"}));
  EXPECT_TRUE(StoreWritten());
}

TEST_F(Commands, DeleteFromDiskOnAFilteredRowTakesThatRowsRecord) {
  for (int i = 0; i < 12; ++i) {
    // Only the names of records 4 and 9 hold "match"; the addresses do not, so the filter gives
    // exactly two rows.
    const std::string name = (i == 4 || i == 9 ? "match-" : "clip-") + std::to_string(i) + ".mp4";
    WriteFile(Src + name, "data");
    Add("https://example.com/v/" + std::to_string(i), name, Src);
  }
  View.Filter = "match";
  ShowAndSelect(1);
  ASSERT_EQ(Rows(), std::vector<int32_t>({4, 9}));
  Core->DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(Src + "match-9.mp4"));
  EXPECT_TRUE(Platform::FileExists(Src + "match-4.mp4"));
  ASSERT_EQ(Core->History().size(), 11u);
  EXPECT_EQ(Core->History()[4]->Address, "https://example.com/v/4");
  // Erasing index 9 moves record 10 down into its place, while index 4 lies before the gap and is
  // unchanged.
  EXPECT_EQ(Core->History()[9]->Address, "https://example.com/v/10");
  EXPECT_EQ(Rows(), std::vector<int32_t>({4}));
}

// A question box runs the event loop, so the worker's queued hand-overs may add a
// record before the answer comes back.
class ViewAddingDuringQuestion : public TFakeView {
 public:
  // Set after construction, since the core itself needs the view first. It must be set before the
  // first question.
  TMainCore* Core = nullptr;
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://example.com/playlist-entry";
    // Inserting at the front shifts every record index by one: "b.mp4" goes from 1 to 2 and
    // "a.mp4" from 0 to 1.
    Core->History().insert(Core->History().begin(), std::move(item));
    return TFakeView::AskYesNo(caption, text);
  }
};

TEST(CommandsDuringQuestion, DeleteFromDiskRemovesTheAskedRecordAfterTheListChanged) {
  TTempDir temp;
  const std::string folder = temp.Path() + "/";
  ViewAddingDuringQuestion view;
  // Declared after the view it is given, so it is destroyed first.
  TMainCore core(view, folder + "store/", folder);
  view.Core = &core;
  for (const char* name : {"a.mp4", "b.mp4"}) {
    WriteFile(folder + name, "data");
    auto item = std::make_unique<TDLInfo>();
    item->Address = std::string("https://example.com/") + name;
    item->Folder = folder;
    item->Filename = name;
    core.History().push_back(std::move(item));
  }
  core.RefreshHistory();
  view.SelectRow(1);
  core.DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(folder + "b.mp4"));
  EXPECT_TRUE(Platform::FileExists(folder + "a.mp4"));
  // Index 1, selected before the question, belongs to "a.mp4" once the new record is in. Its
  // survival shows that the command follows the record and not the index.
  EXPECT_EQ(Addresses(core.History()),
            std::vector<std::string>(
                {"https://example.com/playlist-entry", "https://example.com/a.mp4"}));
}

TEST_F(Commands, RemoveMissingRemovesHiddenRecordsAndKeepsNamelessOnes) {
  WriteFile(Src + "here.mp4", "data");
  WriteFile(Src + "half.mp4.part", "data");
  Add("https://example.com/0", "here.mp4", Src);
  Add("https://example.com/1", "", Src);
  Add("https://example.com/2", "gone.mp4", Src);  // hidden by the cap
  Add("https://example.com/3", "half.mp4", Src);
  Add("https://example.com/4", "gone-too.mp4", Src);
  Add("https://example.com/5", "", Src);
  // Only records 0 and 1 are shown, yet both records without a file, 2 and 4, lie beyond the cap.
  // Record 3 stays because its part file exists.
  Core->Settings().LimitHistoryCount = 2;
  ShowAndSelect(1);
  Core->RemoveMissing();
  EXPECT_EQ(View.Messages, std::vector<std::string>({"2 removed."}));
  EXPECT_EQ(Addresses(Core->History()),
            std::vector<std::string>({"https://example.com/0", "https://example.com/1",
                                      "https://example.com/3", "https://example.com/5"}));
  EXPECT_EQ(Rows(), std::vector<int32_t>({0, 1}));
  EXPECT_EQ(View.Selected, 1);
  EXPECT_TRUE(StoreWritten());

  // Nothing more to remove: no message and no write.
  ASSERT_TRUE(Platform::DeleteFile(StoreFolder() + kStoreFileName));
  Core->RemoveMissing();
  // The one message is still that of the first call.
  EXPECT_EQ(View.Messages.size(), 1u);
  EXPECT_FALSE(StoreWritten());
}

// A real worker running the stand-in tool, which hangs until it is stopped.
class RunningJob : public Commands {
 protected:
  void SetUp() override {
    Commands::SetUp();
    WriteFile(Src + "job.mp4.part", "growing");
    WriteFile(Src + "old.mp4", "data");
    Add("https://example.com/job", "job.mp4", Src).State = dlsDownloading;
    Add("https://example.com/gone", "gone.mp4", Src);
    Add("https://example.com/old", "old.mp4", Src);
    Core->Folders() = {Dst};
    TJobValues job;
    job.Address = "https://example.com/job";
    job.Folder = Src;
    job.Executable = MORVA_STANDIN;
    Core->Job().Launch(
        job, JobSync, [] {}, [] {});
    // Ties the first record to the launched job; this is the record the commands must leave alone
    // while the worker runs.
    Core->Job().MakeCurrent(Core->History().front().get());
  }
  // The base TearDown comes last because it resets Core, through which the job is reached. JobSync
  // and Tool belong to this class and are destroyed before the base's members, so the job has to
  // be shut down here.
  void TearDown() override {
    JobSync.Close();  // lets the worker's last hand-over return unrun
    Core->Job().Shutdown();
    Commands::TearDown();
  }
  // RequestStop only asks; the view is then pumped so that the worker's posted hand-overs can run
  // until it has finished. A failed ASSERT leaves this helper but not the calling test.
  void FinishJob() {
    Core->Job().Downloader()->RequestStop();
    ASSERT_TRUE(View.PumpUntil([&] { return Core->Job().Downloader()->Finished(); }));
  }

  StandIn::TStandInRun Tool{"hang\n"};
  // Work the worker hands over is posted to the view, whose queue FinishJob pumps.
  TSynchronizer JobSync{[this](TSynchronizer::TTask task) { View.PostToGui(std::move(task)); }};
};

TEST_F(RunningJob, CurrentRecordIsKeptOutOfRemovalsWhileTheWorkerRuns) {
  ShowAndSelect(0);
  Core->DeleteFromList();
  Core->DeleteFromDisk();
  Core->MoveSelectedToFolder(0);
  EXPECT_TRUE(View.Questions.empty());
  EXPECT_EQ(StandIn::ReadFile(Src + "job.mp4.part"), "growing");
  EXPECT_EQ(Core->History()[0]->Folder, Src);
  // No such file exists, so the record would count as missing if its job were not running. The "1
  // removed." below is therefore "gone.mp4" alone.
  Core->History()[0]->Filename = "not-yet-written.mp4";
  Core->RemoveMissing();
  EXPECT_EQ(View.Messages, std::vector<std::string>({"1 removed."}));
  EXPECT_EQ(Addresses(Core->History()),
            std::vector<std::string>({"https://example.com/job", "https://example.com/old"}));
  // Older records stay free to remove.
  ShowAndSelect(1);
  Core->DeleteFromList();
  EXPECT_EQ(Addresses(Core->History()), std::vector<std::string>({"https://example.com/job"}));

  FinishJob();
  ShowAndSelect(0);
  // The same call did nothing at the start of the test; with the worker finished it goes through.
  Core->DeleteFromList();
  EXPECT_TRUE(Core->History().empty());
}

TEST_F(RunningJob, FinishedJobsFileCanBeDeletedAndMoved) {
  FinishJob();
  ShowAndSelect(0);
  Core->MoveSelectedToFolder(0);
  EXPECT_TRUE(Platform::FileExists(Dst + "job.mp4.part"));
  EXPECT_EQ(Core->History()[0]->Folder, Dst);
  // Nothing is selected again after the move: the selection stays on the record, so the delete
  // finds the file in its new folder.
  Core->DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(Dst + "job.mp4.part"));
  EXPECT_EQ(Addresses(Core->History()),
            std::vector<std::string>({"https://example.com/gone", "https://example.com/old"}));
}
