// The store off the GUI thread: saves handed to the writer, and a large store whose newest
// records are shown before the rest is read.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "store/StoreFile.h"

namespace {

class StoreBackgroundTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->SaveInBackground();
  }
  // A history of `count` records, newest first, stored before the start.
  void SeedStore(int count) {
    THistory history;
    for (int i = 0; i < count; ++i) {
      auto d = std::make_unique<TDLInfo>();
      d->Address = "https://example.org/watch?v=" + std::to_string(count - i);
      d->Folder = "/home/u/Videos/";
      d->Filename = "A clip of a long history, number " + std::to_string(count - i) + ".mp4";
      d->State = i == 0 ? dlsDownloading : dlsDownloaded;  // a run that was killed
      d->Progress = 100;
      d->Added = 45000 + count - i;
      history.push_back(std::move(d));
    }
    TOptions options;
    options.SetDefaults();
    options.OutputFormat = "%(id)s.%(ext)s";
    ::SaveStore(StoreFolder(), history, {"/media/a/", "/media/b/"}, options);
  }
  std::string StoreBytes() const { return StandIn::ReadFile(StoreFolder() + kStoreFileName); }
  // What the program does before the window exists.
  void ReadHeadAhead() { Core->UseHeadRead(std::make_unique<TStoreHeadRead>(StoreFolder())); }
};

TEST_F(StoreBackgroundTest, ALargeStoreShowsItsNewestRowsAtOnceAndSavesNothingUntilAllIsRead) {
  SeedStore(4000);
  const std::string stored = StoreBytes();
  int completions = 0;
  Core->OnHistoryComplete = [&] { ++completions; };
  Core->Startup();

  // The newest records and the settings are there; the folders and the rest are not yet.
  ASSERT_TRUE(Core->HistoryLoading());
  ASSERT_GE(Core->History().size(), 50u);
  EXPECT_LT(Core->History().size(), 4000u);
  EXPECT_EQ(Core->History()[0]->Address, "https://example.org/watch?v=4000");
  EXPECT_EQ(Core->History()[0]->State, dlsStopped);
  EXPECT_EQ(Core->History()[1]->Address, "https://example.org/watch?v=3999");
  EXPECT_EQ(Core->Rows().size(), 50u);
  EXPECT_EQ(Core->CellText(0, hcTitle), "A clip of a long history, number 4000.mp4");
  EXPECT_EQ(Core->Settings().OutputFormat, "%(id)s.%(ext)s");
  EXPECT_FALSE(Core->SaveStore());
  Core->WaitForSaves();
  EXPECT_EQ(StoreBytes(), stored);

  ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(Core->History().size(), 4000u);
  EXPECT_EQ(Core->History()[0]->State, dlsStopped);
  EXPECT_EQ(Core->History()[3999]->Address, "https://example.org/watch?v=1");
  EXPECT_EQ(Core->Folders(), (std::vector<std::string>{"/media/a/", "/media/b/"}));
  EXPECT_EQ(View.FolderItems.size(), 3u);
  EXPECT_EQ(Core->Rows().size(), 50u);
  EXPECT_TRUE(View.Errors.empty());

  // Now saves go through, and a record changed after the save is not in the file.
  Core->History()[0]->State = dlsDownloaded;
  ASSERT_TRUE(Core->SaveStore());
  Core->History()[0]->Filename = "changed after the save.mp4";
  Core->WaitForSaves();
  THistory back;
  std::vector<std::string> folders;
  TOptions options;
  ::LoadStore(StoreFolder(), back, folders, options);
  ASSERT_EQ(back.size(), 4000u);
  EXPECT_EQ(back[0]->State, dlsDownloaded);
  EXPECT_EQ(back[0]->Filename, "A clip of a long history, number 4000.mp4");
}

TEST_F(StoreBackgroundTest, AHeadReadAheadServesTheStartAndTheRestIsReadOnceTheRowsAreShown) {
  SeedStore(4000);
  const std::string stored = StoreBytes();
  ReadHeadAhead();
  int completions = 0;
  Core->OnHistoryComplete = [&] { ++completions; };
  ASSERT_TRUE(Core->QuickStart());
  Core->Startup();

  // The same newest rows and settings as a head read by the start itself.
  ASSERT_TRUE(Core->HistoryLoading());
  EXPECT_LT(Core->History().size(), 4000u);
  EXPECT_EQ(Core->History()[0]->Address, "https://example.org/watch?v=4000");
  EXPECT_EQ(Core->History()[0]->State, dlsStopped);
  EXPECT_EQ(Core->History()[1]->Address, "https://example.org/watch?v=3999");
  EXPECT_EQ(Core->Rows().size(), 50u);
  EXPECT_EQ(Core->Settings().OutputFormat, "%(id)s.%(ext)s");

  // The rest waits for the rows to be shown; meanwhile nothing is saved.
  EXPECT_FALSE(View.PumpUntil([&] { return !Core->HistoryLoading(); },
                              std::chrono::milliseconds(300)));
  EXPECT_FALSE(Core->SaveStore());
  Core->FirstRowsShown();
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Core->History().size(), 4000u);
  EXPECT_EQ(Core->Folders().size(), 2u);
  Core->WaitForSaves();
  EXPECT_EQ(StoreBytes(), stored);
  EXPECT_TRUE(View.Errors.empty());
}

TEST_F(StoreBackgroundTest, ClosingBeforeTheRowsAreShownEndsTheWaitingReadAndSavesNothing) {
  SeedStore(4000);
  const std::string stored = StoreBytes();
  ReadHeadAhead();
  Core->Startup();
  ASSERT_TRUE(Core->HistoryLoading());
  Core.reset();
  EXPECT_EQ(StoreBytes(), stored);
  View.Pump();
  EXPECT_TRUE(View.Errors.empty());
}

// What the head read ahead finds decides whether the start holds the window: only a
// large store without a usable head is read at once, after the first paint.
TEST_F(StoreBackgroundTest, AHeadReadAheadTellsWhetherTheStartIsQuick) {
  const struct {
    const char* Name;
    int Records;            // -1: no store
    std::size_t HugeFirst;  // bytes of the newest record's file name
    TStoreHeadRead::TOutcome Outcome;
    bool Loading;  // after Startup
  } cases[] = {
      {"no store", -1, 0, TStoreHeadRead::hrSmall, false},
      {"small store", 20, 0, TStoreHeadRead::hrSmall, false},
      {"large store", 4000, 0, TStoreHeadRead::hrHead, true},
      {"large store, huge newest record", 20, 1u << 20, TStoreHeadRead::hrLarge, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Core.reset();
    std::filesystem::remove_all(StoreFolder());
    if (c.Records >= 0) SeedStore(c.Records);
    if (c.HugeFirst) {
      THistory history;
      std::vector<std::string> folders;
      TOptions options;
      ::LoadStore(StoreFolder(), history, folders, options);
      history[0]->Filename = std::string(c.HugeFirst, 'h') + ".mp4";
      ::SaveStore(StoreFolder(), history, folders, options);
    }
    TStoreHeadRead ahead(StoreFolder());
    EXPECT_EQ(ahead.Outcome(), c.Outcome);

    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
    Core->SaveInBackground();
    ReadHeadAhead();
    EXPECT_EQ(Core->QuickStart(), c.Outcome != TStoreHeadRead::hrLarge);
    Core->Startup();
    EXPECT_EQ(Core->HistoryLoading(), c.Loading);
    Core->FirstRowsShown();
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
    EXPECT_EQ(Core->History().size(), std::size_t(std::max(c.Records, 0)));
    if (c.HugeFirst) {
      EXPECT_EQ(Core->History()[0]->Filename.size(), c.HugeFirst + 4);
    }
    EXPECT_TRUE(View.Errors.empty());
  }
}

TEST_F(StoreBackgroundTest, ASmallStoreIsReadAtOnce) {
  SeedStore(20);
  Core->Startup();
  EXPECT_FALSE(Core->HistoryLoading());
  EXPECT_EQ(Core->History().size(), 20u);
  EXPECT_EQ(Core->Folders().size(), 2u);
}

TEST_F(StoreBackgroundTest, AFailedBackgroundWriteIsShownOnce) {
  Core->Startup();
  Current();
  // A folder where the file should be: no save can replace it.
  std::filesystem::create_directories(StoreFolder() + kStoreFileName);
  ASSERT_TRUE(Core->SaveStore());  // handed over
  ASSERT_TRUE(View.PumpUntil([&] { return !View.Errors.empty(); }));
  EXPECT_NE(View.Errors[0].find(kStoreFileName), std::string::npos) << View.Errors[0];
  Core->SaveStore();
  Core->WaitForSaves();
  EXPECT_EQ(View.Errors.size(), 1u);

  std::filesystem::remove(StoreFolder() + kStoreFileName);
  Core->SaveStore();
  Core->WaitForSaves();
  EXPECT_TRUE(std::filesystem::is_regular_file(StoreFolder() + kStoreFileName));
  EXPECT_EQ(View.Errors.size(), 1u);
}

TEST_F(StoreBackgroundTest, ShutdownDuringAWriteLosesNothing) {
  SeedStore(20000);
  Core->Startup();
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
  Core->History()[0]->Filename = "the last change.mp4";
  Core->History().pop_back();
  ASSERT_TRUE(Core->SaveStore());
  Core.reset();  // the window closes while the writer is at work
  THistory back;
  std::vector<std::string> folders;
  TOptions options;
  ::LoadStore(StoreFolder(), back, folders, options);
  ASSERT_EQ(back.size(), 19999u);
  EXPECT_EQ(back[0]->Filename, "the last change.mp4");
  // Nothing the writer reports reaches the core that is gone.
  View.Pump();
  EXPECT_TRUE(View.Errors.empty());
}

// After a background read the writer starts from copies of what was read, and a job's
// saves compare only the records the job changed: every change of a job is still
// written, byte for byte as a save of the whole state. A restarted old record, a
// playlist's new entries, an entry met again without a playlist, and jobs queued while
// one runs and then cancelled together.
TEST_F(StoreBackgroundTest, JobSavesAfterABackgroundReadWriteEveryChangeTheJobMade) {
  SeedStore(20000);
  Core->Startup();
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
  Core->Settings().Executable = MORVA_STANDIN;
  const std::string other = Temp.Path() + TestPlatform::Native("/whole/");
  const auto expectWhole = [&](const char* step) {
    Core->WaitForSaves();
    ::SaveStore(other, Core->History(), Core->Folders(), Core->Settings());
    EXPECT_TRUE(StoreBytes() == StandIn::ReadFile(other + kStoreFileName)) << step;
  };
  const auto run = [&](const std::string& address, const std::string& script) {
    StandIn::TStandInRun tool(script);
    View.Address = address;
    Core->StartJob(TJobKind::Media);
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  };
  const std::string home = StandIn::Escape(Profile());

  run("https://example.org/watch?v=7000",
      "line [youtube] 7000: Downloading webpage\n"
      "line [download] Destination: " + home + "seven.mp4\n"
      "line [download] 100% of 1.00MiB\n");
  ASSERT_EQ(At(0).Filename, "seven.mp4");
  expectWhole("an old record restarted");

  run("https://example.org/playlist?list=p",
      "line [download] Downloading playlist: P\n"
      "line [youtube] e1: Downloading webpage\n"
      "line [download] Destination: " + home + "e1.mp4\n"
      "line [download] 100% of 1.00MiB\n"
      "line [youtube] e2: Downloading webpage\n"
      "line [download] Destination: " + home + "e2.mp4\n"
      "line [download]  40.0% of 1.00MiB\n");
  ASSERT_EQ(At(0).ID, "e2");
  expectWhole("a playlist's entries");

  // An older record of the same address and another identifier: the output moves onto it.
  Older("https://example.org/watch?v=same", "later");
  Core->SaveStore();
  run("https://example.org/watch?v=same",
      "line [youtube] first: Downloading webpage\n"
      "line [youtube] later: Downloading webpage\n"
      "line [download] Destination: " + home + "later.mp4\n");
  expectWhole("an entry met again");

  {
    StandIn::TStandInRun tool("line [download] Destination: " + home +
                              "nine.mp4\nline [download]  10.0% of 1.00MiB\nhang\n");
    View.Address = "https://example.org/watch?v=9000";
    Core->StartJob(TJobKind::Media);
    ASSERT_TRUE(View.PumpUntil([&] { return At(0).Filename == "nine.mp4"; }));
    expectWhole("a job's change while it runs");
    View.Address = "https://example.org/watch?v=8000 https://example.org/watch?v=new";
    Core->StartJob(TJobKind::Media);
    ASSERT_EQ(Core->Queue().Size(), 2u);
    expectWhole("jobs queued while one runs");
    Core->CancelAll();
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  }
  expectWhole("everything cancelled");
  EXPECT_TRUE(View.Errors.empty());
}

}  // namespace
