// What a large history costs the GUI thread, measured on the working state with a
// do-nothing window:
// - BM_SaveOnGuiThread: how long one save keeps the GUI thread (a download saves three
//   times), at 10,000 to 1,000,000 entries: a job's save, which names the records it
//   changed, and beside it a save that compares every record (what the history commands
//   do). Target: under 20 ms at 1,000,000.
// - BM_JobOwnTime: Morva's own time per job on the GUI thread, from the Download press to
//   the record settled as Downloaded and handed to the store: the press and every task the
//   worker has the GUI thread run. The job runs the stand-in tool, which names a file,
//   reports 100 % and exits. Counters: "to_disk_ms", the wall time from the press until
//   the file holds the record as Downloaded, minus "tool_ms", a bare run of the same tool
//   (start to end of output) measured in the same iteration. At 0 and 100,000 entries;
//   the empty history is the anchor. Target: under 20 ms at 100,000 and 1,000,000.
// - BM_FirstJobStall: the first press of a session, on a history just read from its file
//   (in the background, as the program reads a large one): how long the press keeps the
//   GUI thread before the tool starts. Target: under 20 ms.
// - BM_PlaylistBurst: a tool that writes a 1,000-entry playlist as fast as it can. The
//   time from the press until the job is settled, against "tool_ms", the same tool run
//   bare and read to its end in the same iteration ("x_tool": the ratio; target at most
//   2), and "stall_ms", the GUI thread's longest single task meanwhile (target: under
//   20 ms).
// - BM_ListingHandOver: "Download playlist…" on a 5,000-entry channel: the tool prints
//   its listing (one JSON line of about 1 KB per entry, as yt-dlp does) and ends; the
//   time from the start until the window is handed the JSON, minus "tool_ms", the same
//   tool run bare and read to its end. With the window's own part (playlist_bench,
//   BM_ListingAppears) the target is under 300 ms from the tool's answer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BenchSupport.h"
#include "FakeView.h"
#include "StandIn.h"
#include "core/MainCore.h"
#include "engine/ChildProcess.h"
#include "engine/Options.h"
#include "util/DateTime.h"

namespace {

using TClock = std::chrono::steady_clock;

// A window whose GUI thread sleeps until a task arrives, so the loop adds no polling
// delay to what is measured.
class TLoopView : public TFakeView {
 public:
  void PostToGui(std::function<void()> task) override {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Tasks.push_back(std::move(task));
    }
    Wake.notify_one();
  }
  // Time spent in the tasks run so far, and the longest of them.
  std::chrono::steady_clock::duration Busy{};
  std::chrono::steady_clock::duration Longest{};
  // Runs posted tasks until `done` holds after one of them.
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        if (!Wake.wait_for(lock, std::chrono::seconds(20), [&] { return !Tasks.empty(); }))
          throw std::runtime_error("the job did not end");
        task = std::move(Tasks.front());
        Tasks.pop_front();
      }
      const auto start = std::chrono::steady_clock::now();
      task();
      const auto took = std::chrono::steady_clock::now() - start;
      Busy += took;
      Longest = std::max(Longest, took);
    }
  }

 private:
  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<std::function<void()>> Tasks;
};


// Lets every save handed over so far reach the disk, outside the measured time.
void SettleSaves(TMainCore& core) {
  core.WaitForSaves();
}

void BM_SaveOnGuiThread(benchmark::State& state) {
  StandIn::TTempDir temp;
  TLoopView view;
  TMainCore core(view, temp.Path() + "/store/", temp.Path() + "/home/");
  core.SaveInBackground();
  Bench::FillHistory(core.History(), int(state.range(0)), temp.Path() + "/Videos/");
  core.SaveStore();
  SettleSaves(core);
  const bool comparingAll = state.range(1) != 0;
  for (auto _ : state) {
    // A change between saves, as a job's progress makes, named as the job's saves name
    // theirs; or left to a save that compares every record.
    core.History().front()->Progress += 0.1;
    const auto start = TClock::now();
    if (comparingAll)
      core.SaveStore();
    else
      core.SaveChanges({core.History().front().get()});
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    SettleSaves(core);
  }
  if (!view.Errors.empty()) state.SkipWithError(view.Errors.front().c_str());
}
// A fixed count, as below: each iteration also waits for its write (a flush to disk).
BENCHMARK(BM_SaveOnGuiThread)
    ->ArgNames({"entries", "comparing_all"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// One bare run of the tool: start, its whole output, its end.
double ToolAloneSeconds(const std::vector<std::string>& args = {"--", "https://www.example.org/watch?v=bench"}) {
  const auto start = TClock::now();
  TChildProcess process;
  if (process.Start(MORVA_STANDIN, args) != 0)
    throw std::runtime_error("the stand-in did not start");
  char buffer[4096];
  while (process.Read(buffer, sizeof buffer, 1000) != 0) {
  }
  while (process.Running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void BM_JobOwnTime(benchmark::State& state) {
  StandIn::TTempDir temp;
  const std::string videos = temp.Path() + "/Videos/";
  StandIn::TStandInRun standIn("line [download] Destination: " + temp.Path() +
                               "/home/"
                               "clip-bench.mp4\n"
                               "line [download] 100% of 1.00MiB in 00:00\n"
                               "exit 0\n");
  TLoopView view;
  view.Address = "https://www.example.org/watch?v=bench";
  TMainCore core(view, temp.Path() + "/store/", temp.Path() + "/home/");
  core.SaveInBackground();
  core.Settings().Executable = MORVA_STANDIN;
  Bench::FillHistory(core.History(), int(state.range(0)), videos);
  core.SaveStore();
  SettleSaves(core);
  double toolTotal = 0, diskTotal = 0;
  for (auto _ : state) {
    const double tool = ToolAloneSeconds();
    toolTotal += tool;
    view.Busy = {};
    const auto start = TClock::now();
    core.StartJob(TJobKind::Media);
    const auto pressed = TClock::now() - start;
    view.RunUntil([&] {
      return !core.History().empty() && core.History().front()->State == dlsDownloaded;
    });
    const double gui = std::chrono::duration<double>(pressed + view.Busy).count();
    SettleSaves(core);
    const double whole = std::chrono::duration<double>(TClock::now() - start).count();
    diskTotal += std::max(0.0, whole - tool);
    state.SetIterationTime(gui);
    // The worker winds down outside the measured time, so the next press starts a job.
    while (core.ReapDownloader()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  state.counters["tool_ms"] = 1000.0 * toolTotal / double(state.iterations());
  state.counters["to_disk_ms"] = 1000.0 * diskTotal / double(state.iterations());
  if (!view.Errors.empty()) state.SkipWithError(view.Errors.front().c_str());
}
// A fixed count: the measured time is a small part of each iteration's wall time (the
// tool, the writes), so a minimum time of it runs for many minutes.
BENCHMARK(BM_JobOwnTime)
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A store of `entries` records written to `storeFolder`, read back by a fresh core as the
// program does at its start, with the whole read done.
std::unique_ptr<TMainCore> LoadedCore(TLoopView& view, const std::string& root, int entries) {
  {
    TLoopView writerView;
    TMainCore writer(writerView, root + "/store/", root + "/home/");
    Bench::FillHistory(writer.History(), entries, root + "/Videos/");
    writer.SaveStore();
  }
  auto core = std::make_unique<TMainCore>(view, root + "/store/", root + "/home/");
  core->SaveInBackground();
  bool complete = false;
  core->OnHistoryComplete = [&] { complete = true; };
  core->Startup();
  core->FirstRowsShown();
  if (core->HistoryLoading()) view.RunUntil([&] { return complete; });
  core->OnHistoryComplete = nullptr;
  core->Settings().Executable = MORVA_STANDIN;
  return core;
}

void BM_FirstJobStall(benchmark::State& state) {
  StandIn::TStandInRun standIn("line [download] 100% of 1.00MiB in 00:00\nexit 0\n");
  for (auto _ : state) {
    state.PauseTiming();
    StandIn::TTempDir temp;
    TLoopView view;
    view.Address = "https://www.example.org/watch?v=first";
    auto core = LoadedCore(view, temp.Path(), int(state.range(0)));
    if (core->History().size() != std::size_t(state.range(0))) state.SkipWithError("not loaded");
    const auto start = TClock::now();
    core->StartJob(TJobKind::Media);
    state.SetIterationTime(std::chrono::duration<double>(TClock::now() - start).count());
    view.RunUntil([&] { return core->Job().Settled(); });
    while (core->ReapDownloader()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    core->WaitForSaves();
    core.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstJobStall)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A playlist of `entries` videos, each announced, named and finished as yt-dlp does, one
// write per line, at about yt-dlp's own pace for a playlist whose videos are all there
// (1,000 entries in some 115 ms).
std::string PlaylistScript(int entries, const std::string& folder) {
  std::string script = "line [download] Downloading playlist: Bench\n";
  for (int i = 0; i < entries; ++i) {
    const std::string id = "pl" + std::to_string(100000000 + i);
    script += "line [youtube] " + id + ": Downloading webpage\n";
    script += "line [info] " + id + ": Downloading 1 format(s): 18\n";
    script += "line [download] Downloading item " + std::to_string(i + 1) + " of " +
              std::to_string(entries) + "\n";
    script += "line [download] Destination: " + folder + "Entry " + id + ".mp4\n";
    script += "line [download] 100% of 1.00MiB in 00:00:00 at 10.00MiB/s\n";
    if (i % 9 == 8) script += "sleep 1\n";
  }
  return script + "exit 0\n";
}

void BM_PlaylistBurst(benchmark::State& state) {
  StandIn::TTempDir temp;
  const std::string home = temp.Path() + "/home/";
  StandIn::TStandInRun standIn(PlaylistScript(1000, home));
  TLoopView view;
  view.Address = "https://www.example.org/playlist?list=bench";
  TMainCore core(view, temp.Path() + "/store/", home);
  core.SaveInBackground();
  core.Settings().Executable = MORVA_STANDIN;
  Bench::FillHistory(core.History(), int(state.range(0)), temp.Path() + "/Videos/");
  core.SaveStore();
  SettleSaves(core);
  double toolTotal = 0, stallMax = 0, ratioTotal = 0;
  for (auto _ : state) {
    const double tool = ToolAloneSeconds({"--", view.Address});
    toolTotal += tool;
    view.Longest = {};
    const auto start = TClock::now();
    core.StartJob(TJobKind::Media);
    const auto pressed = TClock::now() - start;
    view.RunUntil([&] { return core.Job().Settled(); });
    const double whole = std::chrono::duration<double>(TClock::now() - start).count();
    state.SetIterationTime(whole);
    ratioTotal += whole / tool;
    stallMax = std::max(stallMax, std::chrono::duration<double>(std::max(view.Longest, pressed)).count());
    while (core.ReapDownloader()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    SettleSaves(core);
  }
  state.counters["tool_ms"] = 1000.0 * toolTotal / double(state.iterations());
  state.counters["x_tool"] = ratioTotal / double(state.iterations());
  state.counters["stall_ms"] = 1000.0 * stallMax;
  if (!view.Errors.empty()) state.SkipWithError(view.Errors.front().c_str());
}
BENCHMARK(BM_PlaylistBurst)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A channel's flat listing of `entries` videos, about 1 KB each.
std::string ListingJson(int entries) {
  std::string json = R"({"_type": "playlist", "title": "Bench - Videos", "entries": [)";
  for (int i = 0; i < entries; ++i) {
    const std::string id = "id" + std::to_string(100000000 + i);
    if (i) json += ", ";
    json += R"({"_type": "url", "ie_key": "Youtube", "id": ")" + id +
            R"(", "url": "https://www.youtube.com/watch?v=)" + id +
            R"(", "title": "A video of the bench channel, number )" + std::to_string(i) +
            R"(", "description": null, "duration": 754.0, "channel_id": null, "thumbnails": [)";
    for (int t = 0; t < 4; ++t)
      json += std::string(t ? ", " : "") + R"({"url": "https://i.ytimg.com/vi/)" + id +
              R"(/hqdefault.jpg?sqp=-oaymwEbCKgBEF5IVfKriqkDDggBFQAAiEIYAXABwAEG", "height": 94, "width": 168})";
    json += R"(], "view_count": 12345, "live_status": null, "__x_forwarded_for_ip": null})";
  }
  return json + "]}";
}

void BM_ListingHandOver(benchmark::State& state) {
  StandIn::TTempDir temp;
  const std::string json = ListingJson(int(state.range(0)));
  StandIn::TStandInRun standIn("line " + StandIn::Escape(json) + "\nexit 0\n");
  TLoopView view;
  view.Address = "https://www.youtube.com/@bench/videos";
  TMainCore core(view, temp.Path() + "/store/", temp.Path() + "/home/");
  core.SaveInBackground();
  core.Settings().Executable = MORVA_STANDIN;
  double toolTotal = 0, overTotal = 0;
  for (auto _ : state) {
    const double tool = ToolAloneSeconds({"--flat-playlist", "-J", "--", view.Address});
    toolTotal += tool;
    view.PlaylistsShown.clear();
    const auto start = TClock::now();
    core.StartJob(TJobKind::Listing);
    view.RunUntil([&] { return !view.PlaylistsShown.empty(); });
    const double whole = std::chrono::duration<double>(TClock::now() - start).count();
    state.SetIterationTime(whole);
    overTotal += whole - tool;
    if (view.PlaylistsShown.front().second.size() != json.size()) state.SkipWithError("listing cut");
    view.RunUntil([&] { return core.Job().Settled(); });
    while (core.ReapDownloader()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    SettleSaves(core);
  }
  state.counters["tool_ms"] = 1000.0 * toolTotal / double(state.iterations());
  state.counters["over_tool_ms"] = 1000.0 * overTotal / double(state.iterations());
  state.counters["json_bytes"] = double(json.size());
}
BENCHMARK(BM_ListingHandOver)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
