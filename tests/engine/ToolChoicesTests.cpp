#include "engine/ToolChoices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "StandIn.h"
#include "engine/DownloaderThread.h"
#include "util/DateTime.h"

namespace {

using V = std::vector<std::string>;

TEST(ToolChoices, SplitsExtraArgumentsAsAShellWould) {
  struct {
    const char* Text;
    bool Ok;
    V Words;
  } cases[] = {
      {"", true, {}},
      {"  \t ", true, {}},
      {"--no-mtime  -N 4", true, {"--no-mtime", "-N", "4"}},
      {"-o '%(title)s [%(id)s].%(ext)s'", true, {"-o", "%(title)s [%(id)s].%(ext)s"}},
      {R"(--user-agent "Mozilla \"5\" \\ \x")", true, {"--user-agent", R"(Mozilla "5" \ \x)"}},
      {R"(a\ b c\'d)", true, {"a b", "c'd"}},
      {R"('' "")", true, {"", ""}},
      {"x'y'\"z\"", true, {"xyz"}},
      // Nothing is expanded: no variables, no globbing, no commands.
      {"$HOME * `id` $(id) ;rm", true, {"$HOME", "*", "`id`", "$(id)", ";rm"}},
      {"'open", false, {}},
      {"\"open", false, {}},
      {"ok \"open \\\"", false, {}},
  };
  for (const auto& c : cases) {
    V words;
    std::string error;
    EXPECT_EQ(SplitArguments(c.Text, words, error), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(words, c.Words) << c.Text;
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error, "") << c.Text;
    }
  }
}

TEST(ToolChoices, ExtraArgumentsMayNotBringTheirOwnEndOfOptions) {
  EXPECT_EQ(ExtraArgumentsProblem("--no-mtime"), "");
  EXPECT_EQ(ExtraArgumentsProblem("'--'x"), "");
  EXPECT_NE(ExtraArgumentsProblem("-N 4 -- https://x.invalid/v"), "");
  EXPECT_NE(ExtraArgumentsProblem("'--'"), "");
  EXPECT_NE(ExtraArgumentsProblem("'open"), "");
}

TEST(ToolChoices, SpeedLimitIsANumberWithAnOptionalUnit) {
  for (const char* ok : {"", "500K", "4.2M", "1g", "100", "0.5m"})
    EXPECT_TRUE(ValidSpeedLimit(ok)) << ok;
  for (const char* bad : {"K", "-1M", "5 M", "5MB", "1.2.3", "--exec=x", ".", "5KK"})
    EXPECT_FALSE(ValidSpeedLimit(bad)) << bad;
}

TDownloadChoices AllChosen() {
  TDownloadChoices c;
  c.CookiesBrowser = "firefox";
  c.SpeedLimit = "500K";
  c.EmbedSubtitles = c.EmbedThumbnail = c.EmbedMetadata = c.EmbedChapters = c.RemoveSponsors = true;
  c.ExtraArguments = "--no-mtime";
  return c;
}

TEST(ToolChoices, EachToolGetsOnlyWhatItTakes) {
  TDownloadChoices fileCookies = AllChosen();
  fileCookies.CookiesBrowser.clear();
  fileCookies.CookiesFile = "/home/u/cookies.txt";
  struct {
    const char* Name;
    TDownloadChoices Choices;
    TToolKind Kind;
    bool Media;
    V Args;
    V NotTaken;
  } cases[] = {
      {"yt-dlp, all",
       AllChosen(),
       TToolKind::YtDlp,
       true,
       {"--cookies-from-browser=firefox", "--limit-rate=500K", "--embed-subs", "--embed-thumbnail",
        "--embed-metadata", "--embed-chapters", "--sponsorblock-remove=sponsor", "--no-mtime"},
       {}},
      {"yt-dlp, formats list",
       AllChosen(),
       TToolKind::YtDlp,
       false,
       {"--cookies-from-browser=firefox", "--limit-rate=500K", "--no-mtime"},
       {}},
      {"youtube-dl",
       AllChosen(),
       TToolKind::YoutubeDl,
       true,
       {"--limit-rate=500K", "--write-sub", "--embed-subs", "--embed-thumbnail", "--add-metadata",
        "--no-mtime"},
       {"cookies from a browser", "embedded chapters", "SponsorBlock"}},
      {"youtube-dl, cookies file",
       fileCookies,
       TToolKind::YoutubeDl,
       false,
       {"--cookies=/home/u/cookies.txt", "--limit-rate=500K", "--no-mtime"},
       {}},
      {"unknown tool: extra arguments only",
       AllChosen(),
       TToolKind::Unknown,
       true,
       {"--no-mtime"},
       {"cookies from a browser", "a speed limit", "embedded subtitles", "an embedded thumbnail",
        "embedded metadata", "embedded chapters", "SponsorBlock"}},
      {"nothing chosen", TDownloadChoices{}, TToolKind::YtDlp, true, {}, {}},
  };
  for (const auto& c : cases) {
    V notTaken;
    EXPECT_EQ(ChoiceArguments(c.Choices, c.Kind, c.Media, &notTaken), c.Args) << c.Name;
    EXPECT_EQ(notTaken, c.NotTaken) << c.Name;
  }
}

TEST(ToolChoices, NoValueOfASettingBecomesAnOptionOfItsOwn) {
  TDownloadChoices c;
  c.CookiesFile = "-o /tmp/x --exec rm";
  c.SpeedLimit = "--exec=touch /tmp/pwned";  // not a rate: dropped, never passed
  c.CookiesBrowser = "firefox --exec x";     // not a browser the tool knows: dropped
  V notTaken;
  const V args = ChoiceArguments(c, TToolKind::YtDlp, true, &notTaken);
  EXPECT_EQ(args, V{});
  EXPECT_EQ(notTaken, (V{"cookies from a browser", "a speed limit"}));
  c.CookiesBrowser.clear();
  EXPECT_EQ(ChoiceArguments(c, TToolKind::YtDlp, true), V{"--cookies=-o /tmp/x --exec rm"});
}

TEST(ToolChoices, ArgumentsKeepTheAddressLastAfterTheEndOfOptions) {
  TJobValues job;
  job.Folder = "/v/";
  job.OutputFormat = "%(id)s.%(ext)s";
  job.Address = "--exec=rm -rf ~";
  job.Choices = AllChosen();
  job.Choices.ExtraArguments = "-N 4 --no-mtime";
  struct {
    TJobKind Kind;
    const char* Format;
    V Args;
  } cases[] = {
      {TJobKind::Media,
       "audio: mp3",
       {"-f bestaudio/best", "-x", "--audio-format", "mp3", "--restrict-filenames", "-o",
        "/v/%(id)s.%(ext)s", "--cookies-from-browser=firefox", "--limit-rate=500K", "--embed-subs",
        "--embed-thumbnail", "--embed-metadata", "--embed-chapters",
        "--sponsorblock-remove=sponsor", "-N", "4", "--no-mtime", "--", "--exec=rm -rf ~"}},
      {TJobKind::Media,
       "audio: best",
       {"-f bestaudio/best", "-x", "--restrict-filenames", "-o", "/v/%(id)s.%(ext)s",
        "--cookies-from-browser=firefox", "--limit-rate=500K", "--embed-subs", "--embed-thumbnail",
        "--embed-metadata", "--embed-chapters", "--sponsorblock-remove=sponsor", "-N", "4",
        "--no-mtime", "--", "--exec=rm -rf ~"}},
      // Only the exact choices are audio: anything else is a format code as typed.
      {TJobKind::Media,
       "Audio: mp3",
       {"-f Audio: mp3", "--restrict-filenames", "-o", "/v/%(id)s.%(ext)s",
        "--cookies-from-browser=firefox", "--limit-rate=500K", "--embed-subs", "--embed-thumbnail",
        "--embed-metadata", "--embed-chapters", "--sponsorblock-remove=sponsor", "-N", "4",
        "--no-mtime", "--", "--exec=rm -rf ~"}},
      {TJobKind::Formats,
       "audio: mp3",
       {"-F", "--cookies-from-browser=firefox", "--limit-rate=500K", "-N", "4", "--no-mtime", "--",
        "--exec=rm -rf ~"}},
      // A playlist behind a login is listed with the same cookies; nothing of a download's
      // own (embeds, SponsorBlock) is asked of a listing.
      {TJobKind::Listing,
       "audio: mp3",
       {"--flat-playlist", "-J", "--cookies-from-browser=firefox", "--limit-rate=500K", "-N", "4",
        "--no-mtime", "--", "--exec=rm -rf ~"}},
      {TJobKind(7), "best", {"--", "--exec=rm -rf ~"}},
  };
  for (const auto& c : cases) {
    job.Kind = c.Kind;
    job.Format = c.Format;
    EXPECT_EQ(BuildArguments(job, TToolKind::YtDlp), c.Args) << c.Format;
  }
}

TEST(ToolChoices, AudioChoicesAreTheFourExactTexts) {
  EXPECT_EQ(AudioCodecOf("audio: mp3"), "mp3");
  EXPECT_EQ(AudioCodecOf("audio: m4a"), "m4a");
  EXPECT_EQ(AudioCodecOf("audio: opus"), "opus");
  EXPECT_EQ(AudioCodecOf("audio: best"), "best");
  for (const char* code : {"mp3", "bestaudio", "audio: flac", " audio: mp3", ""})
    EXPECT_EQ(AudioCodecOf(code), "") << code;
}

// Recorded from the tools' own "--ignore-config --verbose" runs.
constexpr const char* kYtDlpVerbose =
    "[debug] Command-line config: ['--ignore-config', '--verbose']\n"
    "[debug] Encodings: locale UTF-8, fs utf-8, pref UTF-8, out utf-8 (No ANSI)\n"
    "[debug] yt-dlp version stable@2023.03.04 [392389b7d] (debian*)\n"
    "[debug] Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1.0-x86_64-with-glibc2.36\n"
    "[debug] exe versions: ffmpeg 5.1.6-0 (setts), ffprobe 5.1.6-0\n"
    "[debug] Optional libraries: Cryptodome-3.11.0, brotli-1.0.9\n"
    "\nUsage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: You must provide at least one URL.\n";
constexpr const char* kYoutubeDlVerbose =
    "[debug] System config: []\r\n[debug] User config: []\r\n"
    "[debug] youtube-dl version 2021.12.17\r\n"
    "[debug] Python version 3.9.2 (CPython) - Linux-5.10.0-x86_64-with-glibc2.31\r\n"
    "[debug] exe versions: none\r\n"
    "Usage: youtube-dl [OPTIONS] URL [URL...]\r\n";

TEST(ToolChoices, ToolFactsComeFromWhatTheToolSaysOfItself) {
  TToolFacts f = ParseToolFacts(kYtDlpVerbose, "");
  EXPECT_TRUE(f.Answered);
  EXPECT_EQ(f.Kind, TToolKind::YtDlp);
  EXPECT_EQ(f.Version, "2023.03.04");
  EXPECT_TRUE(f.FfmpegFound);

  f = ParseToolFacts(kYoutubeDlVerbose, "");
  EXPECT_EQ(f.Kind, TToolKind::YoutubeDl);
  EXPECT_EQ(f.Version, "2021.12.17");
  EXPECT_FALSE(f.FfmpegFound);

  // Another program: its --version's first line, and no kind.
  f = ParseToolFacts("usage: mytool URL\n[debug] mytool version 9\n",
                     "\n  4.1.7 (build 3)\nmore\n");
  EXPECT_EQ(f.Kind, TToolKind::Unknown);
  EXPECT_EQ(f.Version, "4.1.7 (build 3)");
  EXPECT_FALSE(ParseToolFacts("", " \n").Answered);
}

TEST(ToolChoices, OnlyAYtDlpOlderThanSixtyDaysLooksOld) {
  const double march4 = EncodeOleDate({2023, 3, 4, 0, 0, 0, 0});
  EXPECT_EQ(VersionDate("2023.03.04"), march4);
  EXPECT_EQ(VersionDate("2023.03.04.123456"), march4);
  for (const char* v : {"2023.3.4", "2023.13.01", "nightly", "", "2023.03.04x", "1999.01.01"})
    EXPECT_EQ(VersionDate(v), 0.0) << v;
  TToolFacts f;
  f.Kind = TToolKind::YtDlp;
  f.Version = "2023.03.04";
  EXPECT_FALSE(ToolLooksOld(f, march4 + 60));
  EXPECT_TRUE(ToolLooksOld(f, march4 + 61));
  f.Kind = TToolKind::YoutubeDl;  // its own warning is not ours to give
  EXPECT_FALSE(ToolLooksOld(f, march4 + 400));
  f.Kind = TToolKind::YtDlp;
  f.Version = "weird";
  EXPECT_FALSE(ToolLooksOld(f, march4 + 400));
}

TEST(ToolChoices, ProbeRunsTheToolWithoutItsConfigurationAndReadsIt) {
  StandIn::TStandInRun standIn(
      "line [debug] youtube-dl version 2021.12.17\nline [debug] exe versions: ffmpeg 4.3\n");
  const TToolFacts f = ProbeTool(MORVA_STANDIN);
  EXPECT_EQ(standIn.Args(), (V{"--ignore-config", "--verbose"}));
  EXPECT_EQ(f.Kind, TToolKind::YoutubeDl);
  EXPECT_EQ(f.Version, "2021.12.17");
  EXPECT_TRUE(f.FfmpegFound);

  const TToolFacts missing = ProbeTool("morva-no-such-tool-here");
  EXPECT_FALSE(missing.Answered);
  EXPECT_EQ(missing.StartError, 2);
}

}  // namespace
