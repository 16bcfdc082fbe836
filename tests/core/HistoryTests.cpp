// The history list: rows, cap, filter, cell texts and the selection kept on its record.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "HistoryTestUtil.h"
#include "util/TextUtil.h"

namespace {

std::vector<int32_t> Range(int from, int to) {
  std::vector<int32_t> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

}  // namespace

TEST_F(HistoryFixture, EmptyHistoryHasNoRowsAndNoSelection) {
  View.Selected = 0;
  Core->RefreshHistory();
  EXPECT_TRUE(Core->Rows().empty());
  EXPECT_EQ(View.Selected, -1);
  EXPECT_EQ(View.HistoryResets, 1);
  TDLInfo* item = nullptr;
  EXPECT_FALSE(Core->GetSelectedItem(item));
  EXPECT_EQ(item, nullptr);
}

// 120 records; every seventh holds "AB" in its address, no other text holds "ab".
class CapAndFilter : public HistoryFixture {
 protected:
  void SetUp() override {
    HistoryFixture::SetUp();
    for (int i = 0; i < 120; ++i) {
      const std::string id = std::to_string(i);
      Add(i % 7 == 0 ? "https://example.com/ABout/" + id : "https://example.com/v/" + id,
          "clip-" + id + ".mp4", "/home/user/Videos/",
          OleDate(2026, 1 + i % 12, 1 + i % 28, i % 24, i % 60));
    }
  }
};

TEST_F(CapAndFilter, CapAppliesOnlyWithoutAnActiveFilter) {
  std::vector<int32_t> sevenths;
  for (int i = 0; i < 120; i += 7) sevenths.push_back(i);
  struct TCase {
    bool limit;
    int32_t count;
    std::string filter;
    std::vector<int32_t> rows;
    std::string shown;  // what the filter row says of a cap that hides records
  };
  const std::vector<TCase> cases = {
      {true, 50, "", Range(0, 50), "50 of 120"},
      {true, 50, "a", Range(0, 50), "50 of 120"},  // one character leaves the filter off
      {true, 50, " ", Range(0, 50), "50 of 120"},
      {true, 50, "ab", sevenths, ""},  // every record is tested, not only the first 50
      {true, 50, "Ab", sevenths, ""},
      {true, 50, " ab", {}, ""},  // untrimmed: the blank is part of the filter
      {false, 10, "", Range(0, 120), ""},
      {true, 200, "", Range(0, 120), ""},
      {true, 120, "", Range(0, 120), ""},
      {true, 119, "", Range(0, 119), "119 of 120"},
      {true, 0, "", {}, "0 of 120"},
      {true, -5, "", {}, "0 of 120"},
      {true, 0, "ab", sevenths, ""},
      {true, -5, "AB", sevenths, ""},
  };
  for (const TCase& c : cases) {
    Core->Settings().LimitHistory = c.limit;
    Core->Settings().LimitHistoryCount = c.count;
    View.Filter = c.filter;
    Core->RefreshHistory();
    EXPECT_EQ(Rows(), c.rows) << "limit " << c.limit << " count " << c.count << " filter '"
                              << c.filter << "'";
    EXPECT_EQ(Core->ShownOfTotal(), c.shown) << "limit " << c.limit << " count " << c.count;
  }
}

TEST(HistoryText, GroupedNumberPutsACommaBetweenThousands) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {123456, "123,456"},
      {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(GroupedNumber(n), text);
}

TEST(HistoryFilter, SearchesAddressFilenameFolderAndDateOnly) {
  ASSERT_EQ(Platform::MonthName(3), "March") << "the tests run with English month names";
  TDLInfo item;
  item.Address = "https://www.example.org/watch?v=Qx7";
  item.Filename = "Holiday Clip-Qx7 \xC3\x89t\xC3\xA9.mp4";  // "Été" in UTF-8
  item.Folder = "/home/user/Videos/Trips/";
  item.Site = "vimeoish";
  item.ID = "zzid42";
  item.Format = "bestaudio";
  item.State = dlsFailed;
  item.Added = OleDate(2026, 3, 5, 9, 7);
  struct TCase {
    std::string filter;
    bool matches;
  };
  const std::vector<TCase> cases = {
      {"www.ex", true},
      {"holiday clip", true},
      {"videos", true},  // a part of the path the
                         // short name does not show
      {"march", true},
      {"h 5 09:07", true},
      {"mar", true},
      {"\xC3\x89t", true},
      {"\xC3\xA9t", false},  // only A-Z fold; other letters compare as they are
      {"vimeoish", false},
      {"zzid", false},
      {"bestaudio", false},
      {"failed", false},
      {"09:08", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(THistoryList::MatchesFilter(item, c.filter), c.matches) << "'" << c.filter << "'";
}

TEST(HistoryFilter, FindsMatchesAtEveryPositionOfLongTexts) {
  // Long names take the wide scan; matches near its block edges and at the very end
  // must be found, and a near miss must not count.
  struct TCase {
    std::string filename;
    std::string filter;
    bool matches;
  };
  const std::string pad(40, 'q');
  const std::vector<TCase> cases = {
      {"XY" + pad, "xy", true},
      {pad.substr(0, 14) + "xY" + pad, "xy", true},
      {pad.substr(0, 15) + "Xy" + pad, "xy", true},
      {pad.substr(0, 16) + "XY" + pad, "xy", true},
      {pad.substr(0, 31) + "xy" + pad, "xy", true},
      {pad + "xy", "xy", true},
      {pad + "x", "xy", false},
      {pad + "xyz", "xyz", true},
      {pad + "xyxyxyxyxyxyxyxyxyxyxy", "xyz", false},
      {pad.substr(0, 20) + "X-Y" + pad, "x-y", true},
      {pad.substr(0, 20) + "x" + pad, "x" + pad.substr(0, 30), true},
      {pad, pad + "q", false},     // longer than the text
      {pad + "@[`{", "`{", true},  // neighbours of the letters do not fold
      {pad + "@[", "`{", false},
  };
  for (const TCase& c : cases) {
    TDLInfo item;
    item.Filename = c.filename;
    EXPECT_EQ(THistoryList::MatchesFilter(item, c.filter), c.matches)
        << "'" << c.filter << "' in '" << c.filename << "'";
  }
}

TEST_F(HistoryFixture, FilterInCapitalsMatchesTheMonthColumn) {
  ASSERT_EQ(Platform::MonthName(3), "March") << "the tests run with English month names";
  for (int month = 1; month <= 12; ++month)
    Add("https://example.com/v/" + std::to_string(month), "", "/home/user/Videos/",
        OleDate(2026, month, 5, 9, 7));
  Add("https://example.com/v/other", "", "/home/user/Music/", OleDate(2026, 4, 5, 9, 7));
  View.Filter = "MARCH";
  Core->RefreshHistory();
  EXPECT_EQ(Rows(), std::vector<int32_t>({2}));
  View.Filter = "videos";
  Core->RefreshHistory();
  EXPECT_EQ(Rows(), Range(0, 12));
}

TEST_F(HistoryFixture, DateMatchFollowsEveryRecordsOwnMinute) {
  // Neighbours in the same minute share their answer; a change of minute, also one
  // reached by rounding to the millisecond, must not.
  Add("a1", "", "/v/", OleDate(2026, 3, 5, 9, 6, 59, 0));
  Add("a2", "", "/v/", OleDate(2026, 3, 5, 9, 6, 59, 999) + 0.4 / 86400000.0);  // 09:06:59.9994
  Add("a3", "", "/v/", OleDate(2026, 3, 5, 9, 6, 59, 999) + 0.6 / 86400000.0);  // rounds to 09:07
  Add("a4", "", "/v/", OleDate(2026, 3, 5, 9, 7, 30, 0));
  Add("a5", "", "/v/", OleDate(2026, 3, 5, 9, 8, 0, 0));
  Add("a6", "", "/v/", OleDate(2026, 3, 5, 9, 7, 0, 0));
  View.Filter = "09:07";
  Core->RefreshHistory();
  EXPECT_EQ(Rows(), std::vector<int32_t>({2, 3, 5}));
}

TEST(HistoryText, FormatAddedShowsMonthDayAndMinute) {
  ASSERT_EQ(Platform::MonthName(3), "March") << "the tests run with English month names";
  struct TCase {
    double added;
    std::string text;
  };
  const std::vector<TCase> cases = {
      {OleDate(2026, 3, 5, 9, 7), "March 5 09:07"},
      {OleDate(2026, 11, 28, 23, 59, 59), "November 28 23:59"},
      {OleDate(2026, 1, 1, 0, 0), "January 1 00:00"},
      // 09:06:59.9996 is 09:07 once rounded to the millisecond.
      {OleDate(2026, 3, 5, 9, 6, 59, 999) + 0.6 / 86400000.0, "March 5 09:07"},
      {OleDate(2026, 12, 31, 23, 59, 59, 999) + 0.6 / 86400000.0, "January 1 00:00"},
      {0.0, "December 30 00:00"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatAdded(c.added), c.text);
}

TEST_F(HistoryFixture, CellTextsOfTheFourColumns) {
  using TestPlatform::Native;
  Add("https://example.com/v/1", "", Native("/home/user/Videos/"), OleDate(2026, 3, 5, 9, 7))
      .State = dlsFailed;
  Add("https://example.com/v/2", "sub/clip.mp4", Native("/home/user/Videos/Trips/")).State =
      dlsNone;
  Add("https://example.com/v/3").State = dlsDownloading;
  Add("https://example.com/v/4").State = dlsStopped;
  Add("https://example.com/v/5", "x.mp4", "").State = dlsDownloaded;
  Core->RefreshHistory();
  EXPECT_EQ(Core->CellText(0, hcAdded), "March 5 09:07");
  EXPECT_EQ(Core->CellText(0, hcTitle), "https://example.com/v/1");
  EXPECT_EQ(Core->CellText(1, hcTitle), "sub/clip.mp4");
  EXPECT_EQ(Core->CellText(0, hcFolder), Native("Videos/"));
  EXPECT_EQ(Core->CellText(1, hcFolder), Native("Trips/"));
  EXPECT_EQ(Core->CellText(4, hcFolder), Native("/"));
  const std::vector<std::string> states = {"Failed", "", "Downloading", "Stopped",
                                           "Downloaded"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(Core->CellText(row, hcStatus), states[row]);
  // Rows and columns that do not exist have no text.
  EXPECT_EQ(Core->CellText(5, hcTitle), "");
  EXPECT_EQ(Core->CellText(-1, hcTitle), "");
  EXPECT_EQ(Core->CellText(0, hcCount), "");
}

// A running row's Status cell shows its per cent as a bar; every other row shows none,
// a record left Downloading by a Morva that was killed included.
TEST_F(HistoryFixture, OnlyARunningRecordWithAPerCentShowsABar) {
  struct TCase {
    TDLState State;
    double Progress;
    bool Runs;
    int Shown;
  };
  const std::vector<TCase> cases = {
      {dlsDownloading, 42.9, true, 42},  // whole per cents, never rounded up
      {dlsDownloading, 0.4, true, 0},
      {dlsDownloading, 0, true, -1},     // before the first per cent
      {dlsDownloading, 250, true, 100},  // a tool's odd count stays inside the bar
      {dlsDownloading, 42.5, false, -1},  // stored so, no job runs it
      {dlsDownloaded, 100, false, -1},
      {dlsStopped, 42.5, false, -1},
      {dlsQueued, 42.5, false, -1},
      {dlsNone, 42.5, false, -1},
  };
  std::vector<const TDLInfo*> running;
  for (const TCase& c : cases) {
    TDLInfo& item = Add("https://example.com/v/" + std::to_string(Core->History().size()));
    item.State = c.State;
    item.Progress = c.Progress;
    if (c.Runs) running.push_back(&item);
  }
  THistoryList list(Core->History());
  TOptions settings;
  settings.SetDefaults();
  list.Rebuild("", settings);
  EXPECT_EQ(list.RowProgress(0), -1);  // nothing runs without a job to ask
  list.Running = [&](const TDLInfo* item) {
    return std::find(running.begin(), running.end(), item) != running.end();
  };
  for (std::size_t row = 0; row < cases.size(); ++row)
    EXPECT_EQ(list.RowProgress(int(row)), cases[row].Shown) << "row " << row;
  EXPECT_EQ(list.RowProgress(int(cases.size())), -1);
  EXPECT_EQ(list.RowProgress(-1), -1);
  // The cell's text stays the state's name.
  EXPECT_EQ(list.CellText(0, hcStatus), "Downloading");
  // The core asks its runner: with no job running, no bar.
  Core->RefreshHistory();
  EXPECT_EQ(Core->RowProgress(0), -1);
}

// The row that shows a record, as the rows are now: found through the filter and the
// cap's extra rows, none for a record not shown, and a record moved under unchanged rows
// is looked for again rather than reported at the row it left.
TEST_F(HistoryFixture, RowOfARecordFollowsTheRows) {
  THistoryList list(Core->History());
  for (int i = 0; i < 6; ++i) Add("https://example.com/v/" + std::to_string(i), i % 2 ? "odd" : "");
  const TDLInfo* second = Core->History()[1].get();
  const TDLInfo* fifth = Core->History()[5].get();
  TOptions settings;
  settings.SetDefaults();
  list.Rebuild("", settings);
  EXPECT_EQ(list.RowOfRecord(second), 1);
  EXPECT_EQ(list.RowOfRecord(second), 1);
  EXPECT_EQ(list.RowOfRecord(nullptr), -1);
  list.Rebuild("odd", settings);  // rows 1, 3, 5
  EXPECT_EQ(list.RowOfRecord(second), 0);
  EXPECT_EQ(list.RowOfRecord(fifth), 2);
  EXPECT_EQ(list.RowOfRecord(Core->History()[0].get()), -1);
  // Two records swap places before the rebuild that follows.
  Core->History().SwapPlaces(1, 3);
  EXPECT_EQ(list.RowOfRecord(second), 1);
  settings.LimitHistoryCount = 2;
  list.Rebuild("", settings, {fifth});  // the cap keeps the running record, after the others
  EXPECT_EQ(list.RowOfRecord(fifth), 2);
  EXPECT_EQ(list.RowOfRecord(second), -1);
}

// Ten records; indexes 3 and 7 share an address, index 7 alone has "xy" in its name.
class Selection : public HistoryFixture {
 protected:
  void SetUp() override {
    HistoryFixture::SetUp();
    for (int i = 0; i < 10; ++i)
      Add(i == 3 || i == 7 ? "https://example.com/dup"
                           : "https://example.com/v/" + std::to_string(i),
          i == 7 ? "keep-xy.mp4" : "clip.mp4");
  }
};

// The selection is the record's, not its address's: another record of that address
// above it does not take it over.
TEST_F(Selection, ARecordSharingItsAddressKeepsTheSelection) {
  ShowAndSelect(7);
  Core->RefreshHistory();
  EXPECT_EQ(View.Selected, 7);
  View.Filter = "xy";
  Core->RefreshHistory();
  EXPECT_EQ(Rows(), std::vector<int32_t>({7}));
  EXPECT_EQ(View.Selected, 0);
  TDLInfo* item = nullptr;
  ASSERT_TRUE(Core->GetSelectedItem(item));
  EXPECT_EQ(item, Core->History()[7].get());
}

// Records that move before the next rebuild (a job's start takes its record to the top)
// leave the selection on the record selected, also where the rows of the last rebuild
// would name its neighbour; a record that leaves the history leaves nothing selected.
TEST_F(Selection, TheSelectedRecordIsFollowedWhereverItMoves) {
  ShowAndSelect(5);
  Core->SelectionChanged();  // as the window reports a click
  TDLInfo* five = Core->History()[5].get();
  auto& history = Core->History();
  history.MoveToFront(5);
  TDLInfo* item = nullptr;
  ASSERT_TRUE(Core->GetSelectedItem(item));
  EXPECT_EQ(item, five);
  Core->RefreshHistory();
  EXPECT_EQ(View.Selected, 0);
  ASSERT_TRUE(Core->GetSelectedItem(item));
  EXPECT_EQ(item, five);

  // Gone from the history (a command, or job control replacing a record): no selection,
  // and no row of the last rebuild is taken for it.
  Core->Jobs().Forget(five);
  history.erase(history.begin());
  EXPECT_FALSE(Core->GetSelectedItem(item));
  Core->RefreshHistory();
  EXPECT_EQ(View.Selected, -1);
}

TEST_F(Selection, FilteredOutSelectionIsLost) {
  ShowAndSelect(5);
  std::string address = "unchanged";
  ASSERT_TRUE(Core->GetSelectedAddress(address));
  EXPECT_EQ(address, "https://example.com/v/5");
  View.Filter = "xy";
  Core->RefreshHistory();
  EXPECT_EQ(View.Selected, -1);
  address = "unchanged";
  EXPECT_FALSE(Core->GetSelectedAddress(address));
  EXPECT_EQ(address, "unchanged");
}

TEST_F(Selection, RowBeyondTheRowsCountsAsNoSelection) {
  Core->Settings().LimitHistoryCount = 4;
  Core->RefreshHistory();
  View.Selected = 6;  // a row the list no longer has
  TDLInfo* item = nullptr;
  EXPECT_FALSE(Core->GetSelectedItem(item));
  EXPECT_FALSE(Core->GetItem(10, item));
  EXPECT_FALSE(Core->GetItem(-1, item));
  ASSERT_TRUE(Core->GetItem(9, item));
  EXPECT_EQ(item, Core->History()[9].get());
  Core->RefreshHistory();
  EXPECT_EQ(View.Selected, -1);
}

namespace {

// The filter's plain meaning, without any of the rebuild's shortcuts.
bool PlainMatch(const TDLInfo& item, const std::string& filter) {
  const std::string f = Text::AsciiLowerCase(filter);
  for (const std::string& text :
       {item.Address, item.Filename, item.Folder, FormatAdded(item.Added)})
    if (Text::AsciiLowerCase(text).find(f) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(HistoryFixture, RebuildAgreesWithThePlainMeaningOfTheFilter) {
  // Texts of every length from an alphabet of letters, their capitals and the bytes
  // next to them; dates falling back in steps from milliseconds to days, some on the
  // edges of a minute, some that the date conversion clamps.
  std::mt19937 rng(7);
  const std::string alphabet = "aAbBxX@[`{09 :";
  auto text = [&](std::size_t len) {
    std::string s;
    for (std::size_t k = 0; k < len; ++k) s += alphabet[rng() % alphabet.size()];
    return s;
  };
  const double msDay = 86400000.0;
  double added = OleDate(2026, 3, 1, 0, 0);
  for (int i = 0; i < 3000; ++i) {
    TDLInfo& item = Add(text(rng() % 40), text(rng() % 70), text(rng() % 20), added);
    if (i % 97 == 5) item.Added = 4e6 + i;
    if (i % 89 == 7) item.Added = -1.0 - i / 7.0;
    const int step = int(rng() % 4);
    added -= step == 0   ? double(rng() % 3) / msDay  // same millisecond or close
             : step == 1 ? (60000.0 * double(rng() % 3) + ((rng() % 2) ? 0.4 : 0.6)) / msDay
             : step == 2 ? double(rng() % 1440) / 1440.0
                         : double(rng() % 40);
  }
  Core->Settings().LimitHistory = false;
  const std::vector<std::string> filters = {"ab",  "Xa",  "`{",    "@[",  "bbb", "a:", "09:0",
                                            "h 1", "0 0", "00:00", "mar", "y 3", " 1", "ch 1 0"};
  for (const std::string& filter : filters) {
    View.Filter = filter;
    Core->RefreshHistory();
    std::vector<int32_t> expected;
    for (std::size_t i = 0; i < Core->History().size(); ++i)
      if (PlainMatch(*Core->History()[i], filter)) expected.push_back(int32_t(i));
    EXPECT_EQ(Rows(), expected) << "filter '" << filter << "'";
  }
}

// Rebuilds one after the other, with and without a filter or a cap, while records come
// and go at the top: the rows are always what a rebuild of a fresh list makes.
TEST_F(HistoryFixture, EachRebuildShowsWhatAFreshOneWould) {
  for (int i = 0; i < 40; ++i) Add("https://example.org/" + std::to_string(i), "f" + std::to_string(i) + ".mp4");
  struct TStep {
    int added;  // records put on top (negative: removed from the top) before the rebuild
    std::string filter;
    bool capped;
  };
  const std::vector<TStep> steps = {{0, "", false},   {3, "", false},  {-5, "", false},
                                    {0, "f1", false}, {2, "", false},  {0, "", true},
                                    {4, "", true},    {0, "", false},  {-2, "", true},
                                    {1, "f2", true},  {0, "", false}};
  Core->Settings().LimitHistoryCount = 10;
  int made = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const TStep& step = steps[k];
    for (int a = 0; a < step.added; ++a) {
      auto item = std::make_unique<TDLInfo>();
      item->Address = "https://example.org/new" + std::to_string(made++);
      Core->History().insert(Core->History().begin(), std::move(item));
    }
    for (int r = 0; r > step.added; --r) Core->History().erase(Core->History().begin());
    Core->Settings().LimitHistory = step.capped;
    View.Filter = step.filter;
    Core->RefreshHistory();
    THistoryList fresh(Core->History());
    fresh.Rebuild(step.filter, Core->Settings());
    EXPECT_EQ(Rows(), fresh.Rows()) << "step " << k;
  }
}
