// The "Download playlist" window over a 5,000-entry listing: from the tool's answer (the
// JSON text) to the window painted with its rows, and one key typed into its filter box
// with the list repainted. Targets: under 300 ms and under 20 ms.
//   QT_QPA_PLATFORM=offscreen build/bench/playlist_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTreeView>
#include <random>
#include <string>

#include "dialogs/PlaylistListing.h"
#include "dialogs/PlaylistSelect.h"

namespace {

// A channel's flat listing as yt-dlp prints it: one object per video with its address,
// title, duration, view count and four thumbnails, about 1 KB each.
std::string ChannelListing(int entries) {
  static const char* const kWords[] = {"Live", "at", "the", "Royal", "Hall", "Official", "Video",
                                       "Guide", "How", "to", "Build", "Garden", "Cat", "Review",
                                       "Part", "Album", "Walk", "City", "Night", "Lesson"};
  static const char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYabcdefghijklmnopqrstuvwxy0123456789-_";
  std::mt19937 rng(42);
  std::string json = R"({"id": "UCbench", "channel": "Bench", "title": "Bench - Videos", )"
                     R"("_type": "playlist", "entries": [)";
  for (int i = 0; i < entries; ++i) {
    std::string id, title;
    for (int k = 0; k < 11; ++k) id += kIdChars[rng() % (sizeof(kIdChars) - 1)];
    for (int w = 0, n = 3 + int(rng() % 9); w < n; ++w)
      title += std::string(w ? " " : "") + kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    if (i) json += ", ";
    json += R"({"_type": "url", "ie_key": "Youtube", "id": ")" + id +
            R"(", "url": "https://www.youtube.com/watch?v=)" + id + R"(", "title": ")" + title +
            R"(", "description": null, "duration": )" + std::to_string(30 + rng() % 7200) +
            R"(.0, "channel_id": null, "channel": null, "channel_url": null, "uploader": null, )"
            R"("uploader_id": null, "uploader_url": null, "thumbnails": [)";
    for (int t = 0; t < 4; ++t)
      json += std::string(t ? ", " : "") + R"({"url": "https://i.ytimg.com/vi/)" + id +
              R"(/hqdefault.jpg?sqp=-oaymwEbCKgBEF5IVfKriqkDDggBFQAAiEIYAXABwAEG", "height": 94, "width": 168})";
    json += R"(], "timestamp": null, "release_timestamp": null, "availability": null, )"
            R"("view_count": )" + std::to_string(rng() % 1000000) +
            R"(, "live_status": null, "__x_forwarded_for_ip": null})";
  }
  json += "]}";
  return json;
}

void BM_ListingAppears(benchmark::State& state) {
  const std::string json = ChannelListing(int(state.range(0)));
  for (auto _ : state) {
    TPlaylistListing listing;
    std::string error;
    if (!ReadPlaylistListing(json, "https://www.youtube.com/@bench/videos", listing, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    TPlaylistSelectForm f(nullptr, std::move(listing), "https://www.youtube.com/@bench/videos");
    f.show();
    // What a paint of the window costs, rows included.
    benchmark::DoNotOptimize(f.grab());
    state.PauseTiming();
    f.close();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["json_bytes"] = double(json.size());
}
BENCHMARK(BM_ListingAppears)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterPerKey(benchmark::State& state) {
  TPlaylistListing listing;
  std::string error;
  ReadPlaylistListing(ChannelListing(int(state.range(0))), "x", listing, error);
  TPlaylistSelectForm f(nullptr, std::move(listing), "x");
  f.show();
  f.grab();
  // Typing "Garden" and erasing it again: narrowing and widening keys alike.
  const QString word = "Garden";
  int key = 0;
  for (auto _ : state) {
    const int step = key++ % 12;
    const int length = step < 6 ? step + 1 : 11 - step;
    f.eFilter->setText(word.left(length));
    benchmark::DoNotOptimize(f.lvEntries->grab());
  }
}
BENCHMARK(BM_FilterPerKey)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
