// The output interpreter: each line shape, case variants, paths, progress, merges,
// site tags, playlists and the format table.

#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"

namespace {

const std::string D(1, Platform::PathDelim);

class InterpreterTest : public CoreFixture {};

struct TPathCase {
  const char* Name;
  std::string Folder;  // the item's folder before the line
  std::string Line;
  std::string WantFolder;
  std::string WantFilename;
  TDLState WantState = dlsDownloading;
};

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
      {"nothing after the colon", dl, "[download] Destination:", dl, ""},
      {"destination wins over a percent sign", dl, "[download] Destination: " + dl + "50% a.mp4",
       dl, "50% a.mp4"},
      {"already downloaded", dl, "[download] " + dl + "x.mp4 has already been downloaded", dl,
       "x.mp4", dlsDownloaded},
      {"already downloaded, capitals", dl, "[download] " + dl + "x.mp4 HAS ALREADY BEEN DOWNLOADED",
       dl, "x.mp4", dlsDownloaded},
      {"subtitles", dl, "[info] Writing video subtitles to: " + dl + "v.en.vtt", dl, "v.en.vtt",
       dlsDownloaded},
      {"merger", dl, "[Merger] Merging formats into \"" + dl + "v.mp4\"", dl, "v.mp4",
       dlsDownloaded},
      {"ffmpeg merge", dl, "[ffmpeg] Merging formats into \"" + D + "o" + D + "v.mkv\"",
       D + "o" + D, "v.mkv", dlsDownloaded},
      {"merge quote looked for after the phrase", dl,
       "[merger] \"x\" Merging formats into \"" + dl + "v.mp4\"", dl, "v.mp4", dlsDownloaded},
  };
  for (const TPathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Core->HistoryItems.clear();
    TDLInfo& item = Current(c.Folder);
    item.Progress = 12.5;
    EXPECT_TRUE(Feed({c.Line}));
    EXPECT_EQ(item.Folder, c.WantFolder);
    EXPECT_EQ(item.Filename, c.WantFilename);
    EXPECT_EQ(item.Progress, 12.5);
    EXPECT_EQ(item.State, c.WantState);
  }
}

// A path outside the job's folder needs the platform's delimiter to count as one with a
// folder; its folder part then ends at the last backslash, slash or colon.
TEST_F(InterpreterTest, PathOutsideTheFolderSplitsAtTheLastSeparator) {
  const bool win = Platform::PathDelim == '\\';
  const std::string dl = D + "dl" + D;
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
    Core->HistoryItems.clear();
    TDLInfo& item = Current(c.Folder);
    EXPECT_TRUE(Feed({c.Line}));
    EXPECT_EQ(item.Folder, c.WantFolder);
    EXPECT_EQ(item.Filename, c.WantFilename);
  }
}

TEST_F(InterpreterTest, LinesThatChangeNothing) {
  const std::vector<std::string> lines = {
      "[merger] Merging formats into \"/dl/v.mp4\" done",  // closing quote not last
      "[merger] Merging formats into /dl/v.mp4\"",         // one quote: no quoted name
      "[merger] Merging formats into \"",
      "[ffmpeg] Merging formats into /dl/v.mp4",
      "[ffmpeg] Destination: /dl/v.mp3",
      "[download]Destination: /dl/a.mp4",  // no blank after the tag
      "[download] has already been downloaded",
      "[download] Downloading item 2 of 3",
      "[info] v1: Downloading 1 format(s): 22",
      "Destination: /dl/a.mp4",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    Core->HistoryItems.clear();
    TDLInfo& item = Current();
    item.Site = "s";
    item.ID = "v1";
    EXPECT_FALSE(Feed({line}));
    EXPECT_EQ(item.Filename, "");
    EXPECT_EQ(item.Folder, "/dl/");
    EXPECT_EQ(item.State, dlsDownloading);
    EXPECT_EQ(item.Progress, 0.0);
    EXPECT_EQ(Core->OutputLines.Last(), line);
  }
}

struct TProgressCase {
  std::string Rest;  // after "[download] "
  double Progress;
  int Bar;
};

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
    Core->HistoryItems.clear();
    TDLInfo& item = Current();
    View.ProgressShown = false;
    View.ProgressPos = -1;
    EXPECT_FALSE(Feed({"[download] " + c.Rest}));
    EXPECT_DOUBLE_EQ(item.Progress, c.Progress);
    EXPECT_EQ(View.ProgressPos, c.Bar);
    EXPECT_TRUE(View.ProgressShown);  // shown by the line; the batch's end decides
  }
}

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
  EXPECT_EQ(Core->HistoryItems.size(), 1u);
}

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
    Core->HistoryItems.clear();
    TDLInfo& item = Current();
    Feed({line});
    EXPECT_EQ(item.Site, site);
    EXPECT_EQ(item.ID, "");
  }
}

TEST_F(InterpreterTest, PlaylistStartsNewEntry) {
  TDLInfo& first = Current();
  first.Kind = kindMedia;
  Feed({"[download] Downloading playlist: Songs", "[youtube] v1: Downloading webpage",
        "[download] Destination: /dl/one.mp4", "[download] 100% of 1MiB"});
  EXPECT_TRUE(Core->IsPlaylist);
  View.Selected = 0;
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  ASSERT_EQ(Core->HistoryItems.size(), 2u);
  const TDLInfo& entry = At(0);
  EXPECT_EQ(entry.Address, first.Address);
  EXPECT_EQ(entry.Site, "youtube");
  EXPECT_EQ(entry.ID, "v2");
  EXPECT_EQ(entry.State, dlsDownloading);
  EXPECT_EQ(entry.Kind, kindMedia);
  EXPECT_EQ(View.Selected, -1);
  // The entry before keeps what its own lines gave it; the next lines go to the new one.
  EXPECT_EQ(&At(1), &first);
  EXPECT_EQ(first.Filename, "one.mp4");
  EXPECT_EQ(first.Progress, 100);
  Feed({"[download] Destination: /dl/two.mp4"});
  EXPECT_EQ(At(0).Filename, "two.mp4");
}

TEST_F(InterpreterTest, PlaylistReusesEntryByExchange) {
  TDLInfo& first = Current();
  first.ID = "v1";
  first.Site = "youtube";
  first.Kind = 2;
  TDLInfo& other = Older("https://elsewhere.org/", "v2");
  TDLInfo& earlier = Older(first.Address, "v2");
  earlier.Filename = "two.mp4";
  earlier.Progress = 30;
  earlier.State = dlsFailed;
  Feed({"[download] Downloading playlist: Songs"});
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  // Exchanged with index 0, not moved: the record between stays in place.
  ASSERT_EQ(Core->HistoryItems.size(), 3u);
  EXPECT_EQ(&At(0), &earlier);
  EXPECT_EQ(&At(1), &other);
  EXPECT_EQ(&At(2), &first);
  EXPECT_EQ(earlier.State, dlsDownloading);
  EXPECT_EQ(earlier.Kind, 2);
  EXPECT_EQ(earlier.Folder, Profile());  // the folder box is on the profile folder
  EXPECT_EQ(earlier.Filename, "two.mp4");
  EXPECT_EQ(earlier.Progress, 30);
}

TEST_F(InterpreterTest, NewIdentifierOutsidePlaylist) {
  TDLInfo& first = Current();
  first.ID = "v1";
  TDLInfo& earlier = Older(first.Address, "v2");
  // Known identifier: exchanged, otherwise left as it was.
  EXPECT_TRUE(Feed({"[youtube] v2: Downloading webpage"}));
  EXPECT_EQ(&At(0), &earlier);
  EXPECT_EQ(&At(1), &first);
  EXPECT_EQ(earlier.State, dlsDownloaded);
  // Unknown identifier: no new entry without a playlist.
  EXPECT_TRUE(Feed({"[youtube] v3: Downloading webpage"}));
  EXPECT_EQ(Core->HistoryItems.size(), 2u);
  EXPECT_EQ(&At(0), &earlier);
}

TEST_F(InterpreterTest, FormatTableCapture) {
  Current();
  Core->FormatLines = {"stale"};
  Feed({"loose line before capture", "[info] Available formats for abc:"});
  EXPECT_TRUE(Core->CapturingFormats);
  EXPECT_TRUE(Core->FormatLines.empty());
  Feed({"ID  EXT RESOLUTION", "----------------", "137 mp4 1920x1080", "[youtube] other line",
        "[ never closed", "140 m4a audio only"});
  EXPECT_EQ(Core->FormatLines,
            (std::vector<std::string>{"ID  EXT RESOLUTION", "----------------", "137 mp4 1920x1080",
                                      "140 m4a audio only"}));
  // The old header starts a capture of its own and is not captured.
  Feed({"FORMAT CODE  EXTENSION  RESOLUTION", "22 mp4 720p"});
  EXPECT_EQ(Core->FormatLines, (std::vector<std::string>{"22 mp4 720p"}));
  EXPECT_EQ(Core->OutputLines.Last(), "22 mp4 720p");
}

TEST_F(InterpreterTest, NothingWithoutCurrentJob) {
  bool changed = false;
  Core->CapturingFormats = true;
  Core->InterpretLine("[download] Destination: /dl/a.mp4", changed);
  Core->InterpretLine("137 mp4", changed);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(Core->OutputLines.Empty());
  EXPECT_TRUE(Core->FormatLines.empty());
  EXPECT_FALSE(View.ProgressShown);
}

TEST_F(InterpreterTest, OutputLogKeepsTheLastLinesOnly) {
  Current();
  const std::size_t n = TOutputLog::kMaxLines + 50;
  for (std::size_t i = 0; i < n; ++i) Feed({"[download] " + std::to_string(i) + "%"});
  EXPECT_EQ(Core->OutputLines.Size(), TOutputLog::kMaxLines);
  EXPECT_EQ(Core->OutputLines.Last(), "[download] " + std::to_string(n - 1) + "%");
}

struct TFormatComboCase {
  const char* Name;
  std::vector<std::string> Lines;
  std::vector<std::string> Codes;  // after the presets
  std::vector<std::string> Kept;
};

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
    Core->FormatLines = c.Lines;
    View.Format = "typed";
    std::vector<std::string> want = kFormatPresets;
    want.insert(want.end(), c.Codes.begin(), c.Codes.end());
    for (int round = 0; round < 2; ++round) {  // a second call deletes nothing more
      Core->FillFormatCombo();
      EXPECT_EQ(View.FormatItems, want);
      EXPECT_EQ(View.Format, "best");
      EXPECT_EQ(Core->FormatLines, c.Kept);
    }
  }
}

}  // namespace
