// Queueing while a job runs, with a 10,000-entry history: a pasted list of 1,000
// addresses (target: all of them in the history and shown within 50 ms), and one
// address, as a single Download press while a job runs costs the GUI thread. Saves go to
// the store's writer thread as in the program; one variant writes them inline.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "FakeView.h"
#include "StandIn.h"
#include "core/MainCore.h"

namespace {

void FillHistory(THistory& history, int count) {
  std::mt19937 rng(42);
  static const char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy0123456789-_";
  for (int i = 0; i < count; ++i) {
    std::string id;
    for (int k = 0; k < 11; ++k) id += kIdChars[rng() % (sizeof(kIdChars) - 1)];
    auto item = std::make_unique<TDLInfo>();
    item->Address = "https://www.youtube.com/watch?v=" + id;
    item->Filename = "Some title of a video-" + id + ".mp4";
    item->Folder = "/home/user/Videos/";
    item->Format = "best";
    item->ID = id;
    item->State = dlsDownloaded;
    item->Added = 46000.0 - i / 100.0;
    history.push_back(std::move(item));
  }
}

void Queue(benchmark::State& state, int addresses, bool background) {
  StandIn::TStandInRun tool("hang\n");
  StandIn::TTempDir store;
  TFakeView view;
  TMainCore core(view, store.Path() + "/", "/home/user/");
  // As the program runs: saves written by the store's own thread.
  if (background) core.SaveInBackground();
  core.Settings().Executable = MORVA_STANDIN;
  core.Settings().LimitHistory = false;  // every row shown, not the newest 50
  FillHistory(core.History(), 10000);
  std::string list;
  for (int i = 0; i < addresses; ++i)
    list += "https://www.youtube.com/watch?v=queued" + std::to_string(i) + "\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    view.Address = "https://www.youtube.com/watch?v=running";
    core.StartJob(TJobKind::Media);
    view.Address = list;
    state.ResumeTiming();
    core.StartJob(TJobKind::Media);
    state.PauseTiming();
    if (core.Queue().Size() != std::size_t(addresses) || core.Rows().size() != 10001u + addresses)
      state.SkipWithError("not all queued and shown");
    core.CancelAll();
    view.PumpUntil([&] { return !core.WorkerEnded(); });
    core.History().erase(core.History().begin(), core.History().begin() + 1 + addresses);
    state.ResumeTiming();
  }
}

void QueueAPastedList(benchmark::State& state) {
  Queue(state, 1000, true);
}
void QueueOneAddress(benchmark::State& state) {
  Queue(state, 1, true);
}
// The same with every save written on the GUI thread.
void QueueAPastedListSavingInline(benchmark::State& state) {
  Queue(state, 1000, false);
}

// The yardstick: one save of the same history, which every job start makes anyway.
void SaveOnly(benchmark::State& state) {
  StandIn::TStandInRun tool("hang\n");
  StandIn::TTempDir store;
  TFakeView view;
  TMainCore core(view, store.Path() + "/", "/home/user/");
  FillHistory(core.History(), 10001);
  for (auto _ : state) core.SaveStore();
}

}  // namespace

BENCHMARK(SaveOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueAPastedList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueOneAddress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(QueueAPastedListSavingInline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
