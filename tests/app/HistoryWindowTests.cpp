// The history list in the window: cap, filter and selection, and every command of the
// history menu and of the list's gestures, run through the real menu and keys.
#include <sys/stat.h>
#include <utime.h>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

#include "app/HistoryModel.h"

#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

using HistoryWindow = TWindowTest;

// Functions, not constants: the date helpers must not run before their own statics exist.
double March5() {
  // The one-digit day, hour and minute show the column's padding: the list prints this date as
  // "March 5 09:07", with the clock padded and the day not.
  return EncodeOleDate({2024, 3, 5, 9, 7, 0, 0});
}
double June15() {
  return EncodeOleDate({2024, 6, 15, 10, 30, 0, 0});
}

// Every fourth record gets "ab" in its address: 0 gives ".../ab0", 1 gives ".../v1". Nothing else
// in the seeded records of the filter test contains "ab", so that filter must find exactly 0, 4, 8
// and so on.
std::string Address(int i) {
  return "https://example.org/" + std::string(i % 4 == 0 ? "ab" : "v") + std::to_string(i);
}

// The text goes in as key presses, so the list reacts through the field itself. An empty text
// types nothing, and clear() alone then takes the filter off.
void TypeFilter(TTestForm& form, const QString& text) {
  form.eFilter->clear();
  QTest::keyClicks(form.eFilter, text);
}

// The upper end is left out: Range(0, 120, 4) gives 0, 4, ... 116, which is 30 values.
std::vector<int32_t> Range(int from, int to, int step = 1) {
  std::vector<int32_t> r;
  for (int i = from; i < to; i += step) r.push_back(i);
  return r;
}

TEST_F(HistoryWindow, CapAndFilterChooseTheRows) {
  THistory history;
  for (int i = 0; i < 120; ++i)
    history.push_back(MakeRecord(Address(i),
                                 TestPlatform::Native(i % 10 == 0 ? "/media/x/Videos/sub/" : "/srv/dl/"),
                                 "f" + std::to_string(i) + ".mp4", dlsDownloaded,
                                 i % 5 == 0 ? March5() : June15()));
  SeedStore(std::move(history));
  TTestForm& form = Open();
  // The filter runs over every record: the rest of the store, read after its first
  // hundred or so, must be in.
  ASSERT_TRUE(WaitFor([&] { return !Core().HistoryLoading(); }));

  EXPECT_EQ(Core().Rows(), Range(0, 50));
  EXPECT_EQ(Cell(0, hcAdded), "March 5 09:07");
  EXPECT_EQ(Cell(1, hcAdded), "June 15 10:30");
  EXPECT_EQ(Cell(0, hcFolder), NativeQ("sub/"));
  EXPECT_EQ(form.HistoryModel->index(0, hcAdded).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignCenter));

  const struct {
    const char* Filter;
    std::vector<int32_t> Rows;
  } cases[] = {
      {"a", Range(0, 50)},                  // one character leaves the filter off
      {"ab", Range(0, 120, 4)},             // all records tested, no cap
      {"MARCH", Range(0, 120, 5)},          // the month column, ASCII case folded
      {"videos", Range(0, 120, 10)},        // a part of the folder the column does not show
      {"f119", std::vector<int32_t>{119}},  // the file name
  };
  for (const auto& c : cases) {
    TypeFilter(form, c.Filter);
    EXPECT_EQ(Core().Rows(), c.Rows) << c.Filter;
    EXPECT_EQ(Rows(), int(c.Rows.size())) << c.Filter;
  }

  QTest::mouseClick(form.btnClear, Qt::LeftButton);
  EXPECT_TRUE(form.eFilter->text().isEmpty());
  EXPECT_EQ(Rows(), 50);

  // A cap of zero shows nothing unless the filter is on.
  Core().Settings().LimitHistoryCount = 0;
  Core().RefreshHistory();
  EXPECT_EQ(Rows(), 0);
  TypeFilter(form, "ab");
  EXPECT_EQ(Rows(), 30);
  Core().Settings().LimitHistory = false;
  TypeFilter(form, "");
  EXPECT_EQ(Rows(), 120);
}

// The selection follows the address through a rebuild: to the first row with it.
// The list draws its cells with a delegate of its own that lays each text out once; what
// it draws must be what the style draws, pixel for pixel.
TEST_F(HistoryWindow, CellsLookAsTheStyleDrawsThem) {
  THistory history;
  history.push_back(MakeRecord(Address(1), HomeFolder(), "short.mp4", dlsDownloaded, March5()));
  history.push_back(MakeRecord(Address(2), "/srv/media/a folder with a long name/",
                               "A title far too long for its column, so that the end of it "
                               "must be cut off and replaced by an ellipsis at the end.mp4",
                               dlsFailed));
  history.push_back(MakeRecord(Address(3), HomeFolder(),
                               "\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 mixed.mp4",
                               dlsStopped));
  history.push_back(MakeRecord(Address(4), HomeFolder(), "two\nlines.mp4", dlsDownloading));
  history.push_back(MakeRecord(Address(5), HomeFolder(), "", dlsNone));  // the address shows
  SeedStore(std::move(history));
  TTestForm& form = Open();
  ASSERT_EQ(Rows(), 5);

  auto shot = [&] { return form.lvHistory->viewport()->grab().toImage(); };
  const struct {
    const char* Name;
    std::function<void()> Arrange;
  } states[] = {
      {"nothing selected", [&] { form.lvHistory->clearSelection(); }},
      {"a selected row with the focus",
       [&] {
         form.lvHistory->setFocus();
         form.SelectRow(1);
       }},
      {"a selected row without the focus",
       [&] {
         form.SelectRow(2);
         form.eFilter->setFocus();
       }},
      {"a narrow title column",
       [&] { form.lvHistory->header()->resizeSection(hcTitle, 60); }},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.Name);
    // Windows of tests run side by side on one display take the activation at any moment,
    // and an inactive window draws its selection in other colours: a pair counts only when
    // the window was active, or not, through both shots.
    QImage own, styled;
    for (int attempt = 0; attempt < 5; ++attempt) {
      form.lvHistory->setItemDelegate(new THistoryDelegate(form.lvHistory));
      state.Arrange();
      QApplication::processEvents();
      const bool activeBefore = form.isActiveWindow();
      own = shot();
      form.lvHistory->setItemDelegate(new QStyledItemDelegate(form.lvHistory));
      QApplication::processEvents();
      styled = shot();
      QApplication::processEvents();
      if (form.isActiveWindow() == activeBefore) break;
    }
    ASSERT_EQ(own.size(), styled.size());
    EXPECT_TRUE(own == styled);
  }
}

// A command with no row to act on says why instead of doing nothing in silence; the
// Delete key, which is no command of its own, stays quiet.
TEST_F(HistoryWindow, CommandsWithoutARowSayWhy) {
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty list" : "nothing selected");
    THistory history;
    if (!empty) history.push_back(MakeRecord("https://example.org/a", "/srv/dl/", "a.mp4"));
    SeedStore(std::move(history));
    Boxes.Messages.clear();
    TTestForm& form = Open();
    form.SelectRow(-1);
    const QString why = empty ? "The history is empty: there is no download to act on."
                              : "No download is selected: select one in the history first.";
    QGuiApplication::clipboard()->setText("kept");
    for (QAction* action : {form.aRequeue, form.aCopyID, form.aCopyAddress, form.aCopyFilename,
                            form.aCopyPath, form.aDeleteList, form.aDeleteDisk}) {
      SCOPED_TRACE(action->objectName().toStdString());
      Boxes.Messages.clear();
      action->trigger();
      EXPECT_EQ(Boxes.Messages, std::vector<QString>{why});
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    EXPECT_EQ(Rows(), empty ? 0 : 1);
    Boxes.Messages.clear();
    form.lvHistory->setFocus();
    QTest::keyClick(form.lvHistory, Qt::Key_Delete);
    EXPECT_TRUE(Boxes.Messages.empty());
    Form.reset();
  }
}

// The list's current row and its selected row are one: a row the list makes current on
// its own (its first focus) is selected with it.
TEST_F(HistoryWindow, TheCurrentRowIsTheSelectedRow) {
  THistory history;
  for (int i = 0; i < 3; ++i)
    history.push_back(MakeRecord(Address(i), "/srv/dl/", "n" + std::to_string(i) + ".mp4"));
  SeedStore(std::move(history));
  TTestForm& form = Open();
  form.SelectRow(-1);
  form.lvHistory->selectionModel()->setCurrentIndex(form.HistoryModel->index(2, 0),
                                                    QItemSelectionModel::NoUpdate);
  EXPECT_EQ(form.SelectedRow(), 2);
}

// The selection stays on the record clicked, also where another record shares its address.
TEST_F(HistoryWindow, SelectionStaysOnTheSelectedRecord) {
  THistory history;
  for (int i = 0; i < 10; ++i)
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), "/srv/dl/",
                                 "n" + std::to_string(i) + ".mp4"));
  history[3]->Address = history[7]->Address = "https://example.org/same";
  history[7]->Filename = "seven.mp4";
  SeedStore(std::move(history));
  TTestForm& form = Open();

  ClickRow(7);
  EXPECT_EQ(form.SelectedRow(), 7);
  TypeFilter(form, "x");  // a rebuild that shows the same rows
  EXPECT_EQ(form.SelectedRow(), 7);

  ClickRow(7);
  TypeFilter(form, "seven");  // only record 7 is shown now
  EXPECT_EQ(Core().Rows(), std::vector<int32_t>{7});
  EXPECT_EQ(form.SelectedRow(), 0);

  TypeFilter(form, "");
  ClickRow(5);
  TypeFilter(form, "seven");  // the selected record is filtered out
  EXPECT_EQ(form.SelectedRow(), -1);
  EXPECT_FALSE(form.lvHistory->selectionModel()->hasSelection());
}

class HistoryCommands : public TWindowTest {
 protected:
  std::string Folder(const char* name) {
    const std::string path = Dir.File(name) + TestPlatform::Delim;
    fs::create_directories(path);
    return path;
  }
  // Seeds the records and starts the window.
  TTestForm& OpenWith(THistory history, std::vector<std::string> folders = {}) {
    SeedStore(std::move(history), std::move(folders));
    return Open();
  }
};

TEST_F(HistoryCommands, MoveMenuIsBuiltOnEachOpening) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/1", HomeFolder(), "m.mp4"));
  TTestForm& form = OpenWith(std::move(history));

  OpenHistoryMenu(0);
  EXPECT_FALSE(form.pmHistMove->menuAction()->isEnabled());
  EXPECT_TRUE(form.pmHistMove->actions().isEmpty());
  // Stop and the moves act only on a row that runs or waits; the rest are always there.
  for (QAction* a : form.alMain)
    if (a->property("category") == "List") {
      const bool queueOnly = a == form.aStop || a == form.aMoveUp || a == form.aMoveDown;
      EXPECT_EQ(a->isEnabled(), !queueOnly) << a->objectName().toStdString();
    }
  QTest::keyClick(form.pmHistory, Qt::Key_Escape);
  QApplication::processEvents();

  // A folder's name is shown as it is, never read as a menu mnemonic.
  Core().Folders() = {Folder("A"), Folder("B"), Dir.File("Tom & Jerry") + TestPlatform::Delim};
  OpenHistoryMenu(0);
  EXPECT_TRUE(form.pmHistMove->menuAction()->isEnabled());
  const QList<QAction*> entries = form.pmHistMove->actions();
  ASSERT_EQ(entries.size(), 3);
  const QString captions[] = {NativeQ("A/"), NativeQ("B/"), NativeQ("Tom & Jerry/")};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]->iconText(), captions[i]);
    EXPECT_EQ(entries[i]->data().toInt(), i);
    EXPECT_EQ(entries[i]->statusTip().toStdString(), Core().Folders()[std::size_t(i)]);
  }
  QTest::keyClick(form.pmHistory, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(form.pmHistory->isVisible());
  EXPECT_TRUE(form.pmHistMove->actions().isEmpty());
}

TEST_F(HistoryCommands, MoveToFolderMovesTheFileUnlessTheTargetHasOne) {
  const std::string a = Folder("A"), b = Folder("B");
  WriteFile(HomeFolder() + "m.mp4", "media");
  WriteFile(b + "m.mp4", "other");
  THistory history;
  history.push_back(MakeRecord("https://example.org/1", HomeFolder(), "m.mp4"));
  TTestForm& form = OpenWith(std::move(history), {a, b});

  auto moveTo = [&](int entry) {
    OpenHistoryMenu(0);
    QTest::mouseClick(form.pmHistory, Qt::LeftButton, {},
                      form.pmHistory->actionGeometry(form.pmHistMove->menuAction()).center());
    // A submenu opens on a timer of the style's; under Wine on a loaded machine it can
    // take seconds.
    ASSERT_TRUE(WaitFor([&] { return form.pmHistMove->isVisible(); }, 10000));
    ClickMenuEntry(form.pmHistMove, form.pmHistMove->actions().at(entry));
    QApplication::processEvents();
  };

  moveTo(1);  // B already holds a file of that name
  EXPECT_TRUE(fs::exists(HomeFolder() + "m.mp4"));
  EXPECT_EQ(StandIn::ReadFile(b + "m.mp4"), "other");
  EXPECT_EQ(Core().History()[0]->Folder, HomeFolder());

  moveTo(0);
  EXPECT_FALSE(fs::exists(HomeFolder() + "m.mp4"));
  EXPECT_EQ(StandIn::ReadFile(a + "m.mp4"), "media");
  EXPECT_EQ(Core().History()[0]->Folder, a);
  EXPECT_EQ(StoredHistory().at(0)->Folder, a);
  EXPECT_EQ(Cell(0, hcFolder), NativeQ("A/"));
  EXPECT_FALSE(form.pmHistory->isVisible());
  EXPECT_TRUE(form.pmHistMove->actions().isEmpty());
}

TEST_F(HistoryCommands, RequeuePutsTheRecordBackIntoTheEntryRow) {
  const std::string a = Folder("A"), b = Folder("B");
  THistory history;
  history.push_back(MakeRecord("https://example.org/default", HomeFolder(), "d.mp4"));
  history.push_back(MakeRecord("https://example.org/second", Dir.File("b") + TestPlatform::Delim, "s.mp4"));
  history[0]->Format = "bestaudio";
  history[1]->Format = "137+140";
  TTestForm& form = OpenWith(std::move(history), {a, b});
  // Letter case is ignored when the folder is looked for in the list.
  ASSERT_NE(Dir.File("b") + TestPlatform::Delim, b);

  form.cbFolder->setCurrentIndex(1);
  RunHistoryCommand(0, form.aRequeue);
  EXPECT_EQ(form.eAddress->text(), "https://example.org/default");
  EXPECT_EQ(form.cbFormat->currentText(), "bestaudio");
  EXPECT_EQ(form.cbFolder->currentIndex(), 1);  // the default folder is not in the list

  RunHistoryCommand(1, form.aRequeue);
  EXPECT_EQ(form.eAddress->text(), "https://example.org/second");
  EXPECT_EQ(form.cbFormat->currentText(), "137+140");
  EXPECT_EQ(form.cbFolder->currentIndex(), 2);
  EXPECT_FALSE(Core().Job().HasWorker());
}

TEST_F(HistoryCommands, CopiesPutPlainTextOnTheClipboard) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/1", "/srv/dl/", "a <b>.mp4"));
  history.push_back(MakeRecord("https://example.org/2", "/srv/empty/", ""));
  history[0]->ID = "abc123";
  TTestForm& form = OpenWith(std::move(history));
  // A name with angle brackets would suffer if it were taken for markup. The path is folder plus
  // file name, so an empty name leaves just the folder.
  const struct {
    int Row;
    QAction* Action;
    const char* Text;
  } cases[] = {
      {0, form.aCopyID, "abc123"},          {0, form.aCopyAddress, "https://example.org/1"},
      {0, form.aCopyFilename, "a <b>.mp4"}, {0, form.aCopyPath, "/srv/dl/a <b>.mp4"},
      {1, form.aCopyPath, "/srv/empty/"},   {1, form.aCopyID, ""},
  };
  for (const auto& c : cases) {
    // The known text shows whether the command wrote at all: copying an empty ID must replace
    // "before" with nothing.
    QGuiApplication::clipboard()->setText("before");
    RunHistoryCommand(c.Row, c.Action);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Text) << c.Action->text().toStdString();
  }
}

TEST_F(HistoryCommands, EnterAndDoubleClickOpenTheFileOrItsPart) {
  WriteFile(HomeFolder() + "full.mp4", "x");
  WriteFile(HomeFolder() + "half.mp4.part", "x");
  THistory history;
  history.push_back(MakeRecord("https://example.org/1", HomeFolder(), "full.mp4"));
  history.push_back(MakeRecord("https://example.org/2", HomeFolder(), "half.mp4"));
  history.push_back(MakeRecord("https://example.org/3", HomeFolder(), "gone.mp4"));
  TTestForm& form = OpenWith(std::move(history));

  ClickRow(0);
  QTest::keyClick(form.lvHistory, Qt::Key_Return);
  // ClickRow returns the point it clicked, and the double click has to land on the same row.
  const QPoint at = ClickRow(1);
  QTest::mouseDClick(form.lvHistory->viewport(), Qt::LeftButton, {}, at);
  ClickRow(2);
  QTest::keyClick(form.lvHistory, Qt::Key_Enter);  // no file: nothing happens
  // The order matters here: the whole file from Return, then the partial file from the double
  // click, as "half.mp4" itself does not exist.
  EXPECT_EQ(form.Opened,
            (std::vector<std::string>{HomeFolder() + "full.mp4", HomeFolder() + "half.mp4.part"}));
  EXPECT_TRUE(Boxes.Messages.empty());
}

TEST_F(HistoryCommands, DeleteKeyRemovesTheRecordOnly) {
  WriteFile(HomeFolder() + "keep.mp4", "x");
  THistory history;
  history.push_back(MakeRecord("https://example.org/1", HomeFolder(), "keep.mp4"));
  history.push_back(MakeRecord("https://example.org/2", HomeFolder(), "other.mp4"));
  TTestForm& form = OpenWith(std::move(history));

  ClickRow(0);
  QTest::keyClick(form.lvHistory, Qt::Key_Delete, Qt::ShiftModifier);  // modifiers do not count
  EXPECT_EQ(TitleColumn(), QStringList{"other.mp4"});
  EXPECT_TRUE(fs::exists(HomeFolder() + "keep.mp4"));
  EXPECT_TRUE(Boxes.Questions.empty());
  // The store is read again to show that the removal was saved and not just taken out of the view.
  THistory stored = StoredHistory();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Filename, "other.mp4");

  RunHistoryCommand(0, form.aDeleteList);
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(StoredHistory().empty());
}

TEST_F(HistoryCommands, DeleteFromDiskAsksAndDeletesTheOneFileFound) {
  THistory history;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "r" + std::to_string(i) + ".mp4";
    WriteFile(HomeFolder() + name, "x");
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), HomeFolder(), name));
  }
  // With the filter "pick", rows 0 and 1 stand for records 4 and 9. A command that took the row
  // number for the record number would hit record 1 instead of 9.
  history[4]->Filename = "pick4.mp4";
  history[9]->Filename = "pick9.mp4";
  WriteFile(HomeFolder() + "pick4.mp4", "x");
  WriteFile(HomeFolder() + "pick9.mp4.part", "x");  // only the partial file of record 9
  TTestForm& form = OpenWith(std::move(history));
  TypeFilter(form, "pick");
  ASSERT_EQ(Core().Rows(), (std::vector<int32_t>{4, 9}));

  // No: file, record and store stay as they were.
  const std::string storedBefore = StandIn::ReadFile(StorePath());
  // The store's time is set far back, so that even a rewrite with identical contents would show up
  // in st_mtime after the refused delete.
  utimbuf old{1000000000, 1000000000};
  ::utime(StorePath().c_str(), &old);
  Boxes.Answers = {false};
  RunHistoryCommand(1, form.aDeleteDisk);
  ASSERT_EQ(Boxes.Questions.size(), 1u);
  EXPECT_EQ(Boxes.Questions[0].Caption, "Confirm delete");
  EXPECT_EQ(Boxes.Questions[0].Text,
            QString::fromStdString("Are you sure you want to permanently delete this file?\r\n" +
                                   HomeFolder() + "pick9.mp4.part"));
  EXPECT_TRUE(fs::exists(HomeFolder() + "pick9.mp4.part"));
  EXPECT_EQ(Core().History().size(), 10u);
  struct stat st {};
  ::stat(StorePath().c_str(), &st);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_EQ(StandIn::ReadFile(StorePath()), storedBefore);

  Boxes.Answers = {true};
  RunHistoryCommand(1, form.aDeleteDisk);
  EXPECT_FALSE(fs::exists(HomeFolder() + "pick9.mp4.part"));
  EXPECT_TRUE(fs::exists(HomeFolder() + "pick4.mp4"));
  ASSERT_EQ(Core().History().size(), 9u);
  EXPECT_EQ(Core().Rows(), std::vector<int32_t>{4});
  EXPECT_EQ(StoredHistory().size(), 9u);

  // A record whose file is gone: no question, nothing changes.
  fs::remove(HomeFolder() + "pick4.mp4");
  // The count stays at 2: the refused question and the accepted one.
  RunHistoryCommand(0, form.aDeleteDisk);
  EXPECT_EQ(Boxes.Questions.size(), 2u);
  EXPECT_EQ(Core().History().size(), 9u);
}

TEST_F(HistoryCommands, RemoveMissingCountsWhatItRemoved) {
  WriteFile(HomeFolder() + "here.mp4", "x");
  WriteFile(HomeFolder() + "part.mp4.part", "x");
  THistory history;
  history.push_back(MakeRecord("https://example.org/0", HomeFolder(), "here.mp4"));
  history.push_back(MakeRecord("https://example.org/1", HomeFolder(), "gone1.mp4"));
  // Without a file name there is nothing that could be missing, so this record stays. A ".part"
  // file is enough to keep record 3, which leaves 1 and 4 to be removed.
  history.push_back(MakeRecord("https://example.org/2", HomeFolder(), ""));
  history.push_back(MakeRecord("https://example.org/3", HomeFolder(), "part.mp4"));
  history.push_back(MakeRecord("https://example.org/4", HomeFolder(), "gone4.mp4"));
  TOptions capped = DefaultOptions();
  capped.LimitHistoryCount = 2;  // record 4 is not shown but still counts
  SeedStore(std::move(history), {}, capped);
  TTestForm& form = Open();
  ASSERT_EQ(Rows(), 2);

  RunHistoryCommand(0, form.aRemoveMissing);
  EXPECT_EQ(Boxes.Messages, std::vector<QString>{"2 removed."});
  // Three records remain, but the cap of 2 shows the first two. The one without a name shows its
  // address.
  EXPECT_EQ(TitleColumn(), (QStringList{"here.mp4", "https://example.org/2"}));
  EXPECT_EQ(StoredHistory().size(), 3u);

  RunHistoryCommand(0, form.aRemoveMissing);  // nothing more to remove: no message
  EXPECT_EQ(Boxes.Messages.size(), 1u);
}

// While the tool runs, its record cannot be removed from under it.
TEST_F(HistoryCommands, TheRunningJobsRecordIsProtected) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/old", HomeFolder(), "old.mp4"));
  TTestForm& form = OpenWith(std::move(history));
  StandIn::TStandInRun run("line [download] Destination: " + StandIn::Escape(HomeFolder()) +
                           "run.mp4\n"
                           "hang\n");
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText("https://example.org/run");
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Cell(0, hcTitle) == "run.mp4"; }));

  ClickRow(0);
  QTest::keyClick(form.lvHistory, Qt::Key_Delete);
  EXPECT_EQ(Rows(), 2);

  RunHistoryCommand(0, form.aRemoveMissing);  // neither file exists; only the old record goes
  EXPECT_EQ(TitleColumn(), QStringList{"run.mp4"});
  EXPECT_EQ(Boxes.Messages, std::vector<QString>{"1 removed."});

  WriteFile(HomeFolder() + "run.mp4.part", "x");
  Boxes.Answers = {true};
  RunHistoryCommand(0, form.aDeleteDisk);
  EXPECT_TRUE(Boxes.Questions.empty());
  EXPECT_TRUE(fs::exists(HomeFolder() + "run.mp4.part"));
  EXPECT_EQ(Rows(), 1);

  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  ClickRow(0);
  QTest::keyClick(form.lvHistory, Qt::Key_Delete);
  EXPECT_EQ(Rows(), 0);
}

}  // namespace
