// The worker against the real yt-dlp and the local fixture server: the files appear and
// the tool's lines are relayed whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "FixtureServer.h"
#include "JobHarness.h"
#include "StandIn.h"

namespace {

namespace fs = std::filesystem;

// What one run leaves behind, copied out of the harness so that the tests can look at it after the
// worker is gone. LaunchError is -1 when the tool did start.
struct TResult {
  std::vector<std::string> Lines;
  int FinishedCalls = 0;
  int32_t LaunchError = 0;
};

// Runs one job to its end and returns what it relayed. A run over 120 seconds fails the test but
// still returns, since gtest's fatal assertions need a void function; the caller then checks
// whatever lines had arrived.
TResult RunYtDlp(TJobKind kind, const std::string& address, const std::string& folder) {
  TJobValues job;
  job.Kind = kind;
  job.Format = "best";
  // BuildArguments joins folder and template as they are, so the separator has to be here.
  job.Folder = folder + "/";
  job.Address = address;
  job.Executable = "yt-dlp";
  // With --restrict-filenames, blanks in the title become underscores, as in
  // Fixture_clip_1-page-1.mp4; .90 caps the title at 90 characters.
  job.OutputFormat = "%(title).90s-%(id)s.%(ext)s";
  TJobRun run;
  run.Start(job);
  EXPECT_TRUE(run.RunToEnd(std::chrono::seconds(120)));
  return {run.Lines, run.FinishedCalls, run.Downloader->LaunchError()};
}

// Searching backwards from position 0 can match only at the very start of a line.
bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

TEST(DownloaderThreadE2E, MediaDownloadWritesTheFile) {
  TFixtureServer server;
  StandIn::TTempDir dir;
  TResult r = RunYtDlp(TJobKind::Media, server.Url("page.html"), dir.Path());
  EXPECT_EQ(r.LaunchError, -1);
  EXPECT_EQ(r.FinishedCalls, 1);
  std::string dest = "[download] Destination: " + dir.Path() + "/Fixture_clip_1-page-1.mp4";
  EXPECT_NE(std::find(r.Lines.begin(), r.Lines.end(), dest), r.Lines.end());
  // The prefix stops before the decimals, so both 100% and 100.0% match.
  EXPECT_TRUE(HasLineStartingWith(r.Lines, "[download] 100"));
  EXPECT_EQ(fs::file_size(dir.File("Fixture_clip_1-page-1.mp4")),
            fs::file_size(fs::path(MORVA_WEB_DIR) / "clip.mp4"));
}

TEST(DownloaderThreadE2E, FormatListingPrintsTheRows) {
  TFixtureServer server;
  StandIn::TTempDir dir;
  TResult r = RunYtDlp(TJobKind::Formats, server.Url("page.html"), dir.Path());
  EXPECT_EQ(r.FinishedCalls, 1);
  auto at = std::find_if(r.Lines.begin(), r.Lines.end(), [](const std::string& l) {
    return l.rfind("[info] Available formats for ", 0) == 0;
  });
  ASSERT_NE(at, r.Lines.end());
  // The header, the rule and one row for the single video.
  ASSERT_GE(r.Lines.end() - at, 4);
  // Counted from the [info] line at 0: the header is 1, the rule 2 and the first format row 3,
  // hence the four lines required above.
  EXPECT_EQ(at[1].rfind("ID", 0), 0u) << at[1];
  EXPECT_EQ(at[3].rfind("0  mp4", 0), 0u) << at[3];
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DownloaderThreadE2E, SubtitleJobWritesTheVtt) {
  TFixtureServer server;
  StandIn::TTempDir dir;
  TResult r = RunYtDlp(TJobKind::Subtitles, server.Url("page.html"), dir.Path());
  EXPECT_EQ(r.FinishedCalls, 1);
  std::string file = dir.File("Fixture_clip_1-page-1.en.vtt");
  EXPECT_NE(std::find(r.Lines.begin(), r.Lines.end(), "[info] Writing video subtitles to: " + file),
            r.Lines.end());
  EXPECT_EQ(StandIn::ReadFile(file), StandIn::ReadFile(std::string(MORVA_WEB_DIR) + "/clip.vtt"));
  // The job passes --skip-download, so the subtitles must come without the video.
  EXPECT_FALSE(fs::exists(dir.File("Fixture_clip_1-page-1.mp4")));
}

TEST(DownloaderThreadE2E, TwoVideoPageGivesBothFiles) {
  TFixtureServer server;
  StandIn::TTempDir dir;
  TResult r = RunYtDlp(TJobKind::Media, server.Url("two.html"), dir.Path());
  // Both videos come from a single run of the tool, so there is still one finish.
  EXPECT_EQ(r.FinishedCalls, 1);
  EXPECT_TRUE(HasLineStartingWith(r.Lines, "[download] Downloading playlist: "));
  EXPECT_TRUE(fs::exists(dir.File("Fixture_pair_1-two-1.mp4")));
  EXPECT_TRUE(fs::exists(dir.File("Fixture_pair_2-two-2.mp4")));
}

}  // namespace

namespace {

TEST(DownloaderThreadE2E, ListingIsOneJsonLineAndFetchesNothing) {
  TFixtureServer server;
  StandIn::TTempDir dir;
  TResult r = RunYtDlp(TJobKind::Listing, server.Url("three.html"), dir.Path());
  EXPECT_EQ(r.FinishedCalls, 1);
  // Other lines, such as warnings, may come before the JSON, so it is looked up by its opening
  // brace.
  const auto json = std::find_if(r.Lines.begin(), r.Lines.end(),
                                 [](const std::string& l) { return l.rfind("{", 0) == 0; });
  ASSERT_NE(json, r.Lines.end());
  // A closing brace at the end of the same line shows that the JSON was not cut into pieces.
  EXPECT_EQ(json->back(), '}');
  EXPECT_NE(json->find("\"title\": \"Fixture three (3)\""), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
