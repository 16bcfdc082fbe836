// The download queue against the scripted stand-in tool: what is queued and where its
// record goes, one tool at a time in order, Cancel and Cancel all, removals, a restart
// with Queued records, the label, the launcher entry and the word to the desktop.

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "store/StoreFile.h"

namespace {

const std::string kDone = "line [download] 100% of 1.00MiB\n";
const std::string kHang = "pid\nline [download]  40.0% of 1.00MiB\nhang\n";

class QueueTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
  }
  // Runs the frame timer and the hand-overs until no job runs and none waits.
  void RunQueueOut() {
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded() && Core->Queue().Empty(); }));
  }
  // Until the record of `address` is the running job's.
  bool WaitUntilRunning(const std::string& address) {
    return View.PumpUntil([&] {
      Core->WorkerEnded();
      const TDLInfo* item = Core->Job().Current();
      return Core->Job().Running() && item && item->Address == address &&
             item->State == dlsDownloading;
    });
  }
  TDLInfo* Find(const std::string& address) {
    for (auto& item : Core->History())
      if (item->Address == address) return item.get();
    return nullptr;
  }
  std::vector<std::string> Addresses() {
    std::vector<std::string> all;
    for (auto& item : Core->History()) all.push_back(item->Address);
    return all;
  }
  static void Script(const StandIn::TStandInRun& tool, const std::string& text) {
    WriteFile(tool.Temp().File("script.txt"), text);
  }
};

TEST_F(QueueTest, APastedListStartsTheFirstAndRunsTheRestInOrderOneToolAtATime) {
  StandIn::TStandInRun tool(kHang);
  // Entry 7 of an older history is the second address: it moves up, the rest keep order.
  Older("https://a.example/old1");
  Older("https://a.example/2");
  Older("https://a.example/old2");
  View.Format = "18";
  View.Address = "https://a.example/1\r\nhttps://a.example/2 https://a.example/3\n"
                 "https://a.example/1\n";
  Core->StartJob(TJobKind::Media);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"https://a.example/3", "https://a.example/2",
                                                   "https://a.example/1", "https://a.example/old1",
                                                   "https://a.example/old2"}));
  EXPECT_EQ(At(0).State, dlsQueued);
  EXPECT_EQ(At(1).State, dlsQueued);
  EXPECT_EQ(At(1).Folder, Profile());  // the folder chosen now, as a restart would take it
  EXPECT_EQ(At(2).State, dlsDownloading);
  EXPECT_EQ(At(2).Format, "18");
  EXPECT_EQ(Core->Queue().Size(), 2u);
  EXPECT_EQ(View.LauncherQueued, 2);
  EXPECT_TRUE(View.Output.size() >= 11 &&
              View.Output.compare(View.Output.size() - 11, 11, " (2 queued)") == 0)
      << View.Output;
  // What is stored is the queue: a crash now loses none of it.
  {
    THistory stored;
    std::vector<std::string> folders;
    TOptions options;
    ::LoadStore(StoreFolder(), stored, folders, options);
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0]->State, dlsQueued);
    EXPECT_EQ(stored[1]->State, dlsQueued);
  }

  // One tool at a time, in the order pasted, each after the one before has ended.
  for (int job = 0; job < 3; ++job) {
    const std::string address = "https://a.example/" + std::to_string(job + 1);
    ASSERT_TRUE(WaitUntilRunning(address)) << address;
    ASSERT_TRUE(View.PumpUntil([&] { return tool.Pids().size() == std::size_t(job + 1); }));
    for (std::size_t i = 0; i + 1 < tool.Pids().size(); ++i)
      EXPECT_FALSE(ProcessAlive(tool.Pids()[i]));
    ASSERT_TRUE(View.PumpUntil([&] { return Core->Job().Current()->Progress == 40; }));
    EXPECT_TRUE(View.LauncherRunning);
    EXPECT_DOUBLE_EQ(View.LauncherFraction, 0.4);
    EXPECT_EQ(View.LauncherQueued, 2 - job);
    if (job == 2) Script(tool, kDone);
    Core->Cancel();  // only the running job
  }
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/1")->State, dlsStopped);
  EXPECT_EQ(Find("https://a.example/2")->State, dlsStopped);
  EXPECT_EQ(Find("https://a.example/3")->State, dlsStopped);
  EXPECT_LT(Find("https://a.example/1")->Started, Find("https://a.example/2")->Started);
  EXPECT_LT(Find("https://a.example/2")->Started, Find("https://a.example/3")->Started);
  EXPECT_EQ(tool.Pids().size(), 3u);
  EXPECT_FALSE(View.LauncherRunning);
  EXPECT_EQ(View.LauncherQueued, 0);
  EXPECT_EQ(View.Output.find("queued"), std::string::npos);
}

// Queued rows show their place in the queue, and the cap on the list's rows hides
// neither the running job nor a queued one; the places follow the queue as it runs.
TEST_F(QueueTest, QueuedRowsShowTheirPlaceAndTheCapHidesNothingThatRunsOrWaits) {
  StandIn::TStandInRun tool(kHang);
  for (int i = 0; i < 4; ++i) Older("https://a.example/old" + std::to_string(i));
  Core->Settings().LimitHistory = true;
  Core->Settings().LimitHistoryCount = 3;
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3 "
                 "https://a.example/4 https://a.example/5";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(WaitUntilRunning("https://a.example/1"));
  Core->RefreshHistory();
  auto statuses = [&] {
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < Core->Rows().size(); ++row)
      shown.push_back(Core->CellText(int(row), hcTitle) + " " +
                      Core->CellText(int(row), hcStatus));
    return shown;
  };
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "https://a.example/5 Queued 4", "https://a.example/4 Queued 3",
                            "https://a.example/3 Queued 2", "https://a.example/2 Queued 1",
                            "https://a.example/1 Downloading"}));
  Core->Cancel();
  ASSERT_TRUE(WaitUntilRunning("https://a.example/2"));
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "https://a.example/5 Queued 3", "https://a.example/4 Queued 2",
                            "https://a.example/3 Queued 1", "https://a.example/2 Downloading"}));
  EXPECT_EQ(Core->ShownOfTotal(), "4 of 9");
  Core->CancelAll();
  RunQueueOut();
  Core->RefreshHistory();
  EXPECT_EQ(Core->Rows().size(), 3u);  // the cap again, with nothing running or waiting
  EXPECT_EQ(Core->ShownOfTotal(), "3 of 9");
}

// The count beside the filter says the cap hides records; where every record runs or
// waits, all are shown and it says nothing.
TEST_F(QueueTest, TheShownCountStaysAwayWhileNothingIsHidden) {
  StandIn::TStandInRun tool(kHang);
  Core->Settings().LimitHistory = true;
  Core->Settings().LimitHistoryCount = 2;
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(WaitUntilRunning("https://a.example/1"));
  Core->RefreshHistory();
  EXPECT_EQ(Core->Rows().size(), 3u);
  EXPECT_EQ(Core->ShownOfTotal(), "");
  Core->Cancel();  // the stopped record is the one the cap hides now
  ASSERT_TRUE(WaitUntilRunning("https://a.example/2"));
  EXPECT_EQ(Core->ShownOfTotal(), "2 of 3");
  Core->CancelAll();
  RunQueueOut();
}

// Stop on a row: a queued job leaves the queue as Stopped, the running one stops as
// Cancel stops it and the next starts; a row that neither runs nor waits is left alone.
TEST_F(QueueTest, StopOnARowStopsThatRowsJobOnly) {
  StandIn::TStandInRun tool(kHang);
  Older("https://a.example/old");
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(WaitUntilRunning("https://a.example/1"));
  Core->RefreshHistory();
  View.Selected = 1;  // the second address, queued
  EXPECT_TRUE(Core->SelectedRunsOrWaits());
  Core->StopSelected();
  EXPECT_EQ(Find("https://a.example/2")->State, dlsStopped);
  EXPECT_EQ(Core->Queue().Size(), 1u);
  EXPECT_EQ(Core->CellText(0, hcStatus), "Queued 1");
  EXPECT_EQ(Find("https://a.example/1")->State, dlsDownloading);
  View.Selected = 3;  // a record of an earlier run
  EXPECT_FALSE(Core->SelectedRunsOrWaits());
  Core->StopSelected();
  EXPECT_EQ(Find("https://a.example/old")->State, dlsDownloaded);
  View.Selected = 2;  // the running one
  Core->StopSelected();
  EXPECT_EQ(Find("https://a.example/1")->State, dlsStopped);
  ASSERT_TRUE(WaitUntilRunning("https://a.example/3"));
  Core->CancelAll();
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/2")->Started, 0.0);  // the stopped queued job never ran
  EXPECT_GT(Find("https://a.example/3")->Started, 0.0);
}

// Move up / Move down trade a queued row's place with the next queued row above or below
// it (the list is newest first: up starts later); the selection goes with the row, and
// what is stored, and so what a restart runs, is the order as moved.
TEST_F(QueueTest, MovesChangeWhichStartsNextAndTheStoredOrderFollows) {
  StandIn::TStandInRun tool(kHang);
  Older("https://a.example/old");
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3 https://a.example/4";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(WaitUntilRunning("https://a.example/1"));
  Core->RefreshHistory();
  auto statuses = [&] {
    std::vector<std::string> shown;
    for (std::size_t row = 0; row < Core->Rows().size(); ++row)
      shown.push_back(Core->CellText(int(row), hcTitle).substr(18) + " " +
                      Core->CellText(int(row), hcStatus));
    return shown;
  };
  auto select = [&](int row) {
    View.Selected = row;
    Core->SelectionChanged();
  };
  // Neither the running row nor one of an earlier run moves.
  for (int row : {3, 4}) {
    select(row);
    EXPECT_FALSE(Core->CanMoveSelected(true));
    EXPECT_FALSE(Core->CanMoveSelected(false));
    Core->MoveSelected(true);
  }
  select(2);  // 2, the next to start
  EXPECT_TRUE(Core->CanMoveSelected(true));
  EXPECT_FALSE(Core->CanMoveSelected(false));
  Core->MoveSelected(false);  // already the next: nothing changes
  Core->MoveSelected(true);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"4 Queued 3", "2 Queued 2", "3 Queued 1",
                                                  "1 Downloading", "old Downloaded"}));
  EXPECT_EQ(View.Selected, 1);
  Core->MoveSelected(true);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"2 Queued 3", "4 Queued 2", "3 Queued 1",
                                                  "1 Downloading", "old Downloaded"}));
  EXPECT_EQ(View.Selected, 0);
  EXPECT_FALSE(Core->CanMoveSelected(true));
  select(1);  // 4 goes down to start next
  Core->MoveSelected(false);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"2 Queued 3", "3 Queued 2", "4 Queued 1",
                                                  "1 Downloading", "old Downloaded"}));
  EXPECT_EQ(View.Selected, 2);
  {
    THistory stored;
    std::vector<std::string> folders;
    TOptions options;
    ASSERT_TRUE(::LoadStore(StoreFolder(), stored, folders, options).Exists);
    std::vector<std::string> order;
    for (const TDLInfo* item : TJobQueue::StoredQueued(stored)) order.push_back(item->Address);
    EXPECT_EQ(order, (std::vector<std::string>{"https://a.example/4", "https://a.example/3",
                                               "https://a.example/2"}));
  }
  // The next to start is the one moved there.
  Core->Cancel();
  ASSERT_TRUE(WaitUntilRunning("https://a.example/4"));

  // A restart runs the queue in the stored order.
  Core.reset();
  Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
  Core->Startup();
  ASSERT_TRUE(WaitUntilRunning("https://a.example/3"));
  EXPECT_EQ(Core->Queue().Place(Find("https://a.example/2")), 1);
  Core->CancelAll();
  RunQueueOut();
}

TEST_F(QueueTest, WhatRunsOrWaitsIsNotQueuedAgainAndAKeptRecordGetsItsStateBack) {
  StandIn::TStandInRun tool(kHang);
  TDLInfo& done = Older("https://a.example/done");
  done.Filename = "done.mp4";
  View.Address = "https://a.example/1";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(Core->Job().Running());
  // The running address, and twice the same waiting one: one job each.
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/2";
  Core->StartJob(TJobKind::Media);
  EXPECT_EQ(Core->Queue().Size(), 1u);
  EXPECT_EQ(Core->History().size(), 3u);
  // A format listing of a finished download: Queued while it waits, then Downloaded again,
  // with its folder and file name untouched.
  View.Address = "https://a.example/done";
  View.FolderIdx = 0;
  Core->StartJob(TJobKind::Formats);
  EXPECT_EQ(Core->Queue().Size(), 2u);
  EXPECT_EQ(At(0).Address, "https://a.example/done");
  EXPECT_EQ(At(0).State, dlsQueued);
  EXPECT_EQ(At(0).Folder, "/old/");
  Core->Cancel();
  ASSERT_TRUE(WaitUntilRunning("https://a.example/2"));
  Script(tool, "");
  Core->Cancel();
  ASSERT_TRUE(View.PumpUntil([&] {
    Core->WorkerEnded();
    return Core->Job().Current() == &done && !Core->Job().Running();
  }));
  RunQueueOut();
  EXPECT_EQ(done.State, dlsDownloaded);
  EXPECT_EQ(done.Filename, "done.mp4");
  EXPECT_EQ(done.Folder, "/old/");
  EXPECT_EQ(tool.Args(), (std::vector<std::string>{"-F", "--", "https://a.example/done"}));
}

TEST_F(QueueTest, CancelAllStopsTheRunningJobAndLetsTheQueueGo) {
  StandIn::TStandInRun tool(kHang);
  TDLInfo& failed = Older("https://a.example/failed");
  failed.State = dlsFailed;
  View.Address = "https://a.example/1 https://a.example/2";
  Core->StartJob(TJobKind::Media);
  View.Address = "https://a.example/failed";
  Core->StartJob(TJobKind::Subtitles);  // keeps the record: it gets Failed back
  ASSERT_EQ(Core->Queue().Size(), 2u);
  Core->CancelAll();
  EXPECT_TRUE(Core->Queue().Empty());
  EXPECT_EQ(View.Output, "All downloads stopped");
  EXPECT_FALSE(View.ProgressShown);
  EXPECT_EQ(Find("https://a.example/2")->State, dlsStopped);
  EXPECT_EQ(failed.State, dlsFailed);
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/1")->State, dlsStopped);
  EXPECT_LE(tool.Pids().size(), 1u);  // nothing else started
  EXPECT_EQ(View.Output.find("queued"), std::string::npos);
  THistory stored;
  std::vector<std::string> folders;
  TOptions options;
  ::LoadStore(StoreFolder(), stored, folders, options);
  for (const auto& item : stored) EXPECT_NE(item->State, dlsQueued) << item->Address;
  // Nothing runs or waits: Cancel all does nothing.
  Core->CancelAll();
  EXPECT_EQ(Find("https://a.example/2")->State, dlsStopped);
}

TEST_F(QueueTest, DeleteFromListTakesAQueuedJobOutAndRemoveMissingKeepsTheQueue) {
  StandIn::TStandInRun tool(kHang);
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3";
  Core->StartJob(TJobKind::Media);
  // A queued record that names a file from an earlier run, which is gone.
  Find("https://a.example/2")->Filename = "gone.mp4";
  Core->RefreshHistory();
  Core->RemoveMissing();
  EXPECT_EQ(Core->Queue().Size(), 2u);
  EXPECT_NE(Find("https://a.example/2"), nullptr);

  View.Selected = 0;  // the newest: address 3
  ASSERT_EQ(At(0).Address, "https://a.example/3");
  Core->DeleteFromList();
  EXPECT_EQ(Find("https://a.example/3"), nullptr);
  EXPECT_EQ(Core->Queue().Size(), 1u);
  EXPECT_NE(View.Output.find(" (1 queued)"), std::string::npos) << View.Output;
  Core->Cancel();
  ASSERT_TRUE(WaitUntilRunning("https://a.example/2"));
  Core->Cancel();
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/2")->State, dlsStopped);
  EXPECT_EQ(Find("https://a.example/1")->State, dlsStopped);
}

TEST_F(QueueTest, ARestartRunsTheStoredQueueOldestFirstAndNotARecordThatWasRunning) {
  StandIn::TStandInRun tool(kDone);
  {
    THistory history;
    auto add = [&](const std::string& address, TDLState state) {
      auto item = std::make_unique<TDLInfo>();
      item->Address = address;
      item->Folder = Profile();
      item->Format = "best";
      item->State = state;
      history.push_back(std::move(item));
    };
    add("https://a.example/newer", dlsQueued);
    add("https://a.example/running", dlsDownloading);
    add("https://a.example/older", dlsQueued);
    SeedStandInStore(history);
  }
  {
    // A Morva that may not write the store leaves the queue to the one that holds it.
    TFakeView view;
    TMainCore other(view, StoreFolder(), Profile());
    other.SetStoreNotHeld("held elsewhere");
    other.Startup();
    EXPECT_FALSE(other.Job().HasWorker());
    EXPECT_TRUE(other.Queue().Empty());
  }
  Core->Startup();
  ASSERT_TRUE(Core->Job().HasWorker());
  EXPECT_EQ(Core->Job().Current()->Address, "https://a.example/older");
  EXPECT_EQ(Core->Queue().Size(), 1u);
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/older")->State, dlsDownloaded);
  EXPECT_EQ(Find("https://a.example/newer")->State, dlsDownloaded);
  EXPECT_EQ(Find("https://a.example/running")->State, dlsStopped);
  EXPECT_LT(Find("https://a.example/older")->Started, Find("https://a.example/newer")->Started);
}

// Each job the store left queued runs as it was asked: a subtitles job or a format listing
// of a finished download does not come back as a download of it, and gives the record its
// state back.
TEST_F(QueueTest, ARestartRunsEachStoredJobAsItWasAskedAndKeptRecordsGetTheirStateBack) {
  const std::string gate = Temp.Path() + TestPlatform::Native("/gate");
  const auto waitFor = [&](int job) {
    return "pid\nawait " + StandIn::Escape(gate + std::to_string(job)) + "\n" + kDone;
  };
  StandIn::TStandInRun tool(kHang);
  {
    THistory history;
    for (const char* address : {"https://a.example/subs", "https://a.example/formats"}) {
      auto item = std::make_unique<TDLInfo>();
      item->Address = address;
      item->Folder = "/old/";
      item->Format = "18";
      item->Filename = "video.mp4";
      item->State = dlsDownloaded;
      history.push_back(std::move(item));
    }
    SeedStandInStore(history);
  }
  Core->Startup();
  View.Address = "https://a.example/running";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return tool.Pids().size() == 1; }));
  const struct {
    const char* Address;
    TJobKind Kind;
  } kQueued[] = {{"https://a.example/subs", TJobKind::Subtitles},
                 {"https://a.example/formats", TJobKind::Formats},
                 {"https://a.example/media", TJobKind::Media},
                 {"https://a.example/list", TJobKind::Listing}};
  for (const auto& q : kQueued) {
    View.Address = q.Address;
    Core->StartJob(q.Kind);
  }
  ASSERT_EQ(Core->Queue().Size(), 4u);
  Script(tool, waitFor(0));
  Core.reset();  // Morva ends with the queue waiting

  {
    THistory stored;
    std::vector<std::string> folders;
    TOptions options;
    ::LoadStore(StoreFolder(), stored, folders, options);
    for (const auto& item : stored) {
      if (item->Address == "https://a.example/subs") {
        EXPECT_EQ(item->QueuedKind, TJobKind::Subtitles);
        EXPECT_EQ(item->KeptState, dlsDownloaded);
      } else if (item->Address == "https://a.example/list") {
        EXPECT_EQ(item->QueuedKind, TJobKind::Listing);
        EXPECT_EQ(item->KeptState, -1);  // a new record: nothing to give back
      }
    }
  }
  Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
  Core->Startup();
  const std::vector<std::vector<std::string>> expected = {
      {"--skip-download", "--all-subs", "--restrict-filenames", "-o",
       "/old/" + Core->Settings().OutputFormat, "--", "https://a.example/subs"},
      {"-F", "--", "https://a.example/formats"},
      {"-f best", "--restrict-filenames", "-o", Profile() + Core->Settings().OutputFormat, "--",
       "https://a.example/media"},
      {"--flat-playlist", "-J", "--", "https://a.example/list"}};
  for (std::size_t job = 0; job < expected.size(); ++job) {
    SCOPED_TRACE(kQueued[job].Address);
    ASSERT_TRUE(View.PumpUntil([&] {
      Core->WorkerEnded();
      return tool.Pids().size() == job + 2;
    }));
    ASSERT_NE(Core->Job().Current(), nullptr);
    EXPECT_EQ(Core->Job().Current()->Address, kQueued[job].Address);
    EXPECT_EQ(Core->Job().Current()->Kind, kQueued[job].Kind);
    EXPECT_EQ(tool.Args(), expected[job]);
    Script(tool, waitFor(int(job) + 1));
    WriteFile(gate + std::to_string(job), "");
  }
  RunQueueOut();
  for (const char* kept : {"https://a.example/subs", "https://a.example/formats"}) {
    const TDLInfo* item = Find(kept);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->State, dlsDownloaded) << kept;
    EXPECT_EQ(item->Filename, "video.mp4") << kept;
    EXPECT_EQ(item->Format, "18") << kept;
  }
  EXPECT_EQ(Find("https://a.example/media")->State, dlsDownloaded);
  EXPECT_EQ(Find("https://a.example/running")->State, dlsStopped);
  // Out of the queue, no record stores a job of its own.
  THistory stored;
  std::vector<std::string> folders;
  TOptions options;
  ::LoadStore(StoreFolder(), stored, folders, options);
  for (const auto& item : stored) {
    EXPECT_EQ(item->QueuedKind, TJobKind::Media) << item->Address;
    EXPECT_EQ(item->KeptState, -1) << item->Address;
  }
}

// A store written before the job's kind was kept: its Queued records come back as
// downloads, as they always did.
TEST_F(QueueTest, AQueuedRecordOfAnOlderStoreComesBackAsADownload) {
  StandIn::TStandInRun tool(kDone);
  {
    THistory history;
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://a.example/older";
    item->Folder = Profile();
    item->Format = "18";
    item->State = dlsQueued;
    item->QueuedKind = TJobKind::Formats;  // taken out of the text below
    item->KeptState = dlsDownloaded;
    history.push_back(std::move(item));
    SeedStandInStore(history);
  }
  const std::string path = StoreFolder() + kStoreFileName;
  std::string text = StandIn::ReadFile(path);
  for (const std::string name : {"jobkind", "keptstate"}) {
    const std::size_t open = text.find("<" + name);
    const std::size_t close = text.find("</" + name + ">");
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    text.erase(open, close + name.size() + 3 - open);
  }
  ASSERT_EQ(text.find("jobkind"), std::string::npos);
  WriteFile(path, text);
  Core->Startup();
  ASSERT_TRUE(Core->Job().HasWorker());
  EXPECT_EQ(Core->Job().Current()->Kind, TJobKind::Media);
  RunQueueOut();
  EXPECT_EQ(tool.Args().front(), "-f 18");
  EXPECT_EQ(Find("https://a.example/older")->State, dlsDownloaded);
}

TEST_F(QueueTest, TheDesktopHearsOfEachEndAndOfTheWholeRunOnlyWhenTheWindowIsNotActive) {
  StandIn::TStandInRun tool(kHang);
  View.Active = false;
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return View.ProgressPos == 410; }));
  Script(tool, "pid\nexit 1\n");
  Core->Cancel();
  // The second tool has read its script once it wrote its pid.
  ASSERT_TRUE(View.PumpUntil([&] {
    Core->WorkerEnded();
    return tool.Pids().size() == 2;
  }));
  Script(tool, "line [download] Destination: " + Profile() + "three.mp4\n" + kDone);
  RunQueueOut();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Stopped", "https://a.example/1"},
      {"Failed", "https://a.example/2"},
      {"3 downloads ended", "1 Downloaded, 1 Failed, 1 Stopped"},
  };
  EXPECT_EQ(View.Notifications, expected);

  // One job alone gets its own word; with the window active, none.
  View.Notifications.clear();
  View.Address = "https://a.example/4";
  Core->StartJob(TJobKind::Media);
  RunQueueOut();
  View.Active = true;
  View.Address = "https://a.example/5";
  Core->StartJob(TJobKind::Media);
  RunQueueOut();
  // The file name as the record holds it (how a path splits is the system's matter).
  const std::string name = Find("https://a.example/4")->Filename;
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(View.Notifications,
            (std::vector<std::pair<std::string, std::string>>{{"Downloaded", name}}));

  // A queue whose last job fails: that failure gets its own word before the summary.
  View.Notifications.clear();
  View.Active = false;
  Script(tool, kHang);
  View.Address = "https://a.example/6 https://a.example/7";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return View.ProgressPos == 410; }));
  Script(tool, "exit 1\n");
  Core->Cancel();
  RunQueueOut();
  EXPECT_EQ(View.Notifications, (std::vector<std::pair<std::string, std::string>>{
                                    {"Stopped", "https://a.example/6"},
                                    {"Failed", "https://a.example/7"},
                                    {"2 downloads ended", "1 Failed, 1 Stopped"}}));
}

TEST_F(QueueTest, AToolThatCannotBeStartedIsReportedOnceForTheWholeQueue) {
  Core->Settings().Executable = Temp.File("no-such-tool");
  View.Address = "https://a.example/1 https://a.example/2 https://a.example/3";
  Core->StartJob(TJobKind::Media);
  RunQueueOut();
  EXPECT_EQ(View.Messages,
            std::vector<std::string>{ExecutableNotFoundMessage(Temp.File("no-such-tool"))});
  for (const char* address : {"https://a.example/1", "https://a.example/2", "https://a.example/3"})
    EXPECT_EQ(Find(address)->State, dlsFailed) << address;
  // Asked again, the user hears it again.
  View.Address = "https://a.example/1";
  Core->StartJob(TJobKind::Media);
  RunQueueOut();
  EXPECT_EQ(View.Messages.size(), 2u);
}

TEST_F(QueueTest, AStoreReadInTheBackgroundRunsItsQueueOnceItIsAllThere) {
  StandIn::TStandInRun tool(kDone);
  {
    THistory history;
    for (int i = 0; i < 4000; ++i) {
      auto item = std::make_unique<TDLInfo>();
      item->Address = "https://a.example/" + std::to_string(4000 - i);
      item->Folder = Profile();
      item->Format = "best";
      // The oldest two were queued: they are read last.
      item->State = i >= 3998 ? dlsQueued : dlsDownloaded;
      history.push_back(std::move(item));
    }
    SeedStandInStore(history);
  }
  Core->SaveInBackground();
  Core->Startup();
  ASSERT_TRUE(Core->HistoryLoading());
  EXPECT_FALSE(Core->Job().HasWorker());
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->HistoryLoading(); }));
  ASSERT_TRUE(Core->Job().HasWorker());
  EXPECT_EQ(Core->Job().Current()->Address, "https://a.example/1");
  RunQueueOut();
  EXPECT_EQ(Find("https://a.example/1")->State, dlsDownloaded);
  EXPECT_EQ(Find("https://a.example/2")->State, dlsDownloaded);
  EXPECT_LT(Find("https://a.example/1")->Started, Find("https://a.example/2")->Started);
}

}  // namespace
