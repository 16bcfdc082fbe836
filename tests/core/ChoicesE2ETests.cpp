// The Downloads choices and the audio-only formats with the real yt-dlp (and Debian's
// ffmpeg and sqlite3) against a local server: what reaches the tool does what it says.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "FixtureServer.h"
#include "engine/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// Runs a program to its end; its exit code, or -1 when it could not be started.
int RunTool(const std::string& exe, const std::vector<std::string>& args,
            std::string* output = nullptr) {
  // The result is -1 for a program that did not start and also for one whose exit code cannot be
  // had, so callers that compare with 0 treat both as failure.
  TChildProcess p;
  if (p.Start(exe, args) != 0) return -1;
  char buf[4096];
  for (;;) {
    // Zero or less ends the loop, so the cast to an unsigned size below sees only positive counts.
    // Output is read even when the caller wants none of it, or a talkative program could stall on
    // output nobody takes.
    const std::ptrdiff_t n = p.Read(buf, sizeof buf, 60000);
    if (n <= 0) break;
    if (output) output->append(buf, std::size_t(n));
  }
  // A program may close its output shortly before it exits, so its end is polled for up to 200
  // times 10 ms, about two seconds, before the exit code is asked for.
  for (int i = 0; i < 200 && p.Running(); ++i) TestPlatform::SleepMs(10);
  int64_t code = -1;
  return p.ExitCode(code) ? int(code) : -1;
}

bool Have(const char* program) {
  // Programs differ in the spelling they accept: ffmpeg answers to the single dash, others only to
  // the double one. Either succeeding is enough.
  return RunTool(program, {"-version"}) == 0 || RunTool(program, {"--version"}) == 0;
}

// Joins the core fixture to a served folder. A test first writes its media and pages into Web,
// then calls Run, which starts the server if needed, sets the address and pumps the view until the
// job is over. Downloads land in Profile().
class ChoicesE2E : public CoreFixture {
 protected:
  // The base goes first because it creates Core, whose settings the next line changes.
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = "yt-dlp";
    fs::create_directories(Web.Path() + "/private");
    fs::create_directories(Profile());
  }
  // A page with one video (and its subtitles, when given) in the served folder.
  void Page(const std::string& name, const std::string& media, const std::string& vtt = "") {
    // The stream is a temporary that closes at the end of the statement, so the page is complete
    // on disk before a job asks for it.
    std::ofstream(Web.File(name))
        << "<!DOCTYPE html><html><head><title>Clip</title></head><body>"
        << "<video src=\"" << media << "\">"
        << (vtt.empty() ? "" : "<track kind=\"subtitles\" srclang=\"en\" src=\"" + vtt + "\">")
        << "</video></body></html>";
  }
  // A second of real video and sound, made by ffmpeg.
  void MakeClip(const std::string& name) {
    // Both inputs are generated by ffmpeg's lavfi device, so no media file is needed. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(
        RunTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                           "-f", "lavfi", "-i", "color=c=blue:s=64x64:d=1", "-shortest", "-c:v",
                           "mpeg4", "-c:a", "aac", "-y", Web.File(name)}),
        0);
  }
  void Run(const std::string& page) {
    // The server is made at the first Run and kept, so later runs in the same test use the same
    // one.
    if (!Server) Server = std::make_unique<TFixtureServer>(Web.Path());
    View.Address = Server->Url(page);
    Core->StartJob(TJobKind::Media);
    // The real tool gets 120 seconds in place of PumpUntil's default of 20.
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }, std::chrono::seconds(120)));
  }

  // Declared before Server so that it is destroyed after it: the folder outlives the server that
  // reads from it.
  StandIn::TTempDir Web;
  std::unique_ptr<TFixtureServer> Server;
};

TEST_F(ChoicesE2E, CookiesFromAFirefoxProfileOpenAPageThatRefusesStrangers) {
  fs::copy_file(fs::path(MORVA_WEB_DIR) / "clip.mp4", Web.Path() + "/private/clip.mp4");
  Page("private/page.html", "clip.mp4");
  Run("private/page.html");
  // The run without cookies has to fail first; otherwise the success further down would not show
  // that the cookie opened the page.
  EXPECT_EQ(At(0).State, dlsFailed) << View.Output;

  // A profile as Firefox keeps it, its cookies database written with sqlite3.
  StandIn::TTempDir home;
  const std::string profile = home.Path() + "/.mozilla/firefox/morva.default-release";
  fs::create_directories(profile);
  std::ofstream(home.Path() + "/.mozilla/firefox/profiles.ini")
      << "[Profile0]\nName=default-release\nIsRelative=1\nPath=morva.default-release\nDefault=1\n";
  // The row carries an expiry far in the future so that the cookie still counts as valid, and
  // isSecure 0 so that it may be sent over plain HTTP.
  ASSERT_EQ(
      RunTool("sqlite3",
              {profile + "/cookies.sqlite",
               "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL "
               "DEFAULT '', name TEXT, value TEXT, host TEXT, path TEXT, expiry INTEGER, "
               "lastAccessed INTEGER, creationTime INTEGER, isSecure INTEGER, isHttpOnly INTEGER, "
               "inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0, "
               "rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0);"
               "INSERT INTO moz_cookies (name, value, host, path, expiry, lastAccessed, "
               "creationTime, isSecure, isHttpOnly) VALUES ('morva_pass', '1', '127.0.0.1', '/', "
               "4102444800, 0, 0, 0, 0);"}),
      0);
  // HOME leads the tool to the profile made above instead of the one of whoever runs the tests.
  StandIn::TScopedEnv env("HOME", home.Path());
  Core->Settings().CookiesBrowser = "firefox";
  Run("private/page.html");
  EXPECT_EQ(At(0).State, dlsDownloaded) << View.Output;
  EXPECT_EQ(At(0).Filename, "Clip_1-page-1.mp4");
}

TEST_F(ChoicesE2E, SpeedLimitHoldsTheDownloadBack) {
  {
    std::ofstream big(Web.File("big.mp4"), std::ios::binary);
    const std::string block(64 * 1024, 'm');
    for (int i = 0; i < 32; ++i) big << block;  // 2 MiB
  }
  Page("big.html", "big.mp4");
  Core->Settings().SpeedLimit = "500K";
  // The measured time includes starting the server and the tool. That only lengthens it, and only
  // a lower bound is checked, so a slow machine cannot fail the test.
  const auto start = std::chrono::steady_clock::now();
  Run("big.html");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(At(0).State, dlsDownloaded) << View.Output;
  EXPECT_EQ(fs::file_size(Profile() + At(0).Filename), 2u * 1024 * 1024);
  // 2 MiB at 500 KiB a second take four seconds; without the limit a blink.
  EXPECT_GE(took, std::chrono::seconds(3));
}

TEST_F(ChoicesE2E, AudioOnlyChoiceGivesAnMp3AndEmbeddedSubtitlesAnMp4) {
  // Skipping has to come before MakeClip, which would report a missing ffmpeg as a failure.
  if (!Have("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  MakeClip("clip.mp4");
  fs::copy_file(fs::path(MORVA_WEB_DIR) / "clip.vtt", Web.File("clip.vtt"));
  Page("page.html", "clip.mp4", "clip.vtt");

  View.Format = "audio: mp3";
  Run("page.html");
  EXPECT_EQ(At(0).State, dlsDownloaded) << View.Output;
  EXPECT_EQ(At(0).Format, "audio: mp3");
  EXPECT_EQ(At(0).Filename, "Clip_1-page-1.mp3");
  EXPECT_TRUE(fs::exists(Profile() + "Clip_1-page-1.mp3"));
  // Re-queue gives the choice back.
  View.Selected = 0;
  EXPECT_EQ(Core->Requeue().Format, "audio: mp3");

  Core->Settings().EmbedSubtitles = true;
  // A different name template keeps this result apart from the files of the first run.
  Core->Settings().OutputFormat = "%(title)s-embedded.%(ext)s";
  View.Format = "best";
  View.Address.clear();
  fs::copy(Web.File("page.html"), Web.File("subs.html"));
  Run("subs.html");
  const TDLInfo& item = At(0);
  EXPECT_EQ(item.State, dlsDownloaded) << View.Output;
  EXPECT_EQ(item.Filename, "Clip_1-embedded.mp4");
  std::string streams;
  // The exit code is ignored on purpose of the check below: if ffprobe fails, streams holds no
  // subtitle entry and the expectation fails with the text it printed.
  RunTool("ffprobe",
          {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
           Profile() + item.Filename},
          &streams);
  EXPECT_NE(streams.find("subtitle"), std::string::npos) << streams;
}

TEST_F(ChoicesE2E, ExtraArgumentsComeBeforeTheEndOfOptionsAndAnAddressNever) {
  fs::copy_file(fs::path(MORVA_WEB_DIR) / "clip.mp4", Web.File("clip.mp4"));
  Page("page.html", "clip.mp4");
  // A later -o wins: the file's name shows that the user's arguments reached the tool.
  Core->Settings().ExtraArguments = "--no-mtime -o '" + Profile() + "%(id)s from extra.%(ext)s'";
  // This template alone would name the file after the page's title, so a name built from the id
  // can only come from the extra arguments. The quotes in those keep the template's blanks inside
  // one argument.
  Core->Settings().OutputFormat = "%(title)s.%(ext)s";
  Run("page.html");
  EXPECT_EQ(At(0).State, dlsDownloaded) << View.Output;
  EXPECT_EQ(At(0).Filename, "page-1 from extra.mp4");
  EXPECT_TRUE(fs::exists(Profile() + "page-1 from extra.mp4"));

  // An address that is an option's name stays an address.
  const std::string mark = Web.File("ran");
  // If the tool took this text as an option, it would create the file mark. StartJob is called
  // directly because Run would replace the address with one of the server's.
  View.Address = "--exec=touch " + mark;
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }, std::chrono::seconds(120)));
  EXPECT_EQ(At(0).State, dlsFailed);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_NE(View.Output.find("is not a valid URL"), std::string::npos) << View.Output;
}

}  // namespace
