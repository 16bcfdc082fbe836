// What the tool's lines say about the tool itself, and how the window is told: the hint
// that it may be out of date and the message that ffmpeg is missing, each once per run;
// and the extra arguments shown beside the label while a job runs.

#include "core/ToolAdvice.h"

#include <string>
#include <vector>

#include "CoreTestSupport.h"

namespace {

TEST(ToolAdvice, RecognisesTheToolsOwnWordsOnly) {
  struct {
    const char* Line;
    bool Outdated, Ffmpeg;
  } cases[] = {
      {"ERROR: [youtube] abc: Unable to extract uploader id; please report this issue on "
       "https://github.com/yt-dlp/yt-dlp/issues",
       true, false},
      {"WARNING: [youtube] abc: nsig extraction failed: You may experience throttling", false,
       false},
      {"ERROR: [youtube] abc: nsig extraction failed: Some formats may be missing", true, false},
      {"ERROR: [youtube] abc: Sign in to confirm you're not a bot", true, false},
      {"ERROR: unable to download video data: HTTP Error 403: Forbidden", true, false},
      {"ERROR: [generic] Unsupported URL: https://example.org/", false, false},
      {"[download] Destination: /v/Unable to extract HTTP Error 403.mp4", false, false},
      {"WARNING: ffmpeg not found. The downloaded format may not be the best available.", false,
       true},
      {"ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide the path "
       "using --ffmpeg-location",
       false, true},
      {"ERROR: You have requested merging of multiple formats but ffmpeg is not installed.", false,
       true},
      {"[download] Destination: /v/ffmpeg not found.mp4", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LooksOutdated(c.Line), c.Outdated) << c.Line;
    EXPECT_EQ(SaysFfmpegMissing(c.Line), c.Ffmpeg) << c.Line;
  }
}

class ToolAdviceRun : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
  }
  // Pumps until WorkerEnded() returns false, so that callers read the state and the output after
  // the job. A failed ASSERT here leaves only this helper; the calling test goes on.
  void Run(const std::string& address) {
    View.Address = address;
    Core->StartJob(TJobKind::Media);
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  }
};

TEST_F(ToolAdviceRun, AFailureThatMeansAnOldToolPointsAtTheUpdateOncePerRun) {
  StandIn::TStandInRun tool(
      "line [youtube] abc: Downloading webpage\n"
      "line ERROR: [youtube] abc: Unable to extract uploader id; please report this issue\n"
      "exit 1\n");
  Run("https://example.org/watch?v=abc");
  EXPECT_EQ(At(0).State, dlsFailed);
  // Output is two lines joined by CR LF. The tool named no destination, so the first is empty, and
  // the hint stands where the ERROR line would be.
  EXPECT_EQ(View.Output, std::string("\r\n") + kOutdatedHint);
  // The next failure shows the tool's own line again.
  Run("https://example.org/watch?v=def");
  EXPECT_EQ(View.Output,
            "\r\nERROR: [youtube] abc: Unable to extract uploader id; please report this issue");
}

TEST_F(ToolAdviceRun, ADownloadThatSucceedsDespiteAnErrorLineGivesNoHint) {
  // The 403 line on its own satisfies LooksOutdated, as the table shows. This script has no exit
  // line and the job ends as downloaded, so it is the outcome that holds the hint back.
  StandIn::TStandInRun tool(
      "line ERROR: unable to download video data: HTTP Error 403: Forbidden\n"
      "line [download] Destination: " +
      StandIn::Escape(Profile()) +
      "v.mp4\n"
      "line [download] 100% of 1.00KiB\n");
  Run("https://example.org/watch?v=abc");
  EXPECT_EQ(At(0).State, dlsDownloaded);
  EXPECT_EQ(View.Output, "v.mp4\r\n[download] 100% of 1.00KiB");
}

TEST_F(ToolAdviceRun, MissingFfmpegIsSaidOnceWithHowToInstallIt) {
  StandIn::TStandInRun tool(
      "line WARNING: ffmpeg not found. The downloaded format may not be the best available.\n"
      "line ERROR: Postprocessing: ffprobe and ffmpeg not found.\n");
  Run("https://example.org/watch?v=abc");
  Run("https://example.org/watch?v=def");
  // Two lines in each of two jobs speak of the missing ffmpeg, yet one message is shown. ASSERT
  // guards the index below.
  ASSERT_EQ(View.Messages.size(), 1u);
  EXPECT_EQ(View.Messages[0], FfmpegMissingText());
  EXPECT_NE(View.Messages[0].find("ffmpeg"), std::string::npos);
}

TEST_F(ToolAdviceRun, ExtraArgumentsAreShownBesideTheLabelWhileTheJobRuns) {
  // The sleep keeps the tool busy. The hint must be read between start and end, so this test
  // starts the job itself instead of calling Run.
  StandIn::TStandInRun tool("sleep 300\nline [download] 100% of 1.00KiB\n");
  Core->Settings().ExtraArguments = "--no-mtime -o '%(id)s x.%(ext)s'";
  View.Address = "https://example.org/watch?v=abc";
  Core->StartJob(TJobKind::Media);
  EXPECT_EQ(View.OutputHint,
            "Extra arguments given to the downloader: --no-mtime -o '%(id)s x.%(ext)s'");
  ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  EXPECT_EQ(View.OutputHint, "");
  // The arguments reached the tool before the "--" of the address.
  const std::vector<std::string> args = tool.Args();
  // Quotes in ExtraArguments group words and are taken off, so the output template arrives as one
  // argument with its space. The size is checked first because end() - 5 needs five elements.
  ASSERT_GE(args.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 5, args.end()),
            (std::vector<std::string>{"--no-mtime", "-o", "%(id)s x.%(ext)s", "--",
                                      "https://example.org/watch?v=abc"}));
}

}  // namespace
