// Start-up of the main window beside a floor (the smallest Qt 6 Widgets window), in one
// run: the time from the program's exec to its history rows on the screen, and the peak
// memory of the process, for Morva with an empty store and with 10,000 and 100,000
// entries.
//
// Each program is started as its own process with MORVA_EXIT_AFTER_PAINT=1 and prints
// "FIRST_PAINT exec_ms=... start_ms=... ready_exec_ms=... mono_ns=...": the first paint
// from the loop's start and from main(), the first paint of the history list with its
// rows (the floor: its first paint), and the steady clock at that paint, which is taken
// against the clock just before posix_spawn here. The peak resident size comes from
// wait4(). The runs are interleaved so a busy machine affects every program alike;
// medians are reported. Usage: startup_bench [runs] [other-morva]   (runs default 15).
// Another build of Morva, when given, runs in the same interleaving on the same stores,
// so that a change is measured against the program before it in one run. Meant for xcb
// under Xvfb (DISPLAY set); without DISPLAY, QT_QPA_PLATFORM defaults to offscreen.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreFile.h"
#include "util/DateTime.h"

extern char** environ;

namespace {

struct TSample {
  double ExecMs = 0, StartMs = 0, ReadyMs = 0;
  double SpawnToRowsMs = 0;
  long MaxRssKb = 0;
};

struct TConfig {
  std::string Name;
  std::string Program;
  std::string Home;  // HOME and LOCALAPPDATA point here
  std::vector<TSample> Samples;
};

// Runs one program to its first paint and collects what it printed and its peak memory.
TSample RunOnce(const TConfig& config) {
  rusage usage{};
  std::chrono::steady_clock::time_point spawned;
  const std::string text = Bench::RunAndRead(
      {config.Program},
      Bench::ChildEnvironment({"HOME", "LOCALAPPDATA", "MORVA_EXIT_AFTER_PAINT"},
                              {"HOME=" + config.Home, "LOCALAPPDATA=" + config.Home + "/appdata",
                               "MORVA_EXIT_AFTER_PAINT=1"}),
      &usage, &spawned);

  TSample sample;
  const std::size_t at = text.find("FIRST_PAINT");
  long long monoNs = 0;
  if (at == std::string::npos ||
      std::sscanf(text.c_str() + at,
                  "FIRST_PAINT exec_ms=%lf start_ms=%lf ready_exec_ms=%lf mono_ns=%lld",
                  &sample.ExecMs, &sample.StartMs, &sample.ReadyMs, &monoNs) != 4)
    throw std::runtime_error(config.Name + " printed no paint marker: " + text);
  const long long spawnNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                spawned.time_since_epoch())
                                .count();
  sample.SpawnToRowsMs = double(monoNs - spawnNs) / 1e6;
  sample.MaxRssKb = usage.ru_maxrss;  // kilobytes on Linux
  return sample;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void WriteStore(const std::string& home, int entries) {
  THistory history;
  Bench::FillHistory(history, entries, home + "/Videos/");
  TOptions options;
  options.SetDefaults();
  SaveStore(home + "/appdata/Brambleway/", history, {}, options);
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::string pattern = (std::filesystem::temp_directory_path() / "morva-startup-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::string root = pattern;
  for (const char* dir : {"/floor", "/empty", "/big", "/huge"})
    std::filesystem::create_directories(root + dir + "/appdata");
  // Written by a child process: posix_spawn's children start from the parent's memory
  // (vfork), so a parent grown by the store would raise every child's peak.
  if (const pid_t writer = ::fork(); writer == 0) {
    WriteStore(root + "/big", 10000);
    WriteStore(root + "/huge", 100000);
    std::_Exit(0);
  } else if (writer < 0 || ::waitpid(writer, nullptr, 0) != writer) {
    return 1;
  }

  std::vector<TConfig> configs = {
      {"floor (minimal Qt window)", MORVA_FLOOR_WINDOW, root + "/floor", {}},
      {"Morva, empty store", MORVA_PROGRAM, root + "/empty", {}},
      {"Morva, 10,000 entries", MORVA_PROGRAM, root + "/big", {}},
      {"Morva, 100,000 entries", MORVA_PROGRAM, root + "/huge", {}},
  };
  if (argc > 2) {
    // Its own copies of the stores: a program may rewrite the store it was given.
    for (const char* dir : {"/other-big", "/other-huge"})
      std::filesystem::create_directories(root + dir + "/appdata");
    std::filesystem::copy(root + "/big/appdata", root + "/other-big/appdata",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(root + "/huge/appdata", root + "/other-huge/appdata",
                          std::filesystem::copy_options::recursive);
    configs.push_back({"other, 10,000 entries", argv[2], root + "/other-big", {}});
    configs.push_back({"other, 100,000 entries", argv[2], root + "/other-huge", {}});
  }
  int status = 0;
  try {
    RunOnce(configs[0]);  // warm the file cache; not counted
    for (std::size_t i = 2; i < configs.size(); ++i) RunOnce(configs[i]);
    for (int r = 0; r < runs; ++r)
      for (TConfig& c : configs) c.Samples.push_back(RunOnce(c));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(root);
  if (status != 0) return status;

  std::printf("%d interleaved runs each, medians; platform %s\n", runs,
              std::getenv("DISPLAY") ? "xcb" : "offscreen");
  std::printf("%-26s %13s %12s %12s %13s %11s %8s %8s\n", "", "exec->rows", "loop->paint",
              "main->paint", "loop->rows", "peak RSS", "time x", "mem x");
  double floorTime = 0, floorMem = 0;
  for (std::size_t i = 0; i < configs.size(); ++i) {
    std::vector<double> rows, exec, start, ready, rss;
    for (const TSample& s : configs[i].Samples) {
      rows.push_back(s.SpawnToRowsMs);
      exec.push_back(s.ExecMs);
      start.push_back(s.StartMs);
      ready.push_back(s.ReadyMs);
      rss.push_back(double(s.MaxRssKb));
    }
    const double t = Median(rows), m = Median(rss);
    if (i == 0) floorTime = t, floorMem = m;
    std::printf("%-26s %10.1f ms %9.1f ms %9.1f ms %10.1f ms %8.1f MB %7.2fx %7.2fx\n",
                configs[i].Name.c_str(), t, Median(exec), Median(start), Median(ready),
                m / 1024.0, t / floorTime, m / floorMem);
  }
  std::printf("time x: exec to the first painted rows against the floor's exec to its first "
              "paint;\ntargets: 10,000 entries at most 1.3x the floor, 100,000 at most 1.5x\n");
  return 0;
}
