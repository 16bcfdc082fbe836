// A playlist's listing as a job of its own, against the scripted stand-in: the entries
// it lists reach the window, the picked ones are queued in order with the request taken
// when the window opened, and a stopped or failed listing shows no entries.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"

namespace {

class PlaylistJobTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
  }
  void FinishJobs() { ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); })); }
};

const std::string kList = "https://example.org/playlist?list=PL";
const std::string kJson =
    R"({"_type": "playlist", "title": "Songs", "entries": [)"
    R"({"_type": "url", "url": "https://example.org/watch?v=a", "title": "A"}, )"
    R"({"_type": "url", "url": "https://example.org/watch?v=b", "title": "B"}, )"
    R"({"_type": "url", "url": "https://example.org/watch?v=c", "title": "C"}]})";

TEST_F(PlaylistJobTest, ListingShowsItsEntriesAndThePickedAreQueuedInOrder) {
  {
    StandIn::TStandInRun tool("line WARNING: [generic] Falling back on generic information extractor\n"
                              "line " + StandIn::Escape(kJson) + "\n");
    View.Address = kList;
    Core->StartJob(TJobKind::Listing);
    FinishJobs();
    EXPECT_EQ(tool.Args(), (std::vector<std::string>{"--flat-playlist", "-J", "--", kList}));
  }
  ASSERT_EQ(View.PlaylistsShown.size(), 1u);
  EXPECT_EQ(View.PlaylistsShown[0], std::make_pair(kList, kJson));
  // The listing's record says nothing about a download, and the label no JSON.
  ASSERT_EQ(Core->History().size(), 1u);
  EXPECT_EQ(At(0).State, dlsNone);
  EXPECT_EQ(At(0).Filename, "");
  EXPECT_EQ(View.Output.find('{'), std::string::npos);

  // The window took the request when it opened; the entry row changed since.
  const std::string chosen = Temp.Path() + TestPlatform::Native("/chosen/");
  Core->Folders() = {chosen};
  View.FolderIdx = 1;
  View.Format = "18";
  const TJobRequest request = Core->EntryRequest(TJobKind::Media);
  View.FolderIdx = 0;
  View.Format = "worst";
  StandIn::TStandInRun tool("line [download] 100% of 1.00MiB\n");
  Core->QueueEntries({"https://example.org/watch?v=a", "https://example.org/watch?v=c"}, request);
  EXPECT_EQ(Core->Queue().Size(), 1u);  // the first runs, the second waits behind it
  FinishJobs();
  ASSERT_EQ(Core->History().size(), 3u);
  EXPECT_EQ(At(0).Address, "https://example.org/watch?v=c");
  EXPECT_EQ(At(1).Address, "https://example.org/watch?v=a");
  EXPECT_LT(At(1).Started, At(0).Started);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(At(i).State, dlsDownloaded);
    EXPECT_EQ(At(i).Format, "18");
    EXPECT_EQ(At(i).Folder, chosen);
  }
  EXPECT_EQ(tool.Args(), (std::vector<std::string>{"-f 18", "--restrict-filenames", "-o",
                                                   chosen + Core->Settings().OutputFormat, "--",
                                                   "https://example.org/watch?v=c"}));
}

TEST_F(PlaylistJobTest, ListingQueuesBehindARunningJobAndAStoppedOneShowsNothing) {
  StandIn::TStandInRun tool("hang\n");
  View.Address = "https://example.org/watch?v=first";
  Core->StartJob(TJobKind::Media);
  View.Address = kList;
  Core->StartJob(TJobKind::Listing);
  EXPECT_EQ(Core->Queue().Size(), 1u);
  // The first job is stopped; the listing starts, and is stopped too.
  Core->Cancel();
  ASSERT_TRUE(View.PumpUntil([&] {
    Core->WorkerEnded();
    return Core->Job().Running() && Core->Job().Current()->Kind == TJobKind::Listing;
  }));
  Core->Cancel();
  FinishJobs();
  EXPECT_TRUE(View.PlaylistsShown.empty());
  EXPECT_TRUE(View.Messages.empty());
  EXPECT_EQ(At(0).Address, kList);
  EXPECT_EQ(At(0).State, dlsNone);
  EXPECT_EQ(At(1).State, dlsStopped);
}

// The tool runs ahead of the window: an entry's file may come into being before the GUI
// thread reads the line that announced the entry. It is still the job's file.
TEST_F(PlaylistJobTest, AnEntrysFileMadeBeforeTheWindowCaughtUpIsTheJobs) {
  const std::string file = Profile() + "one.mp4";
  StandIn::TStandInRun tool("line [download] Downloading playlist: P\n"
                            "line [download] Downloading item 1 of 1\n"
                            "line [info] one: Downloading 1 format(s): 18\n"
                            "touch " + StandIn::Escape(file) + "\n"
                            "line [download] Destination: " + StandIn::Escape(file) + "\n"
                            "line [download] 100% of 1.00MiB\n");
  ASSERT_TRUE(Platform::ForceDirectories(Profile()));
  View.Address = kList;
  Core->StartJob(TJobKind::Media);
  // Nothing reaches the GUI thread meanwhile: the tool has long made the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  FinishJobs();
  ASSERT_EQ(Core->History().size(), 2u);
  std::string path;
  bool foreign = true;
  EXPECT_TRUE(Core->JobFilePath(At(0), path, foreign));
  EXPECT_FALSE(foreign);
  EXPECT_EQ(path, file);
}

TEST_F(PlaylistJobTest, AListingThatFailsSaysWhatTheToolSaid) {
  StandIn::TStandInRun tool("line [generic] Extracting URL: https://example.org/nothing\n"
                            "line ERROR: Unsupported URL: https://example.org/nothing\nexit 1\n");
  View.Address = "https://example.org/nothing";
  Core->StartJob(TJobKind::Listing);
  FinishJobs();
  EXPECT_TRUE(View.PlaylistsShown.empty());
  EXPECT_EQ(View.Messages, (std::vector<std::string>{
                               "The entries of https://example.org/nothing could not be listed. "
                               "The tool said: ERROR: Unsupported URL: https://example.org/nothing"}));
}

}  // namespace
