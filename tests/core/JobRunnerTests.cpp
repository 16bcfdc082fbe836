// Job control on its own, without the core around it: TJobRunner over a fake window, a
// history and settings of the test's own, and the one callback that says records changed;
// the queue's order and places; the interpreter on a bare job.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeView.h"
#include "StandIn.h"
#include "core/JobQueue.h"
#include "core/JobRunner.h"
#include "core/OutputInterpreter.h"

namespace {

std::unique_ptr<TDLInfo> Record(const std::string& address, TDLState state = dlsDownloaded) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = "/old/";
  item->State = state;
  return item;
}

TEST(JobQueue, KeepsItsOrderAndSaysEachJobsPlace) {
  THistory history;
  for (const char* a : {"a", "b", "c", "d"}) history.push_back(Record(a));
  TJobQueue queue;
  for (auto& item : history) queue.Add({item.get(), {}, dlsNone, false});
  EXPECT_EQ(queue.Place(history[0].get()), 1);
  EXPECT_EQ(queue.Place(history[3].get()), 4);
  EXPECT_TRUE(queue.Forget(history[1].get()));
  EXPECT_FALSE(queue.Forget(history[1].get()));
  EXPECT_EQ(queue.Place(history[1].get()), 0);
  EXPECT_EQ(queue.Place(history[2].get()), 2);
  TQueuedJob oldest;
  ASSERT_TRUE(queue.TakeOldest(oldest));
  EXPECT_EQ(oldest.Record, history[0].get());
  EXPECT_EQ(queue.Place(history[3].get()), 2);
  EXPECT_EQ(queue.TakeAll().size(), 2u);
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.TakeOldest(oldest));
}

TEST(JobQueue, SwapTradesPlacesWithTheNeighbourAndStopsAtTheEnds) {
  THistory history;
  for (const char* a : {"a", "b", "c"}) history.push_back(Record(a));
  TJobQueue queue;
  for (auto& item : history) queue.Add({item.get(), {}, dlsNone, false});
  const TDLInfo* a = history[0].get();
  const TDLInfo* b = history[1].get();
  const TDLInfo* c = history[2].get();
  EXPECT_EQ(queue.Swap(a, false), nullptr);  // the oldest has none before it
  EXPECT_EQ(queue.Swap(c, true), nullptr);   // the newest none after it
  EXPECT_EQ(queue.Swap(a, true), b);
  EXPECT_EQ(queue.Place(a), 2);
  EXPECT_EQ(queue.Place(b), 1);
  EXPECT_EQ(queue.Swap(c, false), a);
  EXPECT_EQ(queue.Place(c), 2);
  EXPECT_EQ(queue.Place(a), 3);
  const TDLInfo outside;
  EXPECT_EQ(queue.Swap(&outside, true), nullptr);
  TQueuedJob oldest;
  ASSERT_TRUE(queue.TakeOldest(oldest));
  EXPECT_EQ(oldest.Record, b);
}

TEST(JobQueue, StoredQueuedRecordsComeBackOldestFirst) {
  THistory history;  // newest first
  history.push_back(Record("new", dlsQueued));
  history.push_back(Record("done"));
  history.push_back(Record("old", dlsQueued));
  const std::vector<TDLInfo*> queued = TJobQueue::StoredQueued(history);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0]->Address, "old");
  EXPECT_EQ(queued[1]->Address, "new");
}

// The interpreter changes only the job's current record and says what changed; the
// bar, the log and new entries are its caller's.
TEST(OutputInterpreter, ChangesTheCurrentRecordAndReportsWhatChanged) {
  THistory history;
  history.push_back(Record("https://a.example/v", dlsDownloading));
  TDLInfo& item = *history.front();
  item.Folder = "/dl/";
  TJob job;
  job.Begin(1.0, {TJobKind::Media, "best", "/dl/"});
  job.AddRecord(item, false);
  const TOutputInterpreter interpreter;
  TLineEffect effect = interpreter.Interpret(job, "[download] Destination: /dl/v.mp4");
  EXPECT_TRUE(effect.Changed);
  EXPECT_TRUE(effect.Named);
  EXPECT_FALSE(effect.Progress);
  EXPECT_EQ(item.Filename, "v.mp4");
  effect = interpreter.Interpret(job, "[download]  45.3% of 10.00MiB");
  EXPECT_FALSE(effect.Changed);
  EXPECT_TRUE(effect.Progress);
  EXPECT_DOUBLE_EQ(item.Progress, 45.3);
  EXPECT_EQ(BarPosition(item.Progress), 464);
  effect = interpreter.Interpret(job, "[youtube] abc: Downloading webpage");
  EXPECT_EQ(item.ID, "abc");
  effect = interpreter.Interpret(job, "[youtube] other: Downloading webpage");
  EXPECT_EQ(effect.NextID, "other");  // the caller decides what a new identifier means
  EXPECT_EQ(item.ID, "abc");
  effect = interpreter.Interpret(job, "[Merger] Merging formats into \"/dl/v.mkv\"");
  EXPECT_EQ(item.Filename, "v.mkv");
  EXPECT_EQ(item.State, dlsDownloaded);
}

class JobRunnerTest : public ::testing::Test {
 protected:
  JobRunnerTest() {
    Settings.SetDefaults();
    Settings.Executable = MORVA_STANDIN;
  }
  // The callback: what each report of changed records named.
  bool RecordsChanged(const std::vector<const TDLInfo*>& named) {
    Reports.push_back(named);
    return true;
  }
  bool Named(const TDLInfo* item) const {
    for (const auto& report : Reports)
      for (const TDLInfo* n : report)
        if (n == item) return true;
    return false;
  }
  void RunOut() {
    ASSERT_TRUE(View.PumpUntil([&] { return !Runner.WorkerEnded() && Runner.Queue().Empty(); }));
  }
  void TearDown() override { EXPECT_TRUE(History.IndexIsTrue()) << "the history's index is stale"; }

  TFakeView View;
  THistory History;
  TOptions Settings;
  TFileRules Rules;
  TOutputLog Output;
  std::vector<std::vector<const TDLInfo*>> Reports;
  TJobRunner Runner{View,  History, Settings, Rules, Output,
                    [this](const std::vector<const TDLInfo*>& named) {
                      return RecordsChanged(named);
                    }};
};

// The runner takes the request it is given and never reads the entry row; what it
// changes it reports through the one callback, naming the records.
TEST_F(JobRunnerTest, RunsWhatItIsAskedAndReportsTheRecordsItChanged) {
  StandIn::TStandInRun tool("line [download] 100% of 1.00MiB\n");
  History.push_back(Record("https://a.example/known"));
  TDLInfo* known = History.back().get();
  View.Format = "not this";
  View.FolderIdx = 3;
  Runner.StartOrQueue({"https://a.example/new", "https://a.example/known"},
                      {TJobKind::Media, "18", "/dl/"});
  ASSERT_EQ(History.size(), 2u);
  EXPECT_EQ(History[0].get(), known);  // the last one queued on top
  EXPECT_EQ(known->State, dlsQueued);
  EXPECT_EQ(Runner.Queue().Place(known), 1);
  EXPECT_EQ(History[1]->State, dlsDownloading);
  EXPECT_FALSE(Reports.empty());
  EXPECT_TRUE(Named(known));
  RunOut();
  for (const auto& item : History) {
    SCOPED_TRACE(item->Address);
    EXPECT_EQ(item->Format, "18");
    EXPECT_EQ(item->Folder, "/dl/");
    EXPECT_EQ(item->State, dlsDownloaded);
  }
  EXPECT_EQ(tool.Args().front(), "-f 18");
  EXPECT_EQ(Runner.Active(), nullptr);
}

// Cancel all lets the queue go and stops the running job; a second start of what runs
// or waits is not queued again.
TEST_F(JobRunnerTest, CancelAllStopsTheRunningJobAndLetsTheQueueGo) {
  StandIn::TStandInRun tool("line [download]  40.0% of 1.00MiB\nhang\n");
  const TJobRequest request{TJobKind::Media, "best", "/dl/"};
  Runner.StartOrQueue({"https://a.example/1", "https://a.example/2", "https://a.example/3"},
                      request);
  Runner.StartOrQueue({"https://a.example/1", "https://a.example/3"}, request);
  EXPECT_EQ(Runner.Queue().Size(), 2u);
  ASSERT_TRUE(View.PumpUntil([&] { return Runner.Job().Running() && History[2]->Progress == 40; }));
  EXPECT_EQ(Runner.Active(), History[2].get());
  EXPECT_TRUE(Runner.Protects(History[2].get()));
  EXPECT_FALSE(Runner.Protects(History[0].get()));
  const std::size_t reports = Reports.size();
  Runner.CancelAll();
  EXPECT_GT(Reports.size(), reports);
  EXPECT_TRUE(Runner.Queue().Empty());
  RunOut();
  for (const auto& item : History) EXPECT_EQ(item->State, dlsStopped) << item->Address;
}

}  // namespace
