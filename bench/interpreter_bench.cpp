// Output interpreter throughput: a realistic transcript of a media download (site lines,
// two destinations with their progress streams, the merge) followed by a format listing,
// fed line by line through InterpretLine. Reported as lines per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeView.h"
#include "core/MainCore.h"

namespace {

// Appends steps + 2 lines: one for each i from 0 to steps inclusive, then the closing summary.
// With steps = 400 that is 402 lines. steps must be at least 1, since 0 would make the first
// percentage 0/0.
void AddProgress(std::vector<std::string>& lines, const char* size, int steps) {
  char buf[160];
  for (int i = 0; i <= steps; ++i) {
    const double pct = 100.0 * i / steps;
    // The modulo keeps the ETA's seconds field at two digits: with 400 steps the first line has
    // 400 % 60 = 40, so it reads 00:40, and the count wraps each time it passes zero.
    std::snprintf(buf, sizeof buf, "[download] %5.1f%% of %s at  2.47MiB/s ETA 00:%02d", pct, size,
                  (steps - i) % 60);
    lines.push_back(buf);
  }
  // The loop's last line already says 100.0%; this one differs in form, with no decimal and an
  // elapsed time in place of the ETA.
  std::snprintf(buf, sizeof buf, "[download] 100%% of %s in 00:00:04 at 2.41MiB/s", size);
  lines.push_back(buf);
}

// Builds 488 lines, 464 of them from the two AddProgress calls, so the measured rate is mostly
// that of progress lines.
std::vector<std::string> Transcript() {
  const std::string folder = "/home/user/Videos/";
  const std::string name = "Some_Video_Title_With_A_Longer_Name-dQw4w9WgXcQ";
  std::vector<std::string> lines = {
      "[youtube] Extracting URL: https://www.youtube.com/watch?v=dQw4w9WgXcQ",
      "[youtube] dQw4w9WgXcQ: Downloading webpage",
      "[youtube] dQw4w9WgXcQ: Downloading android player API JSON",
      "[youtube] dQw4w9WgXcQ: Downloading m3u8 information",
      "[info] dQw4w9WgXcQ: Downloading 1 format(s): 137+140",
      "[download] Destination: " + folder + name + ".f137.mp4",
  };
  AddProgress(lines, "  48.23MiB", 400);
  lines.push_back("[download] Destination: " + folder + name + ".f140.m4a");
  AddProgress(lines, "   3.27MiB", 60);
  lines.push_back("[Merger] Merging formats into \"" + folder + name + ".mp4\"");
  lines.push_back("Deleting original file " + folder + name + ".f137.mp4 (pass -k to keep)");
  lines.push_back("Deleting original file " + folder + name + ".f140.m4a (pass -k to keep)");
  lines.push_back("[youtube] dQw4w9WgXcQ: Downloading webpage");
  lines.push_back("[info] Available formats for dQw4w9WgXcQ:");
  lines.push_back("ID  EXT   RESOLUTION FPS CH |   FILESIZE   TBR PROTO | VCODEC        ACODEC");
  lines.push_back("--------------------------------------------------------------------------");
  const char* rows[] = {
      "139 m4a   audio only      2 |    1.22MiB   49k https | audio only    mp4a.40.5",
      "140 m4a   audio only      2 |    3.27MiB  130k https | audio only    mp4a.40.2",
      "160 mp4   256x144     25    |    2.01MiB   80k https | avc1.4d400c   video only",
      "133 mp4   426x240     25    |    4.05MiB  161k https | avc1.4d4015   video only",
      "134 mp4   640x360     25    |    7.12MiB  283k https | avc1.4d401e   video only",
      "135 mp4   854x480     25    |   12.90MiB  513k https | avc1.4d401f   video only",
      "136 mp4   1280x720    25    |   24.31MiB  967k https | avc1.4d401f   video only",
      "137 mp4   1920x1080   25    |   48.23MiB 1918k https | avc1.640028   video only",
      "18  mp4   640x360     25  2 |   10.11MiB  402k https | avc1.42001E   mp4a.40.2",
      "22  mp4   1280x720    25  2 | ~ 28.00MiB 1114k https | avc1.64001F   mp4a.40.2",
  };
  for (const char* row : rows) lines.push_back(row);
  return lines;
}

// No job is started: one record is put in the history by hand and made current, so lines reach
// InterpretLine without a tool process.
void BM_InterpretTranscript(benchmark::State& state) {
  TFakeView view;
  TMainCore core(view, "/nonexistent-store/", "/home/user/");
  auto item = std::make_unique<TDLInfo>();
  item->Address = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  item->Folder = "/home/user/Videos/";
  item->State = dlsDownloading;
  core.History().push_back(std::move(item));
  // The pointer is taken from the history because item is null after the move; the history keeps
  // ownership.
  core.Job().MakeCurrent(core.History().front().get());
  // Built before the timed loop, so formatting the text is not measured.
  const std::vector<std::string> lines = Transcript();
  bool changed = false;
  for (auto _ : state) {
    // Nothing is reset between passes: each one after the first starts from the record and core as
    // the previous pass left them.
    for (const std::string& line : lines) core.Jobs().InterpretLine(line, changed);
    benchmark::DoNotOptimize(changed);
  }
  // Counts lines, not passes: 100 iterations give 48,800 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
  // kIsRate divides the total by the elapsed time, giving the items rate again under a name of its
  // own.
  state.counters["lines_per_s"] = benchmark::Counter(
      double(state.iterations()) * double(lines.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InterpretTranscript);

}  // namespace

BENCHMARK_MAIN();
