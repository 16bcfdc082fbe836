// The worker's cost while it relays a steady progress stream: the stand-in tool writes a
// yt-dlp style progress update (CR first, no line end) every 50 ms, and the figure is the
// CPU time this process spent (worker and the loop that plays the GUI thread) as a share
// of one core over the job's wall time. The tool's own CPU is not counted.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "StandIn.h"
#include "engine/ChildProcess.h"
#include "engine/DownloaderThread.h"
#include "engine/Synchronizer.h"

extern char** environ;

namespace {

double ProcessCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A GUI thread stand-in that sleeps until a task arrives (no polling, so it adds no cost).
class TBlockingLoop {
 public:
  TSynchronizer::TPoster Poster() {
    return [this](TSynchronizer::TTask t) {
      {
        std::lock_guard<std::mutex> lock(Mutex);
        Queue.push_back(std::move(t));
      }
      Wake.notify_one();
    };
  }
  void Quit() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Quitting = true;
    }
    Wake.notify_one();
  }
  void Run() {
    for (;;) {
      TSynchronizer::TTask task;
      {
        std::unique_lock<std::mutex> lock(Mutex);
        Wake.wait(lock, [&] { return Quitting || !Queue.empty(); });
        if (Queue.empty()) return;
        task = std::move(Queue.front());
        Queue.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex Mutex;
  std::condition_variable Wake;
  std::deque<TSynchronizer::TTask> Queue;
  bool Quitting = false;
};

// A media job whose tool is the scripted stand-in.
TJobValues StandInJob() {
  TJobValues job;
  job.Executable = MORVA_STANDIN;
  job.Address = "https://example.invalid/v";
  return job;
}

void BM_RelayProgressStream(benchmark::State& state) {
  const int updates = int(state.range(0));
  std::string script;
  for (int i = 1; i <= updates; ++i) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "out \\r[download] %5.1f%% of  123.45MiB at    2.34MiB/s ETA 00:%02d\nsleep 50\n",
                  100.0 * i / updates, (updates - i) % 60);
    script += line;
  }
  StandIn::TStandInRun standIn(script);

  for (auto _ : state) {
    TBlockingLoop loop;
    TSynchronizer sync(loop.Poster());
    std::size_t lines = 0;
    TDownloader* worker = nullptr;
    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = ProcessCpuSeconds();
    TDownloader downloader(
        StandInJob(), sync, [&] { lines += worker->TakeLines().size(); }, [&] { loop.Quit(); });
    worker = &downloader;
    loop.Run();
    downloader.Join();
    double cpu = ProcessCpuSeconds() - cpuStart;
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.SetIterationTime(wall);
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    state.counters["lines"] = double(lines);
    state.counters["cpu_ms"] = cpu * 1000.0;
  }
}
BENCHMARK(BM_RelayProgressStream)
    ->Arg(80)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// How long a stop request takes to end the job of a tool that writes nothing more.
void BM_CancelSilentTool(benchmark::State& state) {
  StandIn::TStandInRun standIn("pid\nchild 60000\nline ready\nhang\n");
  for (auto _ : state) {
    TBlockingLoop loop;
    TSynchronizer sync(loop.Poster());
    TDownloader* worker = nullptr;
    std::chrono::steady_clock::time_point asked{};
    bool stopped = false;
    TDownloader downloader(
        StandInJob(), sync,
        [&] {
          worker->TakeLines();
          if (!stopped) {
            stopped = true;
            asked = std::chrono::steady_clock::now();
            worker->RequestStop();
          }
        },
        [&] { loop.Quit(); });
    worker = &downloader;
    loop.Run();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    downloader.Join();
  }
}
BENCHMARK(BM_CancelSilentTool)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A whole run of a tool that exits at once, from the start to the reaped tree: the cost
// of the guardian, the group and the pipes, against a bare posix_spawn and waitpid of
// the same program as the floor.
void BM_StartAndEndTool(benchmark::State& state) {
  StandIn::TStandInRun standIn("exit 0\n");
  char buffer[4096];
  for (auto _ : state) {
    TChildProcess process;
    if (process.Start(MORVA_STANDIN, {}) != 0) state.SkipWithError("start failed");
    while (process.Read(buffer, sizeof buffer, 1000) != 0) {
    }
    process.Terminate();
  }
}
BENCHMARK(BM_StartAndEndTool)->Unit(benchmark::kMicrosecond);

void BM_StartAndEndToolFloor(benchmark::State& state) {
  StandIn::TStandInRun standIn("exit 0\n");
  char* argv[] = {const_cast<char*>(MORVA_STANDIN), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (::posix_spawn(&pid, MORVA_STANDIN, nullptr, nullptr, argv, environ) != 0)
      state.SkipWithError("spawn failed");
    ::waitpid(pid, nullptr, 0);
  }
}
BENCHMARK(BM_StartAndEndToolFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
