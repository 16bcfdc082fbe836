// The output interpreter: each line shape, case variants, paths, progress, merges,
// site tags, playlists and the format table.

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "engine/LineSplitter.h"
#include "platform/Platform.h"

namespace {

// Held as a string, not a char, so that it can start an expression such as D + "dl" + D; a char
// added to a literal would move a pointer instead of joining text.
const std::string D(1, Platform::PathDelim);

// Adds nothing to CoreFixture but a suite name of its own. GoogleTest builds a new fixture object
// for each test, so what has to be reset by hand is only what one case of a loop leaves for the
// next.
class InterpreterTest : public CoreFixture {};

// One line fed to one record, with the record's folder before it and the fields wanted after it.
// The last three members have defaults and are filled by position, so a case that expects no
// change must also spell out the state and the kind before it.
struct TPathCase {
  const char* Name;
  std::string Folder;  // the item's folder before the line
  std::string Line;
  std::string WantFolder;
  std::string WantFilename;
  TDLState WantState = dlsDownloading;
  TJobKind Kind = TJobKind::Media;
  bool WantChanged = true;
};

// A path that begins with the record's folder loses that prefix and the rest becomes the file
// name: with "/" as delimiter, "/dl/s/a.mp4" in "/dl/" gives "s/a.mp4". Any other path that has
// the delimiter replaces the folder, so "/other/a.mp4" gives "/other/" and "a.mp4". When the
// prefix differs only in case, the record keeps its own spelling of the folder.
TEST_F(InterpreterTest, DestinationLinesSetFileAndFolder) {
  const std::string dl = D + "dl" + D;
  const std::vector<TPathCase> cases = {
      {"inside the job's folder", dl, "[download] Destination: " + dl + "a.mp4", dl, "a.mp4"},
      {"subfolder kept in the name", dl, "[download] Destination: " + dl + "s" + D + "a.mp4", dl,
       "s" + D + "a.mp4"},
      {"folder prefix ignores ASCII case", D + "DL" + D, "[download] Destination: " + dl + "a.mp4",
       D + "DL" + D, "a.mp4"},
      {"another folder", dl, "[download] Destination: " + D + "other" + D + "a.mp4",
       D + "other" + D, "a.mp4"},
      {"no delimiter: the whole path", dl, "[download] Destination: a.mp4", dl, "a.mp4"},
      {"empty folder always matches", "", "[download] Destination: " + D + "x" + D + "a.mp4", "",
       D + "x" + D + "a.mp4"},
      {"capitals", dl, "[DOWNLOAD] DESTINATION: " + dl + "x", dl, "x"},
      {"mixed case", dl, "[Download] destination: " + dl + "x", dl, "x"},
      {"nothing after the colon", dl, "[download] Destination:", dl, "", dlsDownloading,
       TJobKind::Media, false},
      {"destination wins over a percent sign", dl, "[download] Destination: " + dl + "50% a.mp4",
       dl, "50% a.mp4"},
      {"already downloaded", dl, "[download] " + dl + "x.mp4 has already been downloaded", dl,
       "x.mp4", dlsDownloaded},
      {"already downloaded, capitals", dl, "[download] " + dl + "x.mp4 HAS ALREADY BEEN DOWNLOADED",
       dl, "x.mp4", dlsDownloaded},
      {"already downloaded and merged", dl,
       "[download] " + dl + "x.mkv has already been downloaded and merged", dl, "x.mkv",
       dlsDownloaded},
      {"subtitles job", dl, "[info] Writing video subtitles to: " + dl + "v.en.vtt", dl, "v.en.vtt",
       dlsDownloaded, TJobKind::Subtitles},
      {"subtitles in a format listing", dl, "[info] Writing video subtitles to: " + dl + "v.vtt",
       dl, "v.vtt", dlsDownloaded, TJobKind::Formats},
      {"subtitles beside the media", dl, "[info] Writing video subtitles to: " + dl + "v.en.vtt",
       dl, "", dlsDownloading, TJobKind::Media, false},
      {"merger", dl, "[Merger] Merging formats into \"" + dl + "v.mp4\"", dl, "v.mp4",
       dlsDownloaded},
      {"ffmpeg merge", dl, "[ffmpeg] Merging formats into \"" + D + "o" + D + "v.mkv\"",
       D + "o" + D, "v.mkv", dlsDownloaded},
      {"merge quote looked for after the phrase", dl,
       "[merger] \"x\" Merging formats into \"" + dl + "v.mp4\"", dl, "v.mp4", dlsDownloaded},
  };
  // The kind is part of the input: the same subtitles line names the file and settles the state in
  // a Subtitles or Formats job, but leaves a Media record untouched, because there the subtitles
  // only accompany the file wanted.
  for (const TPathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Empties the list before the case makes its record, so that nothing from the previous case
    // remains; references to earlier records must not be used after this.
    Core->History().clear();
    TDLInfo& item = Current(c.Folder);
    // A value that no line here reports. If a path such as "50% a.mp4" were read as progress, or a
    // destination line set progress back to 0, the check for 12.5 below would show it.
    item.Progress = 12.5;
    item.Kind = c.Kind;
    EXPECT_EQ(Feed({c.Line}), c.WantChanged);
    EXPECT_EQ(item.Folder, c.WantFolder);
    EXPECT_EQ(item.Filename, c.WantFilename);
    EXPECT_EQ(item.Progress, 12.5);
    EXPECT_EQ(item.State, c.WantState);
  }
}

// A path outside the job's folder needs the platform's delimiter to count as one with a
// folder; its folder part then ends at the last backslash, slash or colon.
TEST_F(InterpreterTest, PathOutsideTheFolderSplitsAtTheLastSeparator) {
  // The drive path is the one case whose result depends on the platform. Where the delimiter is
  // "/", the path has no delimiter in it, so all of it is taken as a file name and the folder
  // stays; where it is a backslash, the path splits after "other".
  const bool win = Platform::PathDelim == '\\';
  const std::string dl = D + "dl" + D;
  // The delimiter only decides whether the path has a folder part; where to cut is decided by
  // whichever separator comes last. With "/" as delimiter, "/o/x:a.mp4" qualifies by its slashes
  // but is cut after the colon, giving "/o/x:" and "a.mp4".
  const std::vector<TPathCase> cases = {
      {"backslash after the delimiter", dl, "[download] Destination: " + D + "o" + D + "s\\a.mp4",
       D + "o" + D + "s\\", "a.mp4"},
      {"colon after the delimiter", dl, "[download] Destination: " + D + "o" + D + "x:a.mp4",
       D + "o" + D + "x:", "a.mp4"},
      {"slash after the delimiter", dl, "[download] Destination: " + D + "o/a.mp4", D + "o/",
       "a.mp4"},
      {"delimiter last of all", dl, "[download] Destination: x:y\\" + D + "a.mp4", "x:y\\" + D,
       "a.mp4"},
      {"drive path", dl, "[download] Destination: D:\\other\\a.mp4", win ? "D:\\other\\" : dl,
       win ? "a.mp4" : "D:\\other\\a.mp4"},
  };
  for (const TPathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->History().clear();
    TDLInfo& item = Current(c.Folder);
    EXPECT_TRUE(Feed({c.Line}));
    EXPECT_EQ(item.Folder, c.WantFolder);
    EXPECT_EQ(item.Filename, c.WantFilename);
  }
}

TEST_F(InterpreterTest, LinesThatChangeNothing) {
  // Near misses of the shapes the interpreter accepts: a quote missing or not at the end, an empty
  // target, a phrase under the wrong tag or none, a per cent sign inside a longer message.
  // Loosening a match to accept a new line shape is likely to trip one of these.
  const std::vector<std::string> lines = {
      "[merger] Merging formats into \"/dl/v.mp4\" done",  // closing quote not last
      "[merger] Merging formats into /dl/v.mp4\"",         // one quote: no quoted name
      "[merger] Merging formats into \"",
      "[ffmpeg] Merging formats into /dl/v.mp4",
      "[ffmpeg] Adding metadata to \"/dl/Destination: x.mp4\"",
      "[ffmpeg] Destination:",
      "[ExtractAudio] Not converting audio /dl/x.mp3; file is already in target format mp3",
      "[VideoRemuxer] Not remuxing media file /dl/x.mkv; already is in target format mkv",
      "[VideoConvertor] Converting video from mp4 to avi",
      "[MoveFiles] Moving file \"/tmp/a.mp4\" to \"\"",
      "[MoveFiles] Moving file \"/tmp/a.mp4\" to \"/dl/a.mp4\" now",
      "[MoveFiles] Moving file /tmp/a.mp4 to /dl/a.mp4",
      "[download] Finished downloading playlist: 100% Hits",
      "[download] Downloading item 1 of 2 (50% done)",
      "[info] Writing video subtitles to: /dl/v.en.vtt",
      "[download]Destination: /dl/a.mp4",  // no blank after the tag
      "[download] has already been downloaded",
      "[download] Downloading item 2 of 3",
      "[info] v1: Downloading 1 format(s): 22",
      "Destination: /dl/a.mp4",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Core->History().clear();
    TDLInfo& item = Current();
    // Site and identifier are filled beforehand, so no tag in the list can supply them, and
    // "[info] v1: ..." names the identifier the record already has.
    item.Site = "s";
    Core->History().SetID(item, "v1");
    EXPECT_FALSE(Feed({line}));
    EXPECT_EQ(item.Filename, "");
    EXPECT_EQ(item.Folder, "/dl/");
    EXPECT_EQ(item.State, dlsDownloading);
    EXPECT_EQ(item.Progress, 0.0);
    // A line that means nothing to the record is still logged, word for word.
    EXPECT_EQ(Core->Output().Last(), line);
  }
}

// Progress is the number as the record stores it, Bar the position on a scale of 0 to 1024. They
// are listed separately because only the bar is limited to its range: 150 stays 150 in the record
// while the bar stops at 1024, and -5 stays -5 with the bar at 0.
struct TProgressCase {
  std::string Rest;  // after "[download] "
  double Progress;
  int Bar;
};

// The bar is the percentage times 1024 / 100, rounded to the nearest whole number, with halves
// going to the even neighbour: 45.3 gives 463.872 and so 464, 5 gives 51.2 and so 51. Text that is
// not one finite number, such as "12.5.1", "nan" or "1e999", counts as 0 for both.
TEST_F(InterpreterTest, ProgressAndBar) {
  const std::vector<TProgressCase> cases = {
      {"45.3% of 10.00MiB at 1.00MiB/s ETA 00:05", 45.3, 464},
      {"   45.3% of 10.00MiB", 45.3, 464},
      {"100% of 10.00MiB", 100, 1024},
      {"100.0% of ~10.00MiB", 100, 1024},
      {"150% of 1MiB", 150, 1024},
      {"0.048828125%", 0.048828125, 0},  // 0.5: the even neighbour is 0
      {"0.146484375%", 0.146484375, 2},  // 1.5 -> 2
      {"0.244140625%", 0.244140625, 2},  // 2.5 -> 2
      {"0.05%", 0.05, 1},
      {"+5%", 5, 51},
      {"-5%", -5, 0},
      {"45,3% of 10MiB", 0, 0},  // only "." separates decimals
      {"abc% of 10MiB", 0, 0},
      {"% of 10MiB", 0, 0},
      {"nan%", 0, 0},
      {"inf%", 0, 0},
      {"1e999%", 0, 0},
      {"12.5.1%", 0, 0},
  };
  for (const TProgressCase& c : cases) {
    SCOPED_TRACE(c.Rest);
    Core->History().clear();
    TDLInfo& item = Current();
    View.ProgressShown = false;
    // -1 lies outside the bar's range, so a wanted position of 0 passes only if the line really
    // wrote it.
    View.ProgressPos = -1;
    // Progress alone is not reported as a change, although the record's field moves; otherwise
    // each progress line would ask for the history to be saved.
    EXPECT_FALSE(Feed({"[download] " + c.Rest}));
    EXPECT_DOUBLE_EQ(item.Progress, c.Progress);
    EXPECT_EQ(View.ProgressPos, c.Bar);
    EXPECT_TRUE(View.ProgressShown);  // shown by the line; the batch's end decides
  }
}

// Only a "[download]" line with one word before its "%" reports progress; a title with
// a per cent sign leaves progress and bar as they were.
TEST_F(InterpreterTest, PercentInATitleIsNoProgress) {
  // Value is read only where Progress is true; in the other cases the record must keep the 12.5 it
  // is given below.
  struct TCase {
    std::string Rest;  // after "[download] "
    bool Progress;
    double Value;
  };
  // Blanks and tabs before the number are skipped, so "\t100%" is one word and counts. "4 5%" is
  // two words and is ignored as a whole rather than read as 5.
  const std::vector<TCase> cases = {
      {"Finished downloading playlist: 100% Hits", false, 0},
      {"Downloading item 2 of 2: 50% off", false, 0},
      {"4 5% of 1MiB", false, 0},
      {"  45.3% of 10.00MiB at 1.00MiB/s ETA 00:05", true, 45.3},
      {"\t100%", true, 100},
      {"Unknown% of 1MiB", true, 0},  // one word that is no number: 0, the bar hides later
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rest);
    Core->History().clear();
    TDLInfo& item = Current();
    item.Progress = 12.5;
    View.ProgressShown = false;
    View.ProgressPos = -1;
    EXPECT_FALSE(Feed({"[download] " + c.Rest}));
    EXPECT_DOUBLE_EQ(item.Progress, c.Progress ? c.Value : 12.5);
    EXPECT_EQ(View.ProgressShown, c.Progress);
    // Together with the line above, this tells an ignored line from one that reports 0: "Unknown%"
    // moves the bar to 0 and shows it, while a title with "100%" leaves it at -1 and hidden.
    EXPECT_EQ(View.ProgressPos != -1, c.Progress);
  }
}

// Conversions and moves after the download: the record names the file that remains.
TEST_F(InterpreterTest, PostProcessingNamesTheFinalFile) {
  const std::string dl = D + "dl" + D;
  const std::string other = D + "other" + D;
  // In a move line the target runs from the quote after "to" up to the quote that ends the line,
  // so a quote inside it belongs to the name, as in a"b.mp4. The source path is not used: a file
  // moved from "/tmp/" to "/dl/" ends up with the folder "/dl/".
  const std::vector<TPathCase> cases = {
      {"youtube-dl audio", dl, "[ffmpeg] Destination: " + dl + "v.mp3", dl, "v.mp3"},
      {"youtube-dl conversion", dl,
       "[ffmpeg] Converting video from mp4 to avi, Destination: " + dl + "v.avi", dl, "v.avi"},
      {"audio", dl, "[ExtractAudio] Destination: " + dl + "v.opus", dl, "v.opus"},
      {"audio, other case", dl, "[extractaudio] destination: " + dl + "v.m4a", dl, "v.m4a"},
      {"conversion", dl,
       "[VideoConvertor] Converting video from mp4 to avi; Destination: " + dl + "v.avi", dl,
       "v.avi"},
      {"remux elsewhere", dl,
       "[VideoRemuxer] Remuxing video from mp4 to mkv; Destination: " + other + "v.mkv", other,
       "v.mkv"},
      {"move from a temporary folder", dl,
       "[MoveFiles] Moving file \"" + D + "tmp" + D + "v.mp4\" to \"" + dl + "v.mp4\"", dl,
       "v.mp4"},
      {"move into a subfolder", dl,
       "[MoveFiles] Moving file \"" + dl + "v.mp4\" to \"" + dl + "s" + D + "v.mp4\"", dl,
       "s" + D + "v.mp4"},
      {"move elsewhere, quote in the target", dl,
       "[MoveFiles] Moving file \"" + dl + "v.mp4\" to \"" + other + "a\"b.mp4\"", other,
       "a\"b.mp4"},
  };
  for (const TPathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->History().clear();
    TDLInfo& item = Current(c.Folder);
    // Stands for the file the download itself left, so each case shows a name being replaced, not
    // merely an empty one being filled.
    item.Filename = "v.webm";
    item.Progress = 100;
    EXPECT_TRUE(Feed({c.Line}));
    EXPECT_EQ(item.Folder, c.WantFolder);
    EXPECT_EQ(item.Filename, c.WantFilename);
    EXPECT_EQ(item.State, dlsDownloading);  // the end of the job settles it
    EXPECT_EQ(item.Progress, 100);
  }
}

// yt-dlp with subtitles in the user's configuration, in the order it prints: the
// subtitles' own transfer neither names the job's file nor counts as its progress.
TEST_F(InterpreterTest, SubtitlesBesideTheMediaDecideNothing) {
  // The "Writing video subtitles to" line comes first and names the same path as the destination
  // line after it; that is how the transfer can be told from the media's. The tests feed these
  // lines one call at a time, so the link has to outlast a single batch.
  const std::vector<std::string> subtitles = {
      "[info] page-1: Downloading subtitles: en",
      "[info] page-1: Downloading 1 format(s): 0",
      "[info] Writing video subtitles to: /dl/v.en.vtt",
      "[download] Destination: /dl/v.en.vtt",
      "[download] 100.0% of    105.00B at  Unknown B/s ETA Unknown",
      "[download] 100% of    105.00B in 00:00:00 at 32.04KiB/s",
  };
  {
    // The subtitles reach 100% before the media stops at 5%. Had their progress counted, or had
    // the media's own destination not ended the exception, the record would not show 5 and fail at
    // the job's end.
    SCOPED_TRACE("media breaks off at 5%");
    TDLInfo& item = Current();
    for (const std::string& line : subtitles) Feed({line});
    EXPECT_EQ(item.Filename, "");
    EXPECT_EQ(item.Progress, 0);
    EXPECT_EQ(item.State, dlsDownloading);
    Feed({"[download] Destination: /dl/v.mp4", "[download]   5.0% of 3.93KiB at 1MiB/s"});
    EXPECT_EQ(item.Filename, "v.mp4");
    EXPECT_EQ(item.Progress, 5);
    Core->Jobs().JobFinished();
    EXPECT_EQ(item.State, dlsFailed);
  }
  {
    // The only finished transfer is the subtitles'. Counting it would leave 100 on the record, and
    // the job's end would then have a complete download to go by although no media arrived.
    SCOPED_TRACE("media never starts");
    Core->History().clear();
    TDLInfo& item = Current();
    for (const std::string& line : subtitles) Feed({line});
    Feed({"ERROR: unable to download video data: HTTP Error 404: Not Found"});
    Core->Jobs().JobFinished();
    EXPECT_EQ(item.Filename, "");
    EXPECT_EQ(item.State, dlsFailed);
  }
  {
    // The ordinary course, to show that ignoring the subtitles does not go on to hide the media's
    // own name and progress.
    SCOPED_TRACE("media complete");
    Core->History().clear();
    TDLInfo& item = Current();
    for (const std::string& line : subtitles) Feed({line});
    Feed({"[download] Destination: /dl/v.mp4", "[download] 100% of 3.93KiB in 00:00:00"});
    Core->Jobs().JobFinished();
    EXPECT_EQ(item.Filename, "v.mp4");
    EXPECT_EQ(item.State, dlsDownloaded);
  }
}

// What repeats what the record already holds is no change: a line played over and over
// must not rewrite the store at every batch.
TEST_F(InterpreterTest, OnlyRealChangesMarkTheRecordChanged) {
  const std::vector<std::string> lines = {
      "[download] Destination: /dl/a.mp4",
      "[download] Destination: /elsewhere/a.mp4",
      "[download] /dl/a.mp4 has already been downloaded",
      "[merger] Merging formats into \"/dl/a.mkv\"",
      "[ExtractAudio] Destination: /dl/a.mp3",
      "[MoveFiles] Moving file \"/t/a.mp4\" to \"/dl/a.mp4\"",
  };
  // Each line is fed once to make the change, once more as a batch of its own, and then three
  // times within one batch, since a repeat may arrive either way. The second destination line also
  // covers a changed folder: once it has been taken over, the same path repeats what is stored.
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Core->History().clear();
    Current();
    EXPECT_TRUE(Feed({line}));
    EXPECT_FALSE(Feed({line}));
    EXPECT_FALSE(Feed({line, line, line}));
  }
}

// Tags ending in ":tab" are passed over in either case, along with the list's identifier "PL1" on
// their lines. The first other tag sets the site and its webpage line the identifier, after which
// a "[generic]" tag cannot replace the site. Even the line that fills both fields reports no
// change.
TEST_F(InterpreterTest, SiteAndIdentifier) {
  TDLInfo& item = Current();
  EXPECT_FALSE(Feed({"[youtube:tab] PL1: Downloading webpage"}));
  EXPECT_EQ(item.Site, "");
  EXPECT_EQ(item.ID, "");
  EXPECT_FALSE(Feed({"[YouTube:TAB] PL2: Downloading webpage"}));
  EXPECT_EQ(item.Site, "");
  EXPECT_FALSE(Feed({"[youtube] abc: Downloading webpage"}));
  EXPECT_EQ(item.Site, "youtube");
  EXPECT_EQ(item.ID, "abc");
  // Later tags and the same identifier change nothing.
  EXPECT_FALSE(Feed({"[generic] abc: Downloading webpage", "[youtube] abc: Downloading webpage"}));
  EXPECT_EQ(item.Site, "youtube");
  EXPECT_EQ(item.ID, "abc");
  EXPECT_EQ(Core->History().size(), 1u);
}

// Any closed tag gives the site, even without a webpage line, while the identifier stays empty.
// The exclusion is for the ending ":tab" with its colon, so a plain "[tab]" is a site like any
// other.
TEST_F(InterpreterTest, SiteFromTagsWithoutWebpage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[generic] Extracting URL: x", "generic"},
      {"[]", ""},
      {"[x]", "x"},
      {"[no close bracket", ""},
      {"[tab]", "tab"},
      {"[a:tab]", ""},
  };
  for (const auto& [line, site] : cases) {
    SCOPED_TRACE(line);
    Core->History().clear();
    TDLInfo& item = Current();
    Feed({line});
    EXPECT_EQ(item.Site, site);
    EXPECT_EQ(item.ID, "");
  }
}

// No "Downloading item" line announces the entries here, so the first identifier, v1, goes to the
// record the job started with. The second one, v2, differs from it and therefore gets a new record
// at index 0 with the same address.
TEST_F(InterpreterTest, PlaylistStartsNewEntry) {
  TDLInfo& first = Current();
  first.Kind = TJobKind::Media;
  Feed({"[download] Downloading playlist: Songs", "[youtube] v1: Downloading webpage",
        "[download] Destination: /dl/one.mp4", "[download] 100% of 1MiB"});
  EXPECT_TRUE(Core->Job().Playlist());
  View.Selected = 0;
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  ASSERT_EQ(Core->History().size(), 2u);
  const TDLInfo& entry = At(0);
  EXPECT_EQ(entry.Address, first.Address);
  EXPECT_EQ(entry.Site, "youtube");
  EXPECT_EQ(entry.ID, "v2");
  EXPECT_EQ(entry.State, dlsDownloading);
  EXPECT_EQ(entry.Kind, TJobKind::Media);
  EXPECT_EQ(View.Selected, 0);  // left to the rebuild, which keeps it on its record
  // The entry before keeps what its own lines gave it; the next lines go to the new one.
  EXPECT_EQ(&At(1), &first);
  EXPECT_EQ(first.Filename, "one.mp4");
  EXPECT_EQ(first.Progress, 100);
  Feed({"[download] Destination: " + D + "dl" + D + "two.mp4"});
  EXPECT_EQ(At(0).Filename, "two.mp4");
}

TEST_F(InterpreterTest, PlaylistReusesEntryByExchange) {
  TDLInfo& first = Current();
  Core->History().SetID(first, "v1");
  first.Site = "youtube";
  first.Kind = TJobKind::Media;
  // Has the wanted identifier but another address. An entry is reused only if both match, so this
  // record must not be picked although v2 is found here too.
  TDLInfo& other = Older("https://elsewhere.org/", "v2");
  TDLInfo& earlier = Older(first.Address, "v2");
  // Leftovers of an earlier run. Restarting the entry replaces kind, state, folder and progress;
  // the old file name stays until a line of this run names another.
  earlier.Kind = TJobKind::Subtitles;
  earlier.Filename = "two.mp4";
  earlier.Progress = 30;
  earlier.State = dlsFailed;
  // Has to come before the v2 line: only in a playlist is a known entry restarted. Without it the
  // record is brought to the front but keeps its old state, as NewIdentifierOutsidePlaylist shows.
  Feed({"[download] Downloading playlist: Songs"});
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  // Exchanged with index 0, not moved: the record between stays in place.
  ASSERT_EQ(Core->History().size(), 3u);
  EXPECT_EQ(&At(0), &earlier);
  EXPECT_EQ(&At(1), &other);
  EXPECT_EQ(&At(2), &first);
  EXPECT_EQ(earlier.State, dlsDownloading);
  EXPECT_EQ(earlier.Kind, TJobKind::Media);
  EXPECT_EQ(earlier.Folder, "/dl/");  // the job's folder, not the folder box's
  EXPECT_EQ(earlier.Filename, "two.mp4");
  EXPECT_EQ(earlier.Progress, 0);  // this run's per cents count
}

// Every entry the playlist job created or restarted is settled at its end, each by its
// own progress; an entry removed from the list meanwhile is skipped.
TEST_F(InterpreterTest, PlaylistEntriesAreAllSettled) {
  // Both announcements must switch the job to playlist handling; a "multi_video" is treated like a
  // playlist.
  for (const char* start : {"Downloading playlist: Songs", "Downloading multi_video: Parts"}) {
    SCOPED_TRACE(start);
    Core->History().clear();
    Older("https://example.org/other");
    View.Address = "https://example.org/list";
    Core->Jobs().AddOrReuseItem(View.Address, Core->EntryRequest(TJobKind::Media), false);
    Feed({"[youtube:tab] PL1: Downloading webpage", std::string("[download] ") + start,
          "[youtube] v1: Downloading webpage", "[download] Destination: /x/one.mp4",
          "[download] 100% of 1MiB", "[youtube] v2: Downloading webpage",
          "[download]  40.0% of 1MiB", "[youtube] v3: Downloading webpage",
          "[download] v3.mp4 has already been downloaded", "[youtube] v4: Downloading webpage",
          "[youtube] v5: Downloading webpage", "[download]  99.9% of 1MiB"});
    EXPECT_TRUE(Core->Job().Playlist());
    // Five entries and the unrelated record: v1 takes the record the job was started with, so only
    // v2 to v5 add one. The newest is in front, which puts v4 at index 1.
    ASSERT_EQ(Core->History().size(), 6u);
    // v4 is removed from the list while the job runs.
    Core->History().erase(Core->History().begin() + 1);
    // The job must cope with its entry v4 no longer being in the list, and must not settle a
    // neighbour in its place.
    Core->Jobs().JobFinished();
    // Each result follows from the entry's own lines: v1 reached 100%, v2 stopped at 40%, v3 was
    // already there and never reported progress. v5 counts as downloaded at 99.9%, so the end does
    // not insist on exactly 100. The last row is the unrelated record, which keeps its state.
    const std::vector<std::pair<std::string, TDLState>> want = {{"v5", dlsDownloaded},
                                                                {"v3", dlsDownloaded},
                                                                {"v2", dlsFailed},
                                                                {"v1", dlsDownloaded},
                                                                {"", dlsDownloaded}};
    ASSERT_EQ(Core->History().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(At(int(i)).ID, want[i].first);
      EXPECT_EQ(At(int(i)).State, want[i].second) << want[i].first;
    }
  }
}

// Outside a playlist an identifier can only lead to a record that exists already. The exchange of
// places counts as a change to save; an identifier nobody has leaves both the order and the number
// of records alone.
TEST_F(InterpreterTest, NewIdentifierOutsidePlaylist) {
  TDLInfo& first = Current();
  Core->History().SetID(first, "v1");
  TDLInfo& earlier = Older(first.Address, "v2");
  // Known identifier: exchanged, otherwise left as it was.
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  EXPECT_EQ(&At(0), &earlier);
  EXPECT_EQ(&At(1), &first);
  EXPECT_EQ(earlier.State, dlsDownloaded);
  // Unknown identifier: no new entry without a playlist, and nothing to save.
  EXPECT_FALSE(Feed({"[youtube] v3: Downloading webpage"}));
  EXPECT_EQ(Core->History().size(), 2u);
  EXPECT_EQ(&At(0), &earlier);
}

TEST_F(InterpreterTest, FormatTableCapture) {
  Current();
  // Rows of an earlier listing; the "Available formats" line has to drop them, or they would be
  // mixed with the new table.
  Core->Job().SetFormatLines({"stale"});
  Feed({"loose line before capture", "[info] Available formats for abc:"});
  EXPECT_TRUE(Core->Job().CapturingFormats());
  EXPECT_TRUE(Core->Job().FormatLines().empty());
  // While capturing, a line that starts with "[" is left out, even if the bracket is never closed,
  // and capture goes on after it. The "ID  EXT" header and the dashes are kept as rows at this
  // stage; FillFormatCombo removes them later.
  Feed({"ID  EXT RESOLUTION", "----------------", "137 mp4 1920x1080", "[youtube] other line",
        "[ never closed", "140 m4a audio only"});
  EXPECT_EQ(Core->Job().FormatLines(),
            (std::vector<std::string>{"ID  EXT RESOLUTION", "----------------", "137 mp4 1920x1080",
                                      "140 m4a audio only"}));
  // The old header starts a capture of its own and is not captured.
  Feed({"FORMAT CODE  EXTENSION  RESOLUTION", "22 mp4 720p"});
  // The second header discarded the four rows gathered before it, so only the row after it
  // remains. The next check shows that a captured row is logged as well.
  EXPECT_EQ(Core->Job().FormatLines(), (std::vector<std::string>{"22 mp4 720p"}));
  EXPECT_EQ(Core->Output().Last(), "22 mp4 720p");
}

TEST_F(InterpreterTest, NothingWithoutCurrentJob) {
  bool changed = false;
  // Capture is switched on so that "137 mp4" would be gathered if the interpreter looked at this
  // flag before asking whether there is a current job.
  Core->Job().SetCapturingFormats(true);
  Core->Jobs().InterpretLine("[download] Destination: /dl/a.mp4", changed);
  Core->Jobs().InterpretLine("137 mp4", changed);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Core->Output().Empty());
  EXPECT_TRUE(Core->Job().FormatLines().empty());
  EXPECT_FALSE(View.ProgressShown);
}

TEST_F(InterpreterTest, OutputLogKeepsTheLastLinesOnly) {
  Current();
  // Fifty lines over the limit, so the oldest must be dropped; the number in each line shows that
  // the newest is the one kept at the end.
  const std::size_t n = TOutputLog::kMaxLines + 50;
  for (std::size_t i = 0; i < n; ++i) Feed({"[download] " + std::to_string(i) + "%"});
  EXPECT_EQ(Core->Output().Size(), TOutputLog::kMaxLines);
  EXPECT_EQ(Core->Output().Last(), "[download] " + std::to_string(n - 1) + "%");
}

TEST_F(InterpreterTest, OutputLogStaysWithinItsByteBoundForLinesOfTheSplittersFullLength) {
  Current();
  // 2,000 lines as long as the splitter lets a line grow would hold 500 MB.
  std::string line(TLineSplitter::kMaxPiece, 'x');
  for (std::size_t i = 0; i < TOutputLog::kMaxLines; ++i) {
    // Writes an eight-digit number over the first eight characters. The length stays the same,
    // which the size comparison below relies on, and each line differs, so the last one can be
    // recognised.
    line.replace(0, 8, std::to_string(10000000 + i));
    Feed({line});
  }
  EXPECT_LE(Core->Output().ByteSize(), TOutputLog::kMaxBytes);
  // Every line fed has the same length, so the bytes kept are the lines kept times it.
  EXPECT_EQ(Core->Output().Size() * line.size(), Core->Output().ByteSize());
  EXPECT_EQ(Core->Output().Last(), line);
  // A single line longer than the bound is still the one shown.
  Feed({std::string(TOutputLog::kMaxBytes + 1, 'y')});
  // The byte bound gives way for the newest line: dropping older ones stops at one line, so the
  // log is not left empty by a line of kMaxBytes + 1.
  EXPECT_EQ(Core->Output().Size(), 1u);
  EXPECT_EQ(Core->Output().Last().size(), TOutputLog::kMaxBytes + 1);
  Feed({"short"});
  // The exception ends with the next line. Both together exceed the bound, so the long one goes
  // and only "short" is left.
  EXPECT_EQ(Core->Output().Size(), 1u);
  EXPECT_EQ(Core->Output().Last(), "short");
}

// Codes are the first words expected in the list after the presets; Kept is what must remain of
// the job's own format lines, because filling the list also strips the header from them.
struct TFormatComboCase {
  const char* Name;
  std::vector<std::string> Lines;
  std::vector<std::string> Codes;  // after the presets
  std::vector<std::string> Kept;
};

// The header is recognised by "ID" in capitals, and the dashes are dropped only along with it:
// under "id  ext" both lines count as formats, so "---" becomes a code. A code equal to a preset
// is added all the same, which lists "best" twice.
TEST_F(InterpreterTest, FillFormatCombo) {
  const std::vector<TFormatComboCase> cases = {
      {"header, dashes, two rows",
       {"ID  EXT RESOLUTION", "------", "137 mp4 1920x1080", "140 m4a audio only"},
       {"137", "140"},
       {"137 mp4 1920x1080", "140 m4a audio only"}},
      {"only a header", {"ID  EXT"}, {}, {}},
      {"no header", {"22 mp4 720p", "18"}, {"22", "18"}, {"22 mp4 720p", "18"}},
      {"header case counts", {"id  ext", "---"}, {"id", "---"}, {"id  ext", "---"}},
      {"preset listed twice", {"best mp4"}, {"best"}, {"best mp4"}},
  };
  for (const TFormatComboCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->Job().SetFormatLines(c.Lines);
    // A value that is neither a preset nor a code, to show that filling the list puts the choice
    // back to "best".
    View.Format = "typed";
    std::vector<std::string> want = kFormatPresets;
    want.insert(want.end(), c.Codes.begin(), c.Codes.end());
    // After the first round the stored lines begin with "137 mp4 ...", not with a header, so the
    // second must find nothing to strip. It must also rebuild the list rather than append the
    // codes again.
    for (int round = 0; round < 2; ++round) {  // a second call deletes nothing more
      Core->FillFormatCombo();
      EXPECT_EQ(View.FormatItems, want);
      EXPECT_EQ(View.Format, "best");
      EXPECT_EQ(Core->Job().FormatLines(), c.Kept);
    }
  }
}

}  // namespace
