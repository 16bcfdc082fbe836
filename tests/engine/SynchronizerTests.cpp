#include "engine/Synchronizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "JobHarness.h"

namespace {

using namespace std::chrono_literals;

TEST(Synchronizer, RunsTheCallOnTheLoopThreadAndWaitsForIt) {
  TTestLoop loop;
  TSynchronizer sync(loop.Poster());
  std::thread::id ranOn;
  std::atomic<bool> returned{false};
  bool result = false;
  std::thread worker([&] {
    result = sync.Synchronize([&] { ranOn = std::this_thread::get_id(); });
    returned = true;
  });
  ASSERT_TRUE(loop.RunUntil([&] { return returned.load(); }, 10s));
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(Synchronizer, ACallThatThrowsStillReleasesTheWorker) {
  TTestLoop loop;
  TSynchronizer sync(loop.Poster());
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    sync.Synchronize([] { throw std::runtime_error("from the GUI side"); });
    returned = true;
  });
  bool thrown = false;
  try {
    loop.RunUntil([&] { return returned.load(); }, 10s);
  } catch (const std::runtime_error&) {
    thrown = true;  // the exception reaches the loop that ran the call
  }
  worker.join();
  EXPECT_TRUE(thrown);
  EXPECT_TRUE(returned.load());
}

TEST(Synchronizer, CloseReleasesAWaitingWorkerAndTheQueuedTaskNeverRuns) {
  TTestLoop loop;
  auto sync = std::make_unique<TSynchronizer>(loop.Poster());
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread worker([&] { result = sync->Synchronize([&] { ran = true; }); });
  while (loop.Posted() == 0) std::this_thread::sleep_for(1ms);
  sync->Close();
  worker.join();  // would hang if Close did not release it
  EXPECT_FALSE(result);
  // The task is still queued and outlives the synchroniser; running it does nothing.
  sync.reset();
  loop.RunPending();
  EXPECT_FALSE(ran.load());

  TSynchronizer closed(loop.Poster());
  closed.Close();
  closed.Close();
  EXPECT_TRUE(closed.Closed());
  EXPECT_FALSE(closed.Synchronize([&] { ran = true; }));
  EXPECT_EQ(loop.Posted(), 1);
}

TEST(Synchronizer, CloseDuringARunningCallWaitsForItsEnd) {
  TTestLoop loop;
  TSynchronizer sync(loop.Poster());
  std::atomic<bool> inside{false}, release{false}, finished{false};
  bool result = false;
  std::thread worker([&] {
    result = sync.Synchronize([&] {
      inside = true;
      while (!release) std::this_thread::sleep_for(1ms);
      finished = true;
    });
  });
  std::thread closer([&] {
    while (!inside) std::this_thread::sleep_for(1ms);
    sync.Close();
    std::this_thread::sleep_for(20ms);
    release = true;
  });
  loop.RunUntil([&] { return finished.load(); }, 10s);
  worker.join();
  closer.join();
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(result);  // it did run to its end
}

// A notice is posted without waiting and runs on the loop's thread, unless the synchroniser
// was closed before the loop came to it, however long it waited there.
TEST(Synchronizer, NoticesRunLaterOnTheLoopThreadAndNeverAfterClose) {
  TTestLoop loop;
  auto sync = std::make_unique<TSynchronizer>(loop.Poster());
  std::vector<std::thread::id> ranOn;
  std::thread worker([&] {
    EXPECT_TRUE(sync->Notify([&] { ranOn.push_back(std::this_thread::get_id()); }));
  });
  worker.join();  // returned before anything ran
  EXPECT_TRUE(ranOn.empty());
  loop.RunPending();
  EXPECT_EQ(ranOn, std::vector<std::thread::id>{std::this_thread::get_id()});

  bool late = false;
  EXPECT_TRUE(sync->Notify([&] { late = true; }));
  sync->Close();
  EXPECT_FALSE(sync->Notify([&] { late = true; }));
  EXPECT_EQ(loop.Posted(), 2);  // nothing posted once closed
  sync.reset();  // the queued notice outlives the synchroniser
  loop.RunPending();
  EXPECT_FALSE(late);
}

}  // namespace
