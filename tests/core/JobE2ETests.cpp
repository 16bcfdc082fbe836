// Whole jobs with the real yt-dlp against the local fixture server: what the working
// state makes of the tool's actual lines.

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "FixtureServer.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;

class JobE2ETest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = "yt-dlp";
  }
  void Run(TJobKind kind, const std::string& page) {
    View.Address = Server.Url(page);
    Core->StartJob(kind);
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(View.Messages.empty());
  }
  std::string FileOf(const TDLInfo& item) {
    std::string path;
    EXPECT_TRUE(ItemFilePath(item, path)) << item.Folder << item.Filename;
    return path;
  }

  TFixtureServer Server;
};

TEST_F(JobE2ETest, MediaDownload) {
  Run(TJobKind::Media, "page.html");
  const TDLInfo& item = At(0);
  EXPECT_EQ(item.State, dlsDownloaded);
  EXPECT_EQ(item.Folder, Profile());
  EXPECT_EQ(item.Filename, "Fixture_clip_1-page-1.mp4");
  EXPECT_EQ(item.Progress, 100);
  EXPECT_EQ(item.Site, "generic");
  EXPECT_EQ(item.ID, "page");
  EXPECT_EQ(fs::file_size(FileOf(item)), fs::file_size(fs::path(MORVA_WEB_DIR) / "clip.mp4"));
  EXPECT_EQ(View.ProgressPos, 1024);
  EXPECT_EQ(View.Output.rfind(item.Filename + "\r\n[download] 100", 0), 0u) << View.Output;
}

TEST_F(JobE2ETest, FormatListing) {
  Run(TJobKind::Formats, "page.html");
  EXPECT_EQ(At(0).State, dlsNone);  // a listing fetched no file
  ASSERT_EQ(View.FormatsShown.size(), 1u);
  ASSERT_EQ(View.FormatsShown[0].size(), 1u);
  EXPECT_EQ(View.FormatsShown[0][0].rfind("0 ", 0), 0u) << View.FormatsShown[0][0];
  EXPECT_EQ(View.FormatItems.back(), "0");
  EXPECT_EQ(View.FormatItems.size(), kFormatPresets.size() + 1);
}

// Download of an address the history knows uses the format the box shows, not the
// record's: the record's own one is one the page does not offer.
TEST_F(JobE2ETest, ADownloadUsesTheBoxsFormatForAKnownAddress) {
  TDLInfo& old = Older(Server.Url("page.html"));
  old.Format = "bestaudio[ext=opus]";
  old.State = dlsFailed;
  View.Format = "b";
  Run(TJobKind::Media, "page.html");
  ASSERT_EQ(&At(0), &old);
  EXPECT_EQ(old.Format, "b");
  EXPECT_EQ(old.State, dlsDownloaded);
  EXPECT_TRUE(Platform::FileExists(FileOf(old)));
}

TEST_F(JobE2ETest, Subtitles) {
  Run(TJobKind::Subtitles, "page.html");
  const TDLInfo& item = At(0);
  EXPECT_EQ(item.State, dlsDownloaded);
  EXPECT_EQ(item.Filename, "Fixture_clip_1-page-1.en.vtt");
  EXPECT_EQ(fs::file_size(FileOf(item)), fs::file_size(fs::path(MORVA_WEB_DIR) / "clip.vtt"));
}

// The generic site names its entries only by their formats lines; each is a record of
// its own with its file, confirmed as the job's, and the page's record names none.
TEST_F(JobE2ETest, PageWithThreeVideos) {
  Run(TJobKind::Media, "three.html");
  EXPECT_TRUE(Core->Job().Playlist());
  ASSERT_EQ(Core->History().size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const TDLInfo& entry = At(i);
    const std::string n = std::to_string(3 - i);
    SCOPED_TRACE(n);
    EXPECT_EQ(entry.State, dlsDownloaded);
    EXPECT_EQ(entry.Filename, "Fixture_three_" + n + "-three-" + n + ".mp4");
    EXPECT_EQ(entry.ID, "three-" + n);
    std::string path;
    bool foreign = true;
    EXPECT_TRUE(Core->JobFilePath(entry, path, foreign));
    EXPECT_FALSE(foreign);
    EXPECT_EQ(path, Profile() + entry.Filename);
  }
  const TDLInfo& page = At(3);
  EXPECT_EQ(page.Address, Server.Url("three.html"));
  EXPECT_EQ(page.State, dlsDownloaded);
  EXPECT_EQ(page.Filename, "");
  EXPECT_EQ(page.Title, "Fixture three");
  Core->RefreshHistory();
  EXPECT_EQ(Core->CellText(3, hcTitle), "Fixture three");
}

// A feed whose second entry is gone: two entries Downloaded, the third Failed under its
// own address, and the feed's record Failed with the count.
TEST_F(JobE2ETest, FeedWithAMissingEntry) {
  Run(TJobKind::Media, "feed.xml");
  ASSERT_EQ(Core->History().size(), 4u);
  EXPECT_EQ(At(0).State, dlsDownloaded);
  EXPECT_EQ(At(0).Filename, "Third_clip-three.mp4");
  EXPECT_EQ(At(1).State, dlsFailed);
  EXPECT_EQ(At(1).Filename, "");
  EXPECT_EQ(At(1).Address.rfind(Server.Url("missing.mp4"), 0), 0u) << At(1).Address;
  EXPECT_EQ(At(2).State, dlsDownloaded);
  EXPECT_EQ(At(2).Filename, "First_clip-one.mp4");
  EXPECT_EQ(At(3).State, dlsFailed);
  Core->RefreshHistory();
  EXPECT_EQ(Core->CellText(3, hcTitle), "Fixture feed (2 of 3 downloaded)");
  EXPECT_EQ(Core->CellText(1, hcTitle), At(1).Address);
  EXPECT_TRUE(Platform::FileExists(Profile() + "First_clip-one.mp4"));
  EXPECT_TRUE(Platform::FileExists(Profile() + "Third_clip-three.mp4"));
}

// The playlist's closing line carries its title, "100% Hits": no progress line, so the
// complete job keeps its progress and ends Downloaded.
TEST_F(JobE2ETest, TitleWithAPerCentSign) {
  Run(TJobKind::Media, "hits.html");
  const TDLInfo& item = At(0);
  EXPECT_EQ(Core->Output().Last(), "[download] Finished downloading playlist: 100% Hits");
  EXPECT_EQ(item.State, dlsDownloaded);
  EXPECT_EQ(item.Progress, 100);
  EXPECT_EQ(item.Filename, "100%_Hits_2-hits-2.mp4");
  EXPECT_TRUE(Platform::FileExists(FileOf(At(1))));
  EXPECT_TRUE(Platform::FileExists(FileOf(item)));
  EXPECT_EQ(At(2).Title, "100% Hits");
  EXPECT_EQ(At(2).State, dlsDownloaded);
  EXPECT_TRUE(View.ProgressShown);
}

// A user's own configuration asks for subtitles and silences progress: the subtitles
// fetched first never stand for the video, and the tool's exit status tells a finished
// download (the page's video) from a broken one (a page whose video is missing).
TEST_F(JobE2ETest, UserConfigurationWithSubtitlesAndNoProgress) {
  struct TCase {
    const char* Config;
    const char* Page;
    TDLState State;
    std::string Filename;
    std::string Subtitles;  // written beside it all the same
  };
  const std::string clip = "Fixture_clip_1-page-1", broken = "Fixture_broken_1-broken-1";
  const std::vector<TCase> cases = {
      {"--write-subs\n", "page.html", dlsDownloaded, clip + ".mp4", clip + ".en.vtt"},
      {"--write-subs\n--no-progress\n", "page.html", dlsDownloaded, clip + ".mp4",
       clip + ".en.vtt"},
      {"--write-subs\n", "broken.html", dlsFailed, "", broken + ".en.vtt"},
      {"--write-subs\n--no-progress\n", "broken.html", dlsFailed, "", broken + ".en.vtt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Config) + c.Page);
    TTempDir config;
    fs::create_directories(config.File("yt-dlp"));
    WriteFile(config.File("yt-dlp/config"), c.Config);
    StandIn::TScopedEnv env("XDG_CONFIG_HOME", config.Path());
    Core->History().clear();
    Run(TJobKind::Media, c.Page);
    const TDLInfo& item = At(0);
    EXPECT_EQ(item.State, c.State);
    EXPECT_EQ(item.Filename, c.Filename);
    EXPECT_TRUE(Platform::FileExists(Profile() + c.Subtitles));
  }
}

// A feed of three clips, sent slowly: while the first one comes, the user changes the
// format and the folder for a next job. The entries the tool reaches afterwards keep the
// job's own, and their files are where their records say.
class SlowJobE2ETest : public JobE2ETest {};

TEST_F(SlowJobE2ETest, PlaylistEntriesKeepTheJobsFormatAndFolder) {
  TFixtureServer slow(MORVA_WEB_DIR, 120);
  const std::string chosen = Temp.Path() + "/chosen/";
  fs::create_directories(chosen);
  fs::create_directories(Profile());
  Core->Folders() = {chosen};
  View.FolderIdx = 1;
  View.Format = "b";
  View.Address = slow.Url("feed.xml");
  Core->StartJob(TJobKind::Media);
  // The first clip is on its way.
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).ID == "one" && At(0).Progress > 0; },
                             std::chrono::seconds(60)));
  View.FolderIdx = 0;
  View.Format = "worst";
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }, std::chrono::seconds(120)));
  int entries = 0;
  for (const auto& record : Core->History()) {
    SCOPED_TRACE(record->ID);
    EXPECT_EQ(record->Format, "b");
    EXPECT_EQ(record->Folder, chosen);
    if (record->ID == "one" || record->ID == "three") {
      ++entries;
      EXPECT_EQ(record->State, dlsDownloaded);
      EXPECT_TRUE(Platform::FileExists(FileOf(*record)));
    }
  }
  EXPECT_EQ(entries, 2);
  // Nothing went to the folder the box shows now.
  EXPECT_TRUE(fs::is_empty(Profile()));
}

// Watches /proc for processes whose command line holds `needle`, every few milliseconds
// while it lives: the most seen at once, and when each first appeared (its start time).
class TProcWatcher {
 public:
  explicit TProcWatcher(std::string needle)
      : Needle(std::move(needle)), Thread([this] { Watch(); }) {}
  ~TProcWatcher() {
    Done = true;
    Thread.join();
  }
  TProcWatcher(const TProcWatcher&) = delete;
  TProcWatcher& operator=(const TProcWatcher&) = delete;
  std::size_t MostAtOnce() {
    std::lock_guard<std::mutex> lock(Lock);
    return Most;
  }
  // The start time (clock ticks after boot) of the first process seen for each text of
  // `names` its command line held.
  std::map<std::string, unsigned long long> Starts(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(Lock);
    std::map<std::string, unsigned long long> starts;
    for (const auto& [pid, seen] : Seen)
      for (const std::string& name : names)
        if (seen.CommandLine.find(name) != std::string::npos &&
            (starts.count(name) == 0 || seen.Start < starts[name]))
          starts[name] = seen.Start;
    return starts;
  }

 private:
  struct TSeen {
    std::string CommandLine;
    unsigned long long Start = 0;
  };
  // A file of /proc, or nothing once its process has gone: a read then fails with ESRCH,
  // which a stream would throw from.
  static std::string ReadGone(const std::filesystem::path& path) {
    std::string text;
#ifdef __linux__
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, std::size_t(n));
    ::close(fd);
#else
    (void)path;
#endif
    return text;
  }
  void Watch() {
    while (!Done) {
      std::size_t now = 0;
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = ReadGone(entry.path() / "cmdline");
        if (text.find(Needle) == std::string::npos) continue;
        ++now;
        std::lock_guard<std::mutex> lock(Lock);
        if (Seen.count(pid) != 0) continue;
        // Field 22 of stat, after the command name in parentheses.
        const std::string line = ReadGone(entry.path() / "stat");
        const std::size_t name = line.rfind(')');
        if (name == std::string::npos) continue;  // gone meanwhile
        std::istringstream rest(line.substr(std::min(line.size(), name + 2)));
        std::string field;
        for (int i = 3; i < 22 && rest >> field; ++i) {
        }
        TSeen seen;
        seen.CommandLine = text;
        rest >> seen.Start;
        Seen[pid] = seen;
      }
      {
        std::lock_guard<std::mutex> lock(Lock);
        Most = std::max(Most, now);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  const std::string Needle;
  std::mutex Lock;
  std::size_t Most = 0;
  std::map<std::string, TSeen> Seen;
  std::atomic<bool> Done{false};
  std::thread Thread;
};

// Six slow downloads with three at once: never more than three tools, the tools start
// in the order the addresses were given, and every one ends Downloaded; a seventh,
// stopped while it waits, never runs.
TEST_F(SlowJobE2ETest, ThreeAtOnceOfSixInOrder) {
#ifndef __linux__
  GTEST_SKIP() << "the process watcher reads /proc";
#endif
  TTempDir web;
  std::vector<std::string> names;
  for (int i = 1; i <= 7; ++i) {
    names.push_back("v" + std::to_string(i) + ".mp4");
    fs::copy_file(fs::path(MORVA_WEB_DIR) / "clip.mp4", web.File(names.back()));
  }
  // 4 KiB each, 512 bytes every 200 ms: well over a second per download.
  TFixtureServer slow(web.Path(), 200);
  fs::create_directories(Profile());
  Core->Settings().DownloadsAtOnce = 3;
  std::string addresses;
  for (const std::string& name : names) addresses += slow.Url(name) + "\n";
  View.Address = addresses;
  TProcWatcher watcher("http://127.0.0.1:" + std::to_string(slow.Port()) + "/");
  Core->StartJob(TJobKind::Media);
  auto record = [&](int i) -> TDLInfo& {
    for (auto& item : Core->History())
      if (item->Address == slow.Url(names[std::size_t(i - 1)])) return *item;
    throw std::runtime_error("no record");
  };
  EXPECT_EQ(Core->Jobs().RunningCount(), 3);
  EXPECT_EQ(record(4).State, dlsQueued);
  ASSERT_EQ(record(7).State, dlsQueued);
  // Stop on the queued row of the seventh, the top one.
  Core->RefreshHistory();
  ASSERT_EQ(&record(7), Core->History().front().get());
  View.Selected = 0;
  Core->StopSelected();
  EXPECT_EQ(record(7).State, dlsStopped);
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded() && Core->Queue().Empty(); },
                             std::chrono::seconds(120)));
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_EQ(watcher.MostAtOnce(), 3u);
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record(i).State, dlsDownloaded);
    EXPECT_EQ(fs::file_size(FileOf(record(i))),
              fs::file_size(fs::path(MORVA_WEB_DIR) / "clip.mp4"));
  }
  EXPECT_EQ(record(7).State, dlsStopped);
  EXPECT_EQ(record(7).Started, 0.0);
  // The tools started in the addresses' order; the seventh never did.
  const std::map<std::string, unsigned long long> starts = watcher.Starts(names);
  ASSERT_EQ(starts.size(), 6u);
  EXPECT_EQ(starts.count("v7.mp4"), 0u);
  for (int i = 1; i < 6; ++i)
    EXPECT_LE(starts.at(names[std::size_t(i - 1)]), starts.at(names[std::size_t(i)])) << i;
  // The last three waited for a slot: each started after one of the first three ended.
  EXPECT_LT(record(3).Started, record(4).Started);
}

// A queued job moved down the list starts before the one it passed, with the real tool.
TEST_F(SlowJobE2ETest, AQueuedJobMovedDownStartsBeforeTheOneItPassed) {
#ifndef __linux__
  GTEST_SKIP() << "the process watcher reads /proc";
#endif
  TTempDir web;
  std::vector<std::string> names;
  for (int i = 1; i <= 3; ++i) {
    names.push_back("m" + std::to_string(i) + ".mp4");
    fs::copy_file(fs::path(MORVA_WEB_DIR) / "clip.mp4", web.File(names.back()));
  }
  TFixtureServer slow(web.Path(), 200);
  fs::create_directories(Profile());
  View.Address = slow.Url(names[0]) + " " + slow.Url(names[1]) + " " + slow.Url(names[2]);
  TProcWatcher watcher("http://127.0.0.1:" + std::to_string(slow.Port()) + "/");
  Core->StartJob(TJobKind::Media);
  Core->RefreshHistory();
  // The top row is the third address, queued last: down, it passes the second.
  ASSERT_EQ(Core->History().front()->Address, slow.Url(names[2]));
  View.Selected = 0;
  Core->SelectionChanged();
  ASSERT_TRUE(Core->CanMoveSelected(false));
  Core->MoveSelected(false);
  EXPECT_EQ(View.Selected, 1);
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded() && Core->Queue().Empty(); },
                             std::chrono::seconds(120)));
  for (const auto& item : Core->History()) EXPECT_EQ(item->State, dlsDownloaded) << item->Address;
  const std::map<std::string, unsigned long long> starts = watcher.Starts(names);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_LE(starts.at(names[0]), starts.at(names[2]));
  EXPECT_LT(starts.at(names[2]), starts.at(names[1]));
}

}  // namespace
