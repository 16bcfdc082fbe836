// The job as a value of its own: its records, its current record and its settling,
// without the main window's core around it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "StandIn.h"
#include "core/Job.h"

namespace {

TDLInfo& Add(THistory& history, const std::string& address, double progress) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Progress = progress;
  item->State = dlsDownloading;
  history.push_back(std::move(item));
  return *history.back();
}

// Two jobs over one history settle their own records only, each by its own progress.
TEST(Job, TwoJobsKeepTheirRecordsApart) {
  TTempDir temp;
  THistory history;
  TDLInfo& a = Add(history, "https://example.org/a", 100);
  TDLInfo& b = Add(history, "https://example.org/b", 10);
  TDLInfo& kept = Add(history, "https://example.org/kept", 0);
  kept.State = dlsDownloaded;
  TJob first, second;
  first.Begin(1.0);
  second.Begin(1.0);
  first.AddRecord(a, false);
  second.AddRecord(kept, true);
  second.AddRecord(b, false);
  EXPECT_EQ(first.Current(), &a);
  EXPECT_EQ(second.Current(), &b);
  EXPECT_TRUE(second.Keeps(&kept));
  EXPECT_FALSE(first.Holds(&b));

  const TFileRules rules{temp.Path() + "/store/", 2.0};
  ASSERT_TRUE(first.Settle(history, rules));
  EXPECT_EQ(a.State, dlsDownloaded);
  EXPECT_EQ(b.State, dlsDownloading);
  ASSERT_TRUE(second.Settle(history, rules));
  EXPECT_EQ(b.State, dlsFailed);
  EXPECT_EQ(kept.State, dlsDownloaded);
  EXPECT_TRUE(first.Settled());
  EXPECT_FALSE(first.Holds(&a));
}

// A record that leaves the history leaves the job: it is no longer current, kept or
// settled, and a job without a current record settles nothing.
TEST(Job, ForgottenRecordsAreNeitherCurrentNorSettled) {
  THistory history;
  TDLInfo& entry = Add(history, "https://example.org/list", 10);
  TDLInfo& next = Add(history, "https://example.org/list", 10);
  TJob job;
  job.Begin(1.0);
  job.AddRecord(entry, false);
  job.AddRecord(next, false);
  job.Forget(&entry);
  EXPECT_EQ(job.Current(), &next);
  EXPECT_FALSE(job.Holds(&entry));
  job.Forget(&next);
  EXPECT_EQ(job.Current(), nullptr);
  EXPECT_FALSE(job.Settle(history, TFileRules{}));
  EXPECT_EQ(entry.State, dlsDownloading);
  EXPECT_EQ(next.State, dlsDownloading);
}

}  // namespace
