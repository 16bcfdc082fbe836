// Reading the tool's listing of a playlist, and the window that picks its entries.
#include "dialogs/PlaylistSelect.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <iterator>

#include "DialogTestSupport.h"
#include "dialogs/PlaylistListing.h"

namespace {

using TLines = std::vector<std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry as "number|title|duration|address".
TLines EntriesOf(const TPlaylistListing& listing) {
  TLines rows;
  for (const TPlaylistEntry& e : listing.Entries)
    rows.push_back(std::to_string(e.Number) + "|" + e.Title + "|" + DurationText(e.Duration) +
                   "|" + e.Address);
  return rows;
}

TEST(PlaylistListing, ReadsWhatTheRealToolListed) {
  struct {
    const char* File;
    std::string Title;
    TLines Entries;
  } cases[] = {
      // A feed: flat entries that name their own addresses, as the tool understands them.
      {"ytdlp_listing_feed.json", "Fixture feed",
       {"1|First clip||http://127.0.0.1:8000/clip.mp4#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22one%22%7D",
        "2|Lost clip||http://127.0.0.1:8000/missing.mp4#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22two%22%7D",
        "3|Third clip||http://127.0.0.1:8000/third.mp4#__youtubedl_smuggle=%7B%22force_videoid%22%3A+%22three%22%7D"}},
      // Videos embedded in one page: their page is the playlist's, so each is its file.
      {"ytdlp_listing_page.json", "Fixture three",
       {"1|Fixture three (1)||http://127.0.0.1:8000/clip.mp4",
        "2|Fixture three (2)||http://127.0.0.1:8000/second.mp4",
        "3|Fixture three (3)||http://127.0.0.1:8000/third.mp4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TPlaylistListing listing;
    std::string error;
    ASSERT_TRUE(ReadPlaylistListing(ReadFile(std::string(MORVA_DIALOG_FIXTURES "/") + c.File),
                                    "http://127.0.0.1:8000/x", listing, error))
        << error;
    EXPECT_TRUE(listing.IsPlaylist);
    EXPECT_EQ(listing.Title, c.Title);
    EXPECT_EQ(EntriesOf(listing), c.Entries);
  }
}

TEST(PlaylistListing, ShapesOfEntriesAndOfWhatIsNoListing) {
  const std::string listed = "https://example.org/list";
  struct {
    std::string Json;
    bool Ok;
    std::string Title;
    TLines Entries;
  } cases[] = {
      // Flat entries as a channel gives them: durations as floats, one without any.
      {R"({"_type":"playlist","title":"Talks","entries":[
          {"_type":"url","url":"https://v.example/w?v=a","title":"One","duration":212.4},
          {"_type":"url","url":"https://v.example/w?v=b","title":"Two","duration":3723},
          {"_type":"url","url":"https://v.example/w?v=c","title":"Three","duration":null}]})",
       true, "Talks",
       {"1|One|3:32|https://v.example/w?v=a", "2|Two|1:02:03|https://v.example/w?v=b",
        "3|Three||https://v.example/w?v=c"}},
      // A full entry with a page of its own is fetched by that page, not by its media
      // file; one without a title shows its identifier; a null entry keeps its number.
      {R"({"_type":"playlist","webpage_url":"https://example.org/list","entries":[
          {"id":"x1","url":"https://cdn.example/x1.mp4","webpage_url":"https://example.org/x1"},
          null,
          {"_type":"url","title":"No address"},
          {"title":"Odd","duration":"long","url":"https://cdn.example/o.mp4"}]})",
       true, "",
       {"1|x1||https://example.org/x1", "2|||", "3|No address||",
        "4|Odd||https://cdn.example/o.mp4"}},
      // A playlist with no entries at all.
      {R"({"_type":"playlist","title":"Empty","entries":[]})", true, "Empty", {}},
      // An address that is no playlist lists the video itself: one entry, its address
      // the one that was listed (the tool's "url" would be the media file).
      {R"({"id":"v","title":"Single","duration":61,"url":"https://cdn.example/v.mp4",
          "webpage_url":"https://example.org/v"})",
       true, "Single", {"1|Single|1:01|" + listed}},
      {"", false, "", {}},
      {"[1,2,3]", false, "", {}},
      {R"({"_type":"playlist","entries":[)", false, "", {}},
      {"WARNING: [generic] Falling back on generic information extractor", false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    TPlaylistListing listing;
    std::string error;
    EXPECT_EQ(ReadPlaylistListing(c.Json, listed, listing, error), c.Ok);
    EXPECT_EQ(error.empty(), c.Ok) << error;
    EXPECT_EQ(listing.Title, c.Title);
    EXPECT_EQ(EntriesOf(listing), c.Entries);
  }
}

TEST(PlaylistListing, DurationTexts) {
  const std::pair<double, std::string> cases[] = {
      {0, "0:00"}, {59.4, "0:59"}, {59.6, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"},
      {360000, "100:00:00"}, {-1, ""}, {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TPlaylistListing Listing(const std::vector<std::string>& titles) {
  TPlaylistListing listing;
  listing.IsPlaylist = true;
  listing.Title = "Fixture list";
  for (const std::string& title : titles) {
    TPlaylistEntry e;
    e.Number = int(listing.Entries.size()) + 1;
    e.Title = title;
    e.Duration = 60.0 * e.Number;
    e.Address = title.empty() ? "" : "https://v.example/" + std::to_string(e.Number);
    listing.Entries.push_back(e);
  }
  return listing;
}

// The shown rows as "number title", with "x" before a checked one.
TLines RowsOf(const TPlaylistSelectForm& f) {
  TLines rows;
  const QAbstractItemModel* m = f.lvEntries->model();
  for (int r = 0; r < m->rowCount(); ++r) {
    const bool checked = m->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    rows.push_back(std::string(checked ? "x " : "  ") + m->index(r, 0).data().toString().toStdString() +
                   " " + m->index(r, 1).data().toString().toStdString());
  }
  return rows;
}

// Sends one key press and release to `w`, as the keyboard would.
void Key(QWidget* w, Qt::Key key) {
  QTest::keyClick(w, key);
}

TEST(PlaylistSelectForm, AllCheckedSpaceTogglesAndOkHandsBackTheCheckedInOrder) {
  TPlaylistSelectForm f(nullptr, Listing({"Alpha", "Beta", "Gamma"}), "https://example.org/list");
  const int result = ExecWith(f, [&] {
    EXPECT_EQ(RowsOf(f), (TLines{"x 1 Alpha", "x 2 Beta", "x 3 Gamma"}));
    EXPECT_EQ(f.lblCount->text(), "3 of 3 checked");
    EXPECT_EQ(f.lblTitle->text(), "Fixture list");
    // The window's own focus: under Wine another test's window may be the active one.
    EXPECT_EQ(f.focusWidget(), f.lvEntries);
    // Down to the second row, Space unchecks it, a second Space checks it, a third
    // unchecks it again: from the title's column too.
    Key(f.lvEntries, Qt::Key_Down);
    f.lvEntries->setCurrentIndex(f.lvEntries->model()->index(1, 1));
    Key(f.lvEntries, Qt::Key_Space);
    EXPECT_EQ(RowsOf(f), (TLines{"x 1 Alpha", "  2 Beta", "x 3 Gamma"}));
    Key(f.lvEntries, Qt::Key_Space);
    Key(f.lvEntries, Qt::Key_Space);
    EXPECT_EQ(f.lblCount->text(), "2 of 3 checked");
    Key(f.lvEntries, Qt::Key_Return);  // Enter in the list is OK
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(f.CloseResult, 1);
  EXPECT_EQ(f.Chosen, (TLines{"https://v.example/1", "https://v.example/3"}));
}

TEST(PlaylistSelectForm, FilterShowsMatchesAndTheSelectButtonsActOnWhatItShows) {
  TPlaylistSelectForm f(nullptr, Listing({"Intro", "Talk one", "Break", "talk two", "Outro"}),
                        "https://example.org/list");
  const int result = ExecWith(f, [&] {
    f.eFilter->setFocus();
    QTest::keyClicks(f.eFilter, "TALK");
    EXPECT_EQ(RowsOf(f), (TLines{"x 2 Talk one", "x 4 talk two"}));
    EXPECT_EQ(f.lblCount->text(), "5 of 5 checked, 2 shown");
    QTest::mouseClick(f.btnSelectNone, Qt::LeftButton);
    EXPECT_EQ(RowsOf(f), (TLines{"  2 Talk one", "  4 talk two"}));
    f.eFilter->clear();
    EXPECT_EQ(RowsOf(f), (TLines{"x 1 Intro", "  2 Talk one", "x 3 Break", "  4 talk two", "x 5 Outro"}));
    QTest::keyClicks(f.eFilter, "o");
    QTest::mouseClick(f.btnSelectNone, Qt::LeftButton);
    QTest::keyClicks(f.eFilter, "n");  // "on": Talk one
    QTest::mouseClick(f.btnSelectAll, Qt::LeftButton);
    QTest::keyClicks(f.eFilter, "zzz");
    EXPECT_EQ(RowsOf(f), TLines{});
    QTest::mouseClick(f.btnSelectAll, Qt::LeftButton);  // nothing shown: nothing changes
    f.eFilter->clear();
    EXPECT_EQ(RowsOf(f), (TLines{"  1 Intro", "x 2 Talk one", "x 3 Break", "  4 talk two", "  5 Outro"}));
    // Enter in the filter box is OK; entries hidden by a filter still count.
    QTest::keyClicks(f.eFilter, "Break");
    Key(f.eFilter, Qt::Key_Enter);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(f.Chosen, (TLines{"https://v.example/2", "https://v.example/3"}));
}

TEST(PlaylistSelectForm, CancelEscapeAndTheTitleBarHandBackNothing) {
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    TPlaylistSelectForm f(nullptr, Listing({"Alpha", "Beta"}), "https://example.org/list");
    const int result = ExecWith(f, [&] {
      if (way == 0) QTest::mouseClick(f.btnCancel, Qt::LeftButton);
      if (way == 1) Key(f.lvEntries, Qt::Key_Escape);
      if (way == 2) {
        f.btnCancel->setFocus();
        Key(f.btnCancel, Qt::Key_Return);  // Enter on Cancel presses Cancel, not OK
      }
      if (way == 3) f.close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(f.CloseResult, 2);
    EXPECT_TRUE(f.Chosen.empty());
  }
}

TEST(PlaylistSelectForm, EntriesWithoutAnAddressCannotBeCheckedAndNoneCheckedIsNoOk) {
  // The second entry's title is empty, and the listing helper gives it no address.
  TPlaylistSelectForm f(nullptr, Listing({"Alpha", "", "Gamma"}), "https://example.org/list");
  const int result = ExecWith(f, [&] {
    EXPECT_EQ(RowsOf(f), (TLines{"x 1 Alpha", "  2 (no title)", "x 3 Gamma"}));
    EXPECT_FALSE(f.lvEntries->model()->flags(f.lvEntries->model()->index(1, 0)) &
                 Qt::ItemIsUserCheckable);
    QTest::mouseClick(f.btnSelectAll, Qt::LeftButton);
    EXPECT_EQ(f.lblCount->text(), "2 of 3 checked");
    QTest::mouseClick(f.btnSelectNone, Qt::LeftButton);
    EXPECT_FALSE(f.btnOk->isEnabled());
    Key(f.lvEntries, Qt::Key_Return);  // nothing to queue: Enter does not close
    EXPECT_TRUE(f.isVisible());
    f.lvEntries->setCurrentIndex(f.lvEntries->model()->index(1, 0));
    Key(f.lvEntries, Qt::Key_Space);
    EXPECT_FALSE(f.btnOk->isEnabled());
    f.lvEntries->setCurrentIndex(f.lvEntries->model()->index(2, 0));
    Key(f.lvEntries, Qt::Key_Space);
    QTest::mouseClick(f.btnOk, Qt::LeftButton);
  });
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(f.Chosen, (TLines{"https://v.example/3"}));
}

TEST(PlaylistSelectForm, KeyboardOrderNamesAndPlace) {
  TPlaylistSelectForm f(nullptr, Listing({"Alpha"}), "https://example.org/list");
  EXPECT_EQ(TabChain(f, 6), (std::vector<QWidget*>{f.lvEntries, f.eFilter, f.btnSelectAll,
                                                   f.btnSelectNone, f.btnOk, f.btnCancel,
                                                   f.lvEntries}));
  EXPECT_EQ(AccessibleName(f.lvEntries), "Playlist entries");
  EXPECT_EQ(AccessibleName(f.eFilter), "Filter");
  EXPECT_EQ(AccessibleName(f.btnSelectAll), "Select all");
  EXPECT_EQ(AccessibleName(f.btnSelectNone), "Select none");
  EXPECT_EQ(f.eFilter->placeholderText(), "Filter");
  EXPECT_EQ(f.windowTitle(), "Download playlist");
  f.close();

  TMainStandIn main(0, 0, 1200, 900);
  TPlaylistSelectForm over(&main.Window, Listing({"Alpha"}), "https://example.org/list");
  over.show();
  const QRect r = over.frameGeometry();
  EXPECT_NEAR(r.center().x(), main.Window.frameGeometry().center().x(), 1);
  EXPECT_NEAR(r.center().y(), main.Window.frameGeometry().center().y(), 1);
}

TEST(PlaylistSelectForm, GrowsWithTheFontSoNoTextIsCut) {
  for (int points : {9, 12, 14}) {
    SCOPED_TRACE(points);
    TScopedFont font(points);
    // A title far wider than any window is elided, not allowed to widen the window.
    TPlaylistSelectForm f(nullptr, Listing({std::string(400, 'w'), "Beta"}),
                          std::string(600, 'a'));
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_LT(f.width(), 2000);
    for (QWidget* w : std::initializer_list<QWidget*>{f.lblTitle, f.eFilter, f.btnSelectAll,
                                                      f.btnSelectNone, f.lblCount, f.btnOk,
                                                      f.btnCancel}) {
      EXPECT_TEXT_FITS(w);
      EXPECT_TRUE(f.rect().contains(w->geometry())) << w->objectName().toStdString();
    }
    // The smallest the window may be made still shows every control whole.
    f.resize(f.minimumSizeHint());
    QApplication::processEvents();
    for (QWidget* w : std::initializer_list<QWidget*>{f.btnSelectAll, f.btnSelectNone, f.btnOk,
                                                      f.btnCancel})
      EXPECT_TEXT_FITS(w);
    QHeaderView* header = f.lvEntries->header();
    const QFontMetrics fm(header->font());
    EXPECT_GE(header->sectionSize(2), fm.horizontalAdvance("Duration"));
    EXPECT_GE(header->sectionSize(0), fm.horizontalAdvance("2"));
    f.close();
  }
}

}  // namespace
