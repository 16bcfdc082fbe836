// Splitting format rows, the formats window, and a real yt-dlp table.
#include "dialogs/formats.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "DialogTestSupport.h"
#include "dialogs/FormatWords.h"
#include "engine/ChildProcess.h"
#include "util/TextUtil.h"

namespace {

using TLines = std::vector<std::string>;

// Checks the path from a line of yt-dlp's format listing to a row of the formats window. The
// splitter is tested by itself first, then the window is fed ready-made rows, a captured listing
// and finally the output of a yt-dlp run against a local page. Both listings pass through
// RowsAfterHeading, which cuts the table out of the surrounding output, and then through TableOf,
// which flattens the window's cells into strings. They are compared with the same expected table,
// so the capture and the served page have to describe the same formats.
TEST(FormatWords, SplitsRowsIntoCodeExtensionAndNote) {
  // The third case separates its words with control characters and a NUL. It needs the explicit
  // length of 18 (2+1+3+1+8+1+2), since a plain C string would end at the NUL. Its literal is
  // broken after \x1f because the hex escape would otherwise swallow the digits that follow.
  struct {
    std::string Line, Code, Extension, Note;
  } cases[] = {
      {"22 mp4 1280x720 hd", "22", "mp4", " 1280x720 hd"},
      {"22   mp4\t\t1280x720 \t hd", "22", "mp4", " 1280x720 hd"},  // runs of blanks and tabs
      {std::string("22\x01mp4\x1f"
                   "1280x720\0hd",
                   18),
       "22", "mp4", " 1280x720 hd"},
      {"18 mp4", "18", "mp4", ""},
      {"140 m4a audio only tiny 129k", "140", "m4a", " audio only tiny 129k"},
      {"sb0", "sb0", "", ""},
      {"", "", "", ""},
      {"\"hls 720\" mp4 \"say \"\"hi\"\"\" x", "hls 720", "mp4", " say \"hi\" x"},
      {"\"\" mp4 \"\"\"\"", "", "mp4", " \""},  // empty quoted word; a lone doubled quote
      {"\"ab\"cd ef", "ab", "cd", " ef"},       // the closing quote ends the word
      {"\"open to the end", "open to the end", "", ""},
      {"ab\"c d\"", "ab\"c", "d\"", ""},  // a quote inside a word is ordinary
      {"251 webm \xe2\x94\x82 opus \xa0x", "251", "webm", " \xe2\x94\x82 opus \xa0x"},
  };
  for (const auto& c : cases) {
    // The first word becomes the code and the second the extension. Every later word joins the
    // note with one blank before it, which is why a filled note starts with a blank and "18 mp4"
    // gives an empty one.
    const TFormatRow row = FormatRowOf(c.Line);
    EXPECT_EQ(row.Code, c.Code) << c.Line;
    EXPECT_EQ(row.Extension, c.Extension) << c.Line;
    EXPECT_EQ(row.Note, c.Note) << c.Line;
  }
  EXPECT_EQ(SplitFormatWords(" a  \"b c\"  d "), (TLines{"a", "b c", "d"}));
}

// The table's rows, cell by cell, joined with '|'.
TLines TableOf(const TFormatsForm& f) {
  TLines rows;
  for (int i = 0; i < f.lvMain->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = f.lvMain->topLevelItem(i);
    // The bar is put between cells even when they are empty, so a lone code reads "sb0||". A note
    // keeps its leading blank, and bars inside the note are its own text.
    rows.push_back(item->text(0).toStdString() + "|" + item->text(1).toStdString() + "|" +
                   item->text(2).toStdString());
  }
  return rows;
}

TEST(FormatsForm, ShowsOneRowPerLineInOrder) {
  TFormatsForm f(nullptr, {"313 webm 3840x2160 2160p", "sb0", "18 mp4", "140 m4a audio"});
  f.show();
  EXPECT_EQ(TableOf(f),
            (TLines{"313|webm| 3840x2160 2160p", "sb0||", "18|mp4|", "140|m4a| audio"}));
  EXPECT_EQ(f.lvMain->headerItem()->text(2), "Note");
  // Two Tab steps from the list reach the button and come back, so these two controls are the
  // whole tab cycle.
  EXPECT_EQ(TabChain(f, 2), (std::vector<QWidget*>{f.lvMain, f.btnBack, f.lvMain}));
  QTest::mouseClick(f.btnBack, Qt::LeftButton);
  EXPECT_FALSE(f.isVisible());
}

TEST(FormatsForm, EmptyListGivesAnEmptyTableAndTheControlsFollowTheEdges) {
  // The positions below depend on the window frame, so the test is skipped with a reason where the
  // frames are not the window's own to decide.
  if (const std::string why = WineOwnsTheFrames(); !why.empty()) GTEST_SKIP() << why;
  TMainStandIn main(0, 0, 1000, 800);
  TFormatsForm f(&main.Window, {});
  f.show();
  EXPECT_EQ(f.lvMain->topLevelItemCount(), 0);
  // The main window's centre is (500, 400), and half of the form's 768 x 443 is taken from it. The
  // half of 443 goes to the even number, giving a top left of (116, 178).
  EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(500 - 384, 400 - 222));  // 443 / 2 -> 222
  EXPECT_EQ(f.lvMain->geometry(), QRect(8, 0, 754, 400));
  f.resize(900, 500);
  // Growing from 768 x 443 to 900 x 500 adds 132 and 57, and the table takes both: 754 + 132 = 886
  // and 400 + 57 = 457.
  EXPECT_EQ(f.lvMain->geometry(), QRect(8, 0, 886, 457));
  // The button keeps its size and its distance to the bottom right corner: 900 - 819 - 75 = 6 and
  // 500 - 465 - 25 = 10.
  EXPECT_EQ(f.btnBack->geometry(), QRect(819, 465, 75, 25));
}

// The rows after the heading and its two title lines, as the main window hands them on.
TLines RowsAfterHeading(const TLines& output) {
  TLines rows;
  bool inTable = false;
  for (const std::string& line : output) {
    if (line.rfind("[info] Available formats for ", 0) == 0) {
      inTable = true;
      // A further heading starts the collection afresh, so with several tables in the output the
      // last one is returned. Lines before the first heading are dropped.
      rows.clear();
    } else if (inTable) {
      rows.push_back(line);
    }
  }
  if (!rows.empty() && rows[0].rfind("ID ", 0) == 0) rows.erase(rows.begin(), rows.begin() + 2);
  return rows;
}

TLines ReadLines(const std::string& path) {
  // A file that cannot be opened gives no lines and no error here; the comparison of the tables
  // then fails instead.
  std::ifstream in(path, std::ios::binary);
  TLines lines;
  for (std::string line; std::getline(in, line);)
    if (std::string t = Text::Trim(line); !t.empty()) lines.push_back(t);
  return lines;
}

// Expected by both the captured and the live test, so a change to the served page has to be
// matched here and in the capture.
const TLines kCapturedTable{
    "240p|webm| 240p | http | unknown unknown",
    "360p|mp4| 360p | http | unknown unknown",
    "hls-800|mp4| 640x360 | 800k m3u8 | avc1.4d401e 800k mp4a.40.2 0k",
    "hls-2500|mp4| 1280x720 | 2500k m3u8 | avc1.4d401f 2500k mp4a.40.2 0k",
};

TEST(FormatsForm, ShowsACapturedYtDlpTable) {
  const TLines output = ReadLines(MORVA_DIALOG_FIXTURES "/ytdlp_formats.txt");
  TFormatsForm f(nullptr, RowsAfterHeading(output));
  f.show();
  EXPECT_EQ(TableOf(f), kCapturedTable);
}

// Runs a program to its end and returns its trimmed, non-empty output lines.
TLines RunToEnd(const std::string& program, const std::vector<std::string>& args) {
  TChildProcess p;
  // An exception ends the test as failed, so a machine without the program fails the test and does
  // not skip it.
  if (int err = p.Start(program, args); err != 0)
    throw std::runtime_error("cannot start " + program + ": error " + std::to_string(err));
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (char buf[4096];;) {
    // The deadline is looked at between reads, which is why each read is given a short wait of its
    // own and not the full 120 seconds.
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error(program + " hangs");
    const auto n = p.Read(buf, sizeof buf, 100);
    // Zero means the output has ended. A negative result adds nothing and the loop tries again
    // until the deadline.
    if (n == 0) break;
    if (n > 0) text.append(buf, std::size_t(n));
  }
  TLines lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (std::string t = Text::Trim(text.substr(start, end - start)); !t.empty()) lines.push_back(t);
  // The loop stops at the last newline, so a final line without one is picked up here.
  if (std::string t = Text::Trim(text.substr(start)); !t.empty()) lines.push_back(t);
  return lines;
}

// The shared fixture server script, serving this folder's own small page: an HLS master
// playlist and two plain sources, so yt-dlp prints a table of four formats.
class TLocalServer {
 public:
  TLocalServer() {
    if (int err = Process.Start("python3", {MORVA_FIXTURE_SERVER, MORVA_DIALOG_FIXTURES "/web"});
        err != 0)
      throw std::runtime_error("cannot start python3: error " + std::to_string(err));
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reading goes on until a whole line is there, because a single read may deliver half of the
    // port number.
    while (text.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("no server port");
      char buf[256];
      const auto n = Process.Read(buf, sizeof buf, 100);
      if (n == 0) throw std::runtime_error("fixture server ended: " + text);
      if (n > 0) text.append(buf, std::size_t(n));
    }
    if (text.rfind("PORT ", 0) != 0) throw std::runtime_error("fixture server said: " + text);
    // The number starts after the five characters of "PORT ", and stoi stops at the newline.
    Port = std::stoi(text.substr(5));
  }
  std::string Url(const std::string& file) const {
    return "http://127.0.0.1:" + std::to_string(Port) + "/" + file;
  }

 private:
  TChildProcess Process;
  int Port = 0;
};

TEST(FormatsFormE2E, ShowsTheTableTheRealYtDlpPrints) {
  // Declared first so that the server is running while yt-dlp fetches the page.
  TLocalServer server;
  const TLines output = RunToEnd("yt-dlp", {"-F", server.Url("page.html")});
  TFormatsForm f(nullptr, RowsAfterHeading(output));
  f.show();
  EXPECT_EQ(TableOf(f), kCapturedTable);
}

}  // namespace

namespace {

TEST(FormatsForm, EnterOnBackClosesAndTheListHasAName) {
  TFormatsForm f(nullptr, {"18 mp4 640x360"});
  const int result = ExecWith(f, [&] {
    EXPECT_EQ(AccessibleName(f.lvMain), "Formats");
    EXPECT_EQ(AccessibleName(f.btnBack), "Back");
    QTest::keyClick(f.btnBack, Qt::Key_Return);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(f.isVisible());
}

// Escape closes the window from the list, on the release of its own keystroke.
TEST(FormatsForm, EscapeCloses) {
  TFormatsForm f(nullptr, {"18 mp4 640x360"});
  const int result = ExecWith(f, [&] {
    QTest::keyRelease(f.lvMain, Qt::Key_Escape);  // its press went elsewhere
    EXPECT_TRUE(f.isVisible());
    // The press alone leaves the window open; the release that follows it is what closes it.
    QTest::keyPress(f.lvMain, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    QTest::keyRelease(f.lvMain, Qt::Key_Escape);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_FALSE(f.isVisible());
}

TEST(FormatsForm, GrowsWithTheFontSoNoTextIsCut) {
  for (int points = 9; points <= 14; ++points) {
    SCOPED_TRACE(points);
    // Set before the form is built, so that its layout is made with this font.
    TScopedFont font(points);
    TFormatsForm f(nullptr, {"18 mp4 640x360"});
    f.show();
    EXPECT_GE(f.width(), 768);
    EXPECT_GE(f.height(), 443);
    EXPECT_TEXT_FITS(f.btnBack);
    EXPECT_TRUE(f.rect().contains(f.btnBack->geometry()));
    // QRect::bottom() is the last row inside the list, so being less than the button's top means
    // they do not overlap.
    EXPECT_LT(f.lvMain->geometry().bottom(), f.btnBack->y());
    QHeaderView* header = f.lvMain->header();
    const QFontMetrics fm(header->font());
    for (int c = 0; c < 3; ++c)
      EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(f.lvMain->headerItem()->text(c)));
  }
}

}  // namespace
