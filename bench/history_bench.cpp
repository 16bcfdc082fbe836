// Rebuilding the history list with a two-character filter over 100,000 records, as
// every keystroke in the filter box does. Target: under 20 ms per rebuild.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "FakeView.h"
#include "core/MainCore.h"
#include "util/DateTime.h"

namespace {

// A window that shows nothing: the rebuild alone is measured.
// Video page addresses, titled file names and a few folders, newest first, added
// minutes to hours apart over several years. No text holds a "z", so "zz" finds nothing.
void FillHistory(THistory& history, int count) {
  static const char* const kWords[] = {"Live",  "at",    "the",    "Royal",  "Hall",  "Official",
                                       "Video", "Guide", "How",    "to",     "Build", "Garden",
                                       "Shed",  "Cat",   "Review", "Part",   "Full",  "Album",
                                       "Walk",  "City",  "Night",  "Lesson", "Piano", "Cooking"};
  static const char* const kFolders[] = {"/home/user/Videos/", "/home/user/Music/",
                                         "/media/archive/Lectures/", "/home/user/Downloads/"};
  static const char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy0123456789-_";
  std::mt19937 rng(42);
  double added = EncodeOleDate({2026, 12, 1, 12, 0, 0, 0});
  for (int i = 0; i < count; ++i) {
    std::string id;
    for (int k = 0; k < 11; ++k) id += kIdChars[rng() % (sizeof(kIdChars) - 1)];
    std::string title;
    const int words = 3 + int(rng() % 9);
    for (int w = 0; w < words; ++w) {
      if (w) title += ' ';
      title += kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    }
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://www.youtube.com/watch?v=" + id;
    item->Filename = title + "-" + id + (rng() % 4 == 0 ? ".m4a" : ".mp4");
    item->Folder = kFolders[rng() % 4];
    item->Format = "best";
    item->ID = id;
    item->State = dlsDownloaded;
    item->Added = added;
    added -= double(1 + rng() % 600) / 1440.0;  // one minute to ten hours earlier
    history.push_back(std::move(item));
  }
}

void RebuildWithFilter(benchmark::State& state, const char* filter) {
  TFakeView view;
  view.Filter = filter;
  TMainCore core(view, "/nonexistent-store/", "/home/user/");
  FillHistory(core.History(), 100000);
  for (auto _ : state) {
    core.RefreshHistory();
    benchmark::DoNotOptimize(core.Rows().data());
  }
  state.counters["rows"] = double(core.Rows().size());
}

// The same history written to a store file and read back, so the records lie on the heap
// as they do after the program's start.
void RebuildAfterLoad(benchmark::State& state, const char* filter) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morva-history-bench-" + std::to_string(getpid()));
  const std::string storeFolder = folder.string() + "/";
  TFakeView view;
  view.Filter = filter;
  {
    TMainCore core(view, storeFolder, "/home/user/");
    FillHistory(core.History(), 100000);
    core.SaveStore();
  }
  TMainCore core(view, storeFolder, "/home/user/");
  core.LoadStore();
  std::filesystem::remove_all(folder);
  if (core.History().size() != 100000) {
    state.SkipWithError("the store did not read back");
    return;
  }
  for (auto _ : state) {
    core.RefreshHistory();
    benchmark::DoNotOptimize(core.Rows().data());
  }
  state.counters["rows"] = double(core.Rows().size());
}

void BM_FilterNoMatch(benchmark::State& state) {
  RebuildWithFilter(state, "zz");
}
// Matches almost every file name, after a scan of the address.
void BM_FilterManyMatches(benchmark::State& state) {
  RebuildWithFilter(state, "mp");
}
// Found through the date column ("june", "july") and in a few titles.
void BM_FilterMonth(benchmark::State& state) {
  RebuildWithFilter(state, "JU");
}
void BM_LoadedFilterNoMatch(benchmark::State& state) {
  RebuildAfterLoad(state, "zz");
}
void BM_LoadedFilterMonth(benchmark::State& state) {
  RebuildAfterLoad(state, "JU");
}

}  // namespace

BENCHMARK(BM_FilterNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterManyMatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedFilterNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedFilterMonth)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
