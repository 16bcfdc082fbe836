// A playlist run: every entry its own record however the tool announces it, the
// playlist's own record summing them up, earlier records of an entry restarted, and a
// listing's JSON gathered whole. The transcripts are what yt-dlp 2023.03.04 printed
// against the fixture server's pages.

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "core/HistoryList.h"
#include "platform/Platform.h"

namespace {

const std::string kPage = "http://127.0.0.1:8000/three.html";
const std::string kFeed = "http://127.0.0.1:8000/feed.xml";

std::string Smuggled(const std::string& file, const std::string& id) {
  return "http://127.0.0.1:8000/" + file + "#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22" +
         id + "%22%7D";
}

// The three-video page: the generic extractor names each entry only by its formats line.
std::vector<std::string> PageRun(const std::string& folder) {
  std::vector<std::string> lines = {
      "[generic] Extracting URL: " + kPage,
      "[generic] three: Downloading webpage",
      "WARNING: [generic] Falling back on generic information extractor",
      "[generic] three: Extracting information",
      "[download] Downloading playlist: Fixture three",
      "[generic] Playlist Fixture three: Downloading 3 items of 3"};
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);
    lines.push_back("[download] Downloading item " + n + " of 3");
    lines.push_back("[info] three-" + n + ": Downloading 1 format(s): 0");
    lines.push_back("[download] Destination: " + folder + "Fixture_three_" + n + "-three-" + n + ".mp4");
    lines.push_back("[download]  25.4% of    3.93KiB at  Unknown B/s ETA Unknown");
    lines.push_back("[download] 100% of    3.93KiB in 00:00:00 at 247.78KiB/s");
  }
  lines.push_back("[download] Finished downloading playlist: Fixture three");
  return lines;
}

// The feed whose second entry is gone: each entry is extracted from its own address.
std::vector<std::string> FeedRun(const std::string& folder) {
  std::vector<std::string> lines = {
      "[generic] Extracting URL: " + kFeed, "[generic] feed: Downloading webpage",
      "[generic] feed: Extracting information", "[download] Downloading playlist: Fixture feed",
      "[generic] Playlist Fixture feed: Downloading 3 items of 3"};
  const char* ids[] = {"one", "two", "three"};
  const char* files[] = {"clip.mp4", "missing.mp4", "third.mp4"};
  for (int i = 0; i < 3; ++i) {
    lines.push_back("[download] Downloading item " + std::to_string(i + 1) + " of 3");
    lines.push_back("[generic] Extracting URL: " + Smuggled(files[i], ids[i]));
    lines.push_back(std::string("[generic] ") + ids[i] + ": Downloading webpage");
    if (i == 1) {
      lines.push_back(
          "ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found");
      continue;
    }
    lines.push_back(std::string("[info] ") + ids[i] + ": Downloading 1 format(s): mp4");
    lines.push_back("[download] Destination: " + folder + ids[i] + ".mp4");
    lines.push_back("[download] 100% of    3.93KiB in 00:00:00 at 350.85KiB/s");
  }
  lines.push_back("[download] Finished downloading playlist: Fixture feed");
  return lines;
}

class InterpreterPlaylistTest : public CoreFixture {
 protected:
  // The job of `address` starts, as the queue starts it.
  TDLInfo& Start(const std::string& address, TJobKind kind = TJobKind::Media) {
    View.Address = address;
    const TJobRequest request = Core->EntryRequest(kind);
    Core->Job().Begin(1.0, request);
    Core->Jobs().AddOrReuseItem(address, request, false);
    return At(0);
  }
  bool FeedAll(const std::vector<std::string>& lines) {
    bool changed = false;
    for (const std::string& line : lines) Core->Jobs().InterpretLine(line, changed);
    return changed;
  }
  // Every record as "title cell|state|ID|address", newest first.
  std::vector<std::string> Rows() {
    Core->RefreshHistory();
    std::vector<std::string> rows;
    for (int r = 0; r < int(Core->Rows().size()); ++r) {
      const TDLInfo& item = *Core->History()[std::size_t(Core->Rows()[std::size_t(r)])];
      rows.push_back(Core->CellText(r, hcTitle) + "|" + Core->CellText(r, hcStatus) + "|" +
                     item.ID + "|" + item.Address);
    }
    return rows;
  }
  std::string Dl() const { return Profile(); }
};

TEST_F(InterpreterPlaylistTest, PageOfThreeVideosGivesThreeRecordsAndAPlaylistRecord) {
  TDLInfo& owner = Start(kPage);
  // An earlier run, before entries had records, left the last file on this record.
  owner.Filename = "Fixture_three_3-three-3.mp4";
  EXPECT_TRUE(FeedAll(PageRun(Dl())));
  EXPECT_TRUE(Core->Job().Playlist());
  EXPECT_EQ(owner.Title, "Fixture three");
  EXPECT_EQ(owner.Filename, "");
  Core->Jobs().JobFinished();
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "Fixture_three_3-three-3.mp4|Downloaded|three-3|" + kPage,
                        "Fixture_three_2-three-2.mp4|Downloaded|three-2|" + kPage,
                        "Fixture_three_1-three-1.mp4|Downloaded|three-1|" + kPage,
                        "Fixture three|Downloaded|three|" + kPage}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(At(i).Folder, Dl());
    EXPECT_EQ(At(i).Progress, 100);
  }
  // The playlist's record has no file for the file commands to act on.
  std::string path;
  EXPECT_FALSE(ItemFilePath(owner, path));
}

// A title may hold a line break and a whole destination line, printed where the tool
// names the playlist: before the entries it reaches the playlist's record, which then
// drops it; after the playlist's end it reaches no entry.
TEST_F(InterpreterPlaylistTest, DestinationsAroundTheEntriesNameNoRecordsFile) {
  TDLInfo& owner = Start(kPage);
  std::vector<std::string> lines = PageRun(Dl());
  lines.insert(lines.begin() + 5, "[download] Destination: /home/u/thesis.odt");
  lines.push_back("[download] Destination: /home/u/thesis.odt");
  lines.push_back("[download]  50.0% of 1MiB");
  FeedAll(lines);
  Core->Jobs().JobFinished();
  ASSERT_EQ(Core->History().size(), 4u);
  for (const auto& record : Core->History()) {
    EXPECT_EQ(record->Filename.find("thesis"), std::string::npos) << record->Filename;
    EXPECT_EQ(record->State, dlsDownloaded);
  }
  EXPECT_EQ(At(0).Progress, 100);
  EXPECT_EQ(owner.Filename, "");
}

TEST_F(InterpreterPlaylistTest, FeedWithAMissingEntryFailsThatEntryByItsOwnAddress) {
  TDLInfo& owner = Start(kFeed);
  FeedAll(FeedRun(Dl()));
  // The failed entry fails at once, while the tool goes on with the next.
  EXPECT_EQ(At(1).State, dlsFailed);
  Core->Jobs().JobFinished();
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "three.mp4|Downloaded|three|" + Smuggled("third.mp4", "three"),
                        Smuggled("missing.mp4", "two") + "|Failed|two|" +
                            Smuggled("missing.mp4", "two"),
                        "one.mp4|Downloaded|one|" + Smuggled("clip.mp4", "one"),
                        "Fixture feed (2 of 3 downloaded)|Failed|feed|" + kFeed}));
  EXPECT_EQ(owner.State, dlsFailed);

  // The same feed again: every entry's record is restarted, none is added.
  Start(kFeed);
  FeedAll(FeedRun(Dl()));
  Core->Jobs().JobFinished();
  EXPECT_EQ(Core->History().size(), 4u);
  EXPECT_EQ(Rows()[3], "Fixture feed (2 of 3 downloaded)|Failed|feed|" + kFeed);
  // A record of an entry the user started on its own is restarted by the playlist too.
  Core->History().erase(Core->History().begin() + 1);  // "two"
  View.Address = Smuggled("missing.mp4", "two");
  Older(View.Address, "");
  Start(kFeed);
  FeedAll(FeedRun(Dl()));
  Core->Jobs().JobFinished();
  EXPECT_EQ(Core->History().size(), 4u);
}

TEST_F(InterpreterPlaylistTest, EntriesWithoutAnAddressOfTheirOwnAreToldApart) {
  // youtube-dl's numbering, entries named by their webpage line only, two of them failing.
  Start("https://example.org/list");
  FeedAll({"[youtube:tab] PL1: Downloading webpage", "[download] Downloading playlist: Songs",
           "[youtube:tab] playlist Songs: Downloading 3 videos",
           "[download] Downloading video 1 of 3", "[youtube] v1: Downloading webpage",
           "ERROR: v1: Video unavailable", "[download] Downloading video 2 of 3",
           "ERROR: Unable to extract video data", "[download] Downloading video 3 of 3",
           "[youtube] v3: Downloading webpage", "[download] Destination: v3.mp4",
           "[download] 100% of 1MiB"});
  Core->Jobs().JobFinished();
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "v3.mp4|Downloaded|v3|https://example.org/list",
                        "entry 2 of 3 of https://example.org/list|Failed||https://example.org/list",
                        "entry 1 of 3 of https://example.org/list|Failed|v1|https://example.org/list",
                        "Songs (1 of 3 downloaded)|Failed||https://example.org/list"}));
  // The history's filter finds an entry by what its row shows.
  View.Filter = "entry 2";
  EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(InterpreterPlaylistTest, EarlierEntriesOfThePlaylistsAddressAreRestartedByIdentifier) {
  // Entries as an earlier Morva stored them: the playlist's address, told apart by ID,
  // newer than the playlist's own record.
  TDLInfo& old2 = Older(kPage, "three-2");
  old2.Filename = "old-two.mp4";
  old2.State = dlsFailed;
  TDLInfo& owner = Older(kPage, "three");
  EXPECT_EQ(&Start(kPage), &owner);
  FeedAll(PageRun(Dl()));
  Core->Jobs().JobFinished();
  ASSERT_EQ(Core->History().size(), 4u);
  EXPECT_EQ(&At(1), &old2);
  EXPECT_EQ(&At(3), &owner);
  EXPECT_EQ(old2.State, dlsDownloaded);
  EXPECT_EQ(old2.Filename, "Fixture_three_2-three-2.mp4");
}

TEST_F(InterpreterPlaylistTest, EntryLinesThatAreNoEntries) {
  Start("https://example.org/list");
  for (const char* line :
       {"[download] Downloading item 0 of 3", "[download] Downloading item 4 of 3",
        "[download] Downloading item 2 of 3x", "[download] Downloading item two of 3",
        "[download] Downloading item 2 of", "[download] Downloading items 2 of 3",
        "[info] v1: Downloading subtitles", "[info] : Downloading 1 format(s)"}) {
    Feed({line});
  }
  EXPECT_EQ(Core->History().size(), 1u);
  EXPECT_EQ(At(0).ID, "");
  EXPECT_FALSE(Core->Job().Playlist());
  // An address with a line's control bytes in it is no entry's address.
  Feed({"[download] Downloading item 1 of 2", "[generic] Extracting URL: http://x/\x01y"});
  EXPECT_EQ(At(0).Address, "https://example.org/list");
}

TEST_F(InterpreterPlaylistTest, AFormatListingOfAPlaylistMakesNoEntryRecords) {
  Start(kPage, TJobKind::Formats);
  FeedAll(PageRun(Dl()));
  EXPECT_EQ(Core->History().size(), 1u);
}

TEST_F(InterpreterPlaylistTest, AListingsJsonIsGatheredWholeAndNotLogged) {
  Start(kPage, TJobKind::Listing);
  // Pieces as the worker hands on a line it had to cut, one beginning with a bracket.
  FeedAll({"WARNING: [generic] Falling back on generic information extractor",
           R"({"title": "Fixture three", "entries": )", R"([{"title": "a \"}]\\", "x": [1, {}]}, )",
           R"({"title": "b"}]} trailing)", "[download] Finished"});
  EXPECT_TRUE(Core->Job().ListingDone());
  const std::string whole =
      R"({"title": "Fixture three", "entries": [{"title": "a \"}]\\", "x": [1, {}]}, {"title": "b"}]})";
  EXPECT_EQ(Core->Job().Listing(), whole);
  EXPECT_EQ(Core->Output().Last(), "[download] Finished");
  EXPECT_EQ(Core->History().size(), 1u);
  // A second document is no part of the listing.
  Feed({"{\"title\": \"again\"}"});
  EXPECT_EQ(Core->Job().Listing(), whole);
}

}  // namespace
