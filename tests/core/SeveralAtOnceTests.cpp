// Downloads at once against the scripted stand-in tool: the slots fill with the oldest
// queued jobs, no record is shared, Stop, Cancel and Cancel all act on the right jobs, a
// restart fills every slot, a change of the setting takes effect while jobs run, and
// closing ends every tool.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "store/StoreFile.h"

namespace {

const std::string kDone = "line [download] 100% of 1.00MiB\n";
const std::string kHang = "pid\nline [download]  40.0% of 1.00MiB\nhang\n";

std::string Address(int n) {
  return "https://a.example/" + std::to_string(n);
}

class SeveralAtOnce : public CoreFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
  }
  TDLInfo* Find(int n) {
    for (auto& item : Core->History())
      if (item->Address == Address(n)) return item.get();
    return nullptr;
  }
  // The addresses whose records running jobs work on, sorted.
  std::vector<std::string> Running() {
    std::vector<std::string> running;
    for (const TDLInfo* item : Core->Jobs().ActiveRecords()) running.push_back(item->Address);
    std::sort(running.begin(), running.end());
    return running;
  }
  std::vector<std::string> Addresses(std::initializer_list<int> numbers) {
    std::vector<std::string> all;
    for (int n : numbers) all.push_back(Address(n));
    std::sort(all.begin(), all.end());
    return all;
  }
  // Until exactly these run, each with its tool started and its first progress read.
  bool WaitForRunning(const std::vector<std::string>& expected, std::size_t pids,
                      const StandIn::TStandInRun& tool) {
    return View.PumpUntil([&] {
      Core->WorkerEnded();
      if (Running() != expected || tool.Pids().size() != pids) return false;
      for (const TDLInfo* item : Core->Jobs().ActiveRecords())
        if (item->Progress != 40) return false;
      return true;
    });
  }
  void RunQueueOut() {
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded() && Core->Queue().Empty(); }));
  }
  void StartFive() {
    View.Address = Address(1) + " " + Address(2) + " " + Address(3) + " " + Address(4) + " " +
                   Address(5);
    Core->StartJob(TJobKind::Media);
  }
  // No record is any other job's, none that runs also waits, and every job's own record
  // is the one it works on.
  void ExpectNothingShared() {
    std::set<const TDLInfo*> seen;
    int jobs = 0;
    for (int slot = 0; slot < kMaxAtOnce; ++slot) {
      const TJob& job = Core->Jobs().Job(slot);
      if (!job.HasWorker() || job.Settled()) continue;
      ++jobs;
      const TDLInfo* item = job.Current();
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(seen.insert(item).second) << item->Address;
      EXPECT_FALSE(Core->Queue().Holds(item)) << item->Address;
      EXPECT_EQ(Core->Jobs().JobOf(item), &job);
    }
    EXPECT_EQ(jobs, Core->Jobs().RunningCount());
  }
};

INSTANTIATE_TEST_SUITE_P(OneAndThree, SeveralAtOnce, ::testing::Values(1, 3));

// The first N addresses start, in order; Stop on a running job gives its slot to the
// oldest queued one; Stop on a queued one lets it go unstarted; Cancel stops the newest
// running job; Cancel all ends every tool.
TEST_P(SeveralAtOnce, SlotsTakeTheOldestQueuedJobAndStopActsOnItsOwnRow) {
  const int n = GetParam();
  StandIn::TStandInRun tool(kHang);
  Core->Settings().DownloadsAtOnce = n;
  StartFive();
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Find(i)->State, i <= n ? dlsDownloading : dlsQueued);
    EXPECT_EQ(Core->Queue().Place(Find(i)), i <= n ? 0 : i - n);
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= n; ++i) expected.push_back(Address(i));
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(WaitForRunning(expected, std::size_t(n), tool));
  ExpectNothingShared();
  // One job alone says only what waits, as it always did.
  const std::string counts = n == 1 ? " (4 queued)" : " (3 running, 2 queued)";
  EXPECT_TRUE(View.Output.size() > counts.size() &&
              View.Output.compare(View.Output.size() - counts.size(), counts.size(), counts) == 0)
      << View.Output;
  EXPECT_EQ(Core->Jobs().Active(), Find(n));  // the newest
  EXPECT_EQ(View.LauncherQueued, 5 - n);

  // The oldest running job stops; the oldest queued one takes its slot.
  EXPECT_TRUE(Core->Jobs().Stop(Find(1)));
  EXPECT_EQ(Find(1)->State, dlsStopped);
  expected.erase(expected.begin());
  expected.push_back(Address(n + 1));
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(WaitForRunning(expected, std::size_t(n + 1), tool));
  ExpectNothingShared();

  // A queued one goes without its tool ever starting.
  EXPECT_TRUE(Core->Jobs().Stop(Find(5)));
  EXPECT_EQ(Find(5)->State, dlsStopped);
  EXPECT_FALSE(Core->Queue().Holds(Find(5)));

  // Cancel: the job the label shows, the one started last.
  ASSERT_EQ(Core->Jobs().Active(), Find(n + 1));
  Core->Cancel();
  EXPECT_EQ(Find(n + 1)->State, dlsStopped);
  for (int i = 2; i <= n; ++i) EXPECT_EQ(Find(i)->State, dlsDownloading) << i;

  Core->CancelAll();
  RunQueueOut();
  EXPECT_TRUE(StandIn::AllGoneWithin(tool.Pids(), std::chrono::seconds(5)));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Find(i)->State, dlsStopped) << i;
  EXPECT_EQ(Find(5)->Started, 0.0);
  // One tool per job started: the first N and the one that took the stopped job's slot.
  EXPECT_EQ(tool.Pids().size(), std::size_t(n + 1));
  EXPECT_FALSE(View.LauncherRunning);
}

// A restart runs the stored queue in every slot, oldest first; closing Morva ends every
// tool it runs.
TEST_P(SeveralAtOnce, ARestartFillsTheSlotsAndClosingEndsEveryTool) {
  const int n = GetParam();
  StandIn::TStandInRun tool(kHang);
  {
    THistory history;
    for (int i = 5; i >= 1; --i) {  // newest first: 1 is the oldest
      auto item = std::make_unique<TDLInfo>();
      item->Address = Address(i);
      item->Folder = Profile();
      item->Format = "best";
      item->State = dlsQueued;
      history.push_back(std::move(item));
    }
    SeedStandInStore(history, n);
  }
  Core->Startup();
  std::vector<std::string> expected;
  for (int i = 1; i <= n; ++i) expected.push_back(Address(i));
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(WaitForRunning(expected, std::size_t(n), tool));
  EXPECT_EQ(Core->Queue().Size(), std::size_t(5 - n));
  EXPECT_EQ(Core->Queue().Place(Find(n + 1)), 1);
  ExpectNothingShared();
  const std::vector<pid_t> pids = tool.Pids();
  Core.reset();
  EXPECT_TRUE(StandIn::AllGoneWithin(pids, std::chrono::seconds(5)));
}

class SeveralAtOnceThree : public SeveralAtOnce {};

// With several running, the label, the bar and Cancel follow the selected row's job, and
// the newest one when the selected row runs none.
TEST_F(SeveralAtOnceThree, TheLabelAndCancelFollowTheSelectedRunningJob) {
  StandIn::TStandInRun tool(kHang);
  Core->Settings().DownloadsAtOnce = 3;
  Older("https://a.example/old");
  View.Address = Address(1) + " " + Address(2) + " " + Address(3);
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(WaitForRunning(Addresses({1, 2, 3}), 3, tool));
  EXPECT_EQ(Core->Jobs().Active(), Find(3));
  Core->RefreshHistory();
  // Rows: 3, 2, 1, old. Each running row shows its own job's progress.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Core->RowProgress(row), 40) << row;
  EXPECT_EQ(Core->RowProgress(3), -1);
  View.Selected = 3;  // a record no job runs
  Core->Jobs().SelectionChanged();
  EXPECT_EQ(Core->Jobs().Active(), Find(3));
  View.Selected = 2;
  Core->Jobs().SelectionChanged();
  EXPECT_EQ(Core->Jobs().Active(), Find(1));
  EXPECT_EQ(View.ProgressPos, BarPosition(40));
  EXPECT_TRUE(View.ProgressShown);
  Core->Cancel();
  EXPECT_EQ(Find(1)->State, dlsStopped);
  EXPECT_EQ(Find(2)->State, dlsDownloading);
  EXPECT_EQ(Find(3)->State, dlsDownloading);
  EXPECT_EQ(View.Output.substr(0, 7), "Stopped");
  EXPECT_FALSE(View.ProgressShown);
  // Once that job has ended the label follows the newest running job again.
  ASSERT_TRUE(View.PumpUntil([&] {
    Core->WorkerEnded();
    return Core->Jobs().RunningCount() == 2;
  }));
  EXPECT_EQ(Core->Jobs().Active(), Find(3));
  EXPECT_TRUE(View.ProgressShown);
  Core->CancelAll();
  RunQueueOut();
}

// More slots start queued jobs at once; fewer let the running ones finish, and nothing
// new starts until fewer than that run.
TEST_F(SeveralAtOnceThree, ChangingTheSettingWhileJobsRun) {
  StandIn::TStandInRun tool(kHang);
  StartFive();
  ASSERT_TRUE(WaitForRunning(Addresses({1}), 1, tool));
  Core->Settings().DownloadsAtOnce = 3;
  Core->Jobs().AtOnceChanged();
  ASSERT_TRUE(WaitForRunning(Addresses({1, 2, 3}), 3, tool));
  Core->Settings().DownloadsAtOnce = 1;
  Core->Jobs().AtOnceChanged();
  EXPECT_EQ(Core->Jobs().RunningCount(), 3);
  Core->Jobs().Stop(Find(2));
  ASSERT_TRUE(WaitForRunning(Addresses({1, 3}), 3, tool));
  EXPECT_EQ(Find(4)->State, dlsQueued);
  Core->Jobs().Stop(Find(1));
  Core->Jobs().Stop(Find(3));
  ASSERT_TRUE(WaitForRunning(Addresses({4}), 4, tool));
  EXPECT_EQ(Find(5)->State, dlsQueued);
  Core->CancelAll();
  RunQueueOut();
}

// The desktop hears of each end and, once nothing runs or waits, of the whole run.
TEST_F(SeveralAtOnceThree, TheSummaryComesWithTheLastJobToEnd) {
  StandIn::TStandInRun tool(kDone);
  Core->Settings().DownloadsAtOnce = 3;
  View.Active = false;
  StartFive();
  RunQueueOut();
  ASSERT_EQ(View.Notifications.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(View.Notifications[i].first, "Downloaded");
  EXPECT_EQ(View.Notifications.back(),
            (std::pair<std::string, std::string>{"5 downloads ended", "5 Downloaded"}));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Find(i)->State, dlsDownloaded) << i;
}

}  // namespace
