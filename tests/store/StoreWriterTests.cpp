// The writer thread: what it writes is the state at the moment of the save, byte for byte
// what a save on the calling thread writes; the last save survives the writer's end; a
// failed write is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "store/StoreFile.h"
#include "store/StoreWriter.h"

namespace {

THistory Records(int count, const std::string& tag) {
  THistory history;
  for (int i = 0; i < count; ++i) {
    auto d = std::make_unique<TDLInfo>();
    d->Address = "https://example.org/watch?v=" + tag + std::to_string(i);
    d->Folder = "/home/u/Videos/";
    d->Filename = "A clip & its <name> number " + std::to_string(i) + ".mp4";
    d->State = dlsDownloaded;
    d->Progress = 100;
    d->Added = 45000 + i;
    history.push_back(std::move(d));
  }
  return history;
}

THistory Copy(const THistory& history) {
  THistory copy;
  for (const auto& d : history) copy.push_back(std::make_unique<TDLInfo>(*d));
  return copy;
}

// The bytes a save on the calling thread writes for this state.
std::string Expected(const TTempDir& temp, const THistory& history,
                     const std::vector<std::string>& folders, const TOptions& options) {
  static int count = 0;
  const std::string folder = temp.File("expected-" + std::to_string(++count)) + "/";
  SaveStore(folder, history, folders, options);
  return ReadBytes(folder + kStoreFileName);
}

struct TReports {
  std::mutex Lock;
  std::vector<std::string> Errors;
  int Writes = 0;
  TStoreWriter::TReport Report() {
    return [this](const std::string& error) {
      std::lock_guard<std::mutex> g(Lock);
      ++Writes;
      if (!error.empty()) Errors.push_back(error);
    };
  }
};

TEST(StoreWriter, WritesEachSnapshotAsItWasWhenTaken) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  TOptions options;
  options.SetDefaults();
  std::vector<std::string> folders = {"/media/a/"};
  THistory history = Records(300, "a");
  TReports reports;
  TStoreWriter writer(folder, reports.Report());

  writer.Save(history, folders, options);
  const std::string first = Expected(temp, history, folders, options);
  // Changed right after the save: the snapshot keeps the values it was taken with.
  history[5]->Filename = "changed after the first save.mp4";
  history.erase(history.begin() + 7);
  writer.Flush();
  EXPECT_EQ(ReadBytes(folder + kStoreFileName), first);

  // The next snapshot shares what did not change and has every change: a record changed
  // in place, one moved to the top (as a job's start does), a new one, a removed one.
  const THistory before = Copy(history);
  writer.Save(history, folders, options);
  history[0]->State = dlsFailed;
  history[10]->Progress = 12.5;
  history.MoveToFront(20);
  THistory fresh = Records(1, "new");
  history.insert(history.begin(), fresh.Take(fresh.begin()));
  history.pop_back();
  folders.push_back("/media/b/");
  options.OutputFormat = "%(id)s.%(ext)s";
  writer.Save(history, folders, options);
  const std::string last = Expected(temp, history, folders, options);
  writer.Flush();
  EXPECT_EQ(ReadBytes(folder + kStoreFileName), last);
  EXPECT_NE(Expected(temp, before, folders, options), last);
  std::lock_guard<std::mutex> g(reports.Lock);
  EXPECT_TRUE(reports.Errors.empty());
  EXPECT_GE(reports.Writes, 2);
}

// A history large enough to be compared in parts, changed all over between saves that
// follow each other faster than they are written (so waiting ones are skipped while
// another is written): records changed in place, moved to the top, swapped far apart,
// removed in runs longer than the writer looks ahead, added at both ends.
TEST(StoreWriter, ManyChangesBetweenQuickSavesOfALargeHistoryAreWrittenExactly) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  TOptions options;
  options.SetDefaults();
  THistory history = Records(30000, "d");
  TStoreWriter writer(folder, nullptr);
  writer.Save(history, {}, options);
  writer.Flush();
  ASSERT_EQ(ReadBytes(folder + kStoreFileName), Expected(temp, history, {}, options));
  for (int round = 0; round < 12; ++round) {
    for (std::size_t i = std::size_t(round); i < history.size(); i += 997)
      history[i]->Filename = "round " + std::to_string(round) + " at " + std::to_string(i);
    history.back()->Progress = round;
    history.front()->State = round % 2 ? dlsDownloading : dlsDownloaded;
    switch (round % 4) {
      case 0:
        history.MoveToFront(15000);
        break;
      case 1:
        history.erase(history.begin() + 5000, history.begin() + 5020);
        break;
      case 2: {
        THistory fresh = Records(3, "new" + std::to_string(round));
        history.insert(history.begin(), fresh.Take(fresh.begin() + 1));
        history.insert(history.begin(), fresh.Take(fresh.begin()));
        history.push_back(fresh.Take(fresh.begin()));
        break;
      }
      default:
        history.SwapPlaces(100, history.size() - 100);
        break;
    }
    writer.Save(history, {}, options);
  }
  writer.Flush();
  EXPECT_EQ(ReadBytes(folder + kStoreFileName), Expected(temp, history, {}, options));
}

// Saves that name the records they changed, starting from a seed made on another thread
// (as where a store is read): moves, removals and new records are found without names,
// the named changes are written, and only they are compared, so an unnamed change waits
// for a save that names nothing.
TEST(StoreWriter, SavesThatNameTheirChangesFromASeedAreWrittenExactly) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  TOptions options;
  options.SetDefaults();
  THistory history = Records(30000, "s");
  TStoreWriter::TSeed seed;
  std::thread([&] { seed = TStoreWriter::MakeSeed(history); }).join();
  TStoreWriter writer(folder, nullptr);
  writer.UseSeed(std::move(seed));
  const TStoreWriter::TChanged none;
  writer.Save(history, {}, options, &none);
  writer.Flush();
  ASSERT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, history, {}, options));

  for (int round = 0; round < 12; ++round) {
    TStoreWriter::TChanged changed;
    for (std::size_t i = std::size_t(round) * 31; i < history.size(); i += 2999) {
      history[i]->Filename = "round " + std::to_string(round) + " at " + std::to_string(i);
      changed.push_back(history[i].get());
    }
    history.front()->Progress = round;
    changed.push_back(history.front().get());
    switch (round % 3) {
      case 0:
        history.MoveToFront(12000);
        break;
      case 1:
        history.erase(history.begin() + 4000, history.begin() + 4020);
        break;
      default: {
        THistory fresh = Records(2, "new" + std::to_string(round));
        changed.push_back(fresh.front().get());
        history.insert(history.begin(), fresh.Take(fresh.begin()));
        history.push_back(fresh.Take(fresh.begin()));  // unnamed, but at a new address
        break;
      }
    }
    writer.Save(history, {}, options, &changed);
  }
  writer.Flush();
  EXPECT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, history, {}, options));

  const THistory saved = Copy(history);
  history[100]->Filename = "changed without a name.mp4";
  writer.Save(history, {}, options, &none);
  writer.Flush();
  EXPECT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, saved, {}, options));
  writer.Save(history, {}, options);
  writer.Flush();
  EXPECT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, history, {}, options));
}

TEST(StoreWriter, TheLastSaveIsWrittenBeforeTheWriterEnds) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  TOptions options;
  options.SetDefaults();
  THistory history = Records(20000, "b");
  std::string last;
  {
    TStoreWriter writer(folder, nullptr);
    // The first is being written while later ones arrive; only the newest waiting one
    // need be written after it, and it must be.
    for (int round = 0; round < 3; ++round) {
      history[std::size_t(round)]->Filename = "round " + std::to_string(round) + ".mp4";
      writer.Save(history, {}, options);
    }
    last = Expected(temp, history, {}, options);
  }  // ends the writer at once
  EXPECT_EQ(ReadBytes(folder + kStoreFileName), last);
  // No temporary file of a save is left beside the store.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(StoreWriter, AFailedWriteIsReportedAndTheNextOneStillMade) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  // A folder where the file should be: no save can replace it.
  std::filesystem::create_directories(folder + kStoreFileName);
  TOptions options;
  options.SetDefaults();
  THistory history = Records(3, "c");
  TReports reports;
  TStoreWriter writer(folder, reports.Report());
  writer.Save(history, {}, options);
  writer.Flush();
  {
    std::lock_guard<std::mutex> g(reports.Lock);
    ASSERT_EQ(reports.Errors.size(), 1u);
    EXPECT_NE(reports.Errors[0].find(kStoreFileName), std::string::npos) << reports.Errors[0];
  }
  std::filesystem::remove(folder + kStoreFileName);
  writer.Save(history, {}, options);
  writer.Flush();
  EXPECT_EQ(ReadBytes(folder + kStoreFileName), Expected(temp, history, {}, options));
  std::lock_guard<std::mutex> g(reports.Lock);
  EXPECT_EQ(reports.Errors.size(), 1u);
  EXPECT_EQ(reports.Writes, 2);
}

}  // namespace

// A job's saves change the top of a long history: each snapshot shares the unchanged runs
// of records below with the one before, and remakes the runs where a record moved or a
// named record changed, however deep. Every file written is checked, not only the last.
TEST(StoreWriter, SavesAtTheTopOfALongHistoryShareOnlyWhatDidNotChange) {
  TTempDir temp;
  const std::string folder = temp.File("store") + "/";
  TOptions options;
  options.SetDefaults();
  THistory history = Records(12000, "t");
  TStoreWriter writer(folder, nullptr);
  writer.UseSeed(TStoreWriter::MakeSeed(history));
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TStoreWriter::TChanged changed;
    THistory fresh = Records(1, "top" + std::to_string(round));
    changed.push_back(fresh.front().get());
    history.insert(history.begin(), fresh.Take(fresh.begin()));
    history.front()->Progress = round;
    switch (round % 4) {
      case 0:  // a record from the middle of a run to the top
        history.MoveToFront(5000 + std::size_t(round));
        changed.push_back(history.front().get());
        break;
      case 1:  // one near the top goes
        history.erase(history.begin() + 3);
        break;
      case 2: {  // a named record deep down changes in place
        TDLInfo& deep = *history[history.size() - 10 - std::size_t(round)];
        deep.Filename = "deep " + std::to_string(round);
        changed.push_back(&deep);
        break;
      }
      default:  // two near the top trade places
        history.SwapPlaces(1, 2);
        break;
    }
    writer.Save(history, {}, options, &changed);
    writer.Flush();
    ASSERT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, history, {}, options));
  }
  // A change nobody named reaches the file with the next save that compares all.
  history[9000]->Filename = "unnamed.mp4";
  writer.Save(history, {}, options);
  writer.Flush();
  EXPECT_TRUE(ReadBytes(folder + kStoreFileName) == Expected(temp, history, {}, options));
}
