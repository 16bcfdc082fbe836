// The main window as a keyboard, a screen reader and a large font use it, and names that
// are no UTF-8: each case drives the real widgets on the offscreen platform.
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>

#include <fstream>
#include <sstream>

#include "../dialogs/DialogTestSupport.h"
#include "WindowTestSupport.h"

namespace {

namespace fs = std::filesystem;

class WindowUse : public TWindowTest {
 protected:
  TTestForm& OpenWith(THistory history, std::vector<std::string> folders = {}) {
    SeedStore(std::move(history), std::move(folders));
    return Open();
  }
  // Sends one key event as the window system delivers it, with a time stamp.
  static void SendKey(QWidget* to, QEvent::Type type, int key, quint64 time,
                      bool autoRepeat = false, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    event.setTimestamp(time);
    QApplication::sendEvent(to, &event);
  }
  // Three records whose files exist.
  THistory ThreeFiles() {
    THistory history;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
      WriteFile(HomeFolder() + name, "x");
      history.push_back(MakeRecord(std::string("https://example.org/") + name, HomeFolder(), name));
    }
    return history;
  }
};

TEST_F(WindowUse, TypedFormatCodesStayAsTyped) {
  TTestForm& form = Open();
  QLineEdit* edit = form.cbFormat->lineEdit();
  for (const char* typed : {"1", "4", "best", "BEST", "bestv"}) {
    SCOPED_TRACE(typed);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(form.cbFormat->currentText(), typed);
    EXPECT_EQ(form.FormatText(), typed);
  }
  // The list still offers the codes, and a chosen one is used.
  EXPECT_EQ(form.cbFormat->count(), 12);
  form.cbFormat->setCurrentIndex(1);
  EXPECT_EQ(form.FormatText(), "18");
  EXPECT_TRUE(Core().History().empty());  // Enter in the box started nothing
}

TEST_F(WindowUse, EnterActsOnTheListOnlyWhenItsPressArrivedThere) {
  TTestForm& form = OpenWith(ThreeFiles());
  ClickRow(0);
  // The release of an Enter that chose a menu entry, answered "Confirm delete" or closed
  // "N removed.": the press went to that window.
  QTest::keyRelease(form.lvHistory, Qt::Key_Return);
  QTest::keyRelease(form.lvHistory, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(form.Opened.empty());
  // A whole keystroke opens the file, on its release.
  QTest::keyPress(form.lvHistory, Qt::Key_Return);
  EXPECT_TRUE(form.Opened.empty());
  QTest::keyRelease(form.lvHistory, Qt::Key_Return);
  EXPECT_EQ(form.Opened, std::vector<std::string>{HomeFolder() + "a.mp4"});

  // "Delete from disk" answered Yes: the next record is selected, and the answer's
  // release reaches the list.
  Boxes.Answers = {true};
  RunHistoryCommand(0, form.aDeleteDisk);
  ASSERT_EQ(Boxes.Questions.size(), 1u);
  EXPECT_FALSE(fs::exists(HomeFolder() + "a.mp4"));
  ClickRow(0);
  QTest::keyRelease(form.lvHistory, Qt::Key_Return);
  // "Remove missing" and its message, closed with Enter.
  fs::remove(HomeFolder() + "c.mp4");
  RunHistoryCommand(0, form.aRemoveMissing);
  EXPECT_EQ(Boxes.Messages, std::vector<QString>{"1 removed."});
  QTest::keyRelease(form.lvHistory, Qt::Key_Return);
  EXPECT_EQ(form.Opened.size(), 1u);
  // Focus that leaves between press and release takes the keystroke with it.
  QTest::keyPress(form.lvHistory, Qt::Key_Return);
  QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
  QApplication::sendEvent(form.lvHistory, &out);
  QTest::keyRelease(form.lvHistory, Qt::Key_Return);
  EXPECT_EQ(form.Opened.size(), 1u);
}

TEST_F(WindowUse, HeldDeleteRemovesOneRecordPerPressAlsoWhenRepeatsLookLikePresses) {
  THistory history;
  for (int i = 0; i < 12; ++i)
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), HomeFolder(),
                                 "f" + std::to_string(i) + ".mp4"));
  TTestForm& form = OpenWith(std::move(history));
  QWidget* list = form.lvHistory;
  ClickRow(0);
  // How a held key arrives: repeats Qt marked, repeats it could not mark (no release in
  // between, as with the server's detectable repeat), and release-press pairs of one
  // instant that a busy program saw unpaired.
  SendKey(list, QEvent::KeyPress, Qt::Key_Delete, 1000);
  for (int i = 1; i <= 3; ++i) SendKey(list, QEvent::KeyPress, Qt::Key_Delete, 1000 + 30 * i, true);
  for (int i = 4; i <= 6; ++i) SendKey(list, QEvent::KeyPress, Qt::Key_Delete, 1000 + 30 * i);
  for (int i = 7; i <= 9; ++i) {
    SendKey(list, QEvent::KeyRelease, Qt::Key_Delete, 1000 + 30 * i);
    SendKey(list, QEvent::KeyPress, Qt::Key_Delete, 1000 + 30 * i);
  }
  SendKey(list, QEvent::KeyRelease, Qt::Key_Delete, 1400);
  EXPECT_EQ(Rows(), 11);
  EXPECT_EQ(StoredHistory().size(), 11u);
  EXPECT_EQ(Cell(0, hcTitle), "f1.mp4");
  // The next press of its own removes the next record, Shift or not.
  ClickRow(0);
  SendKey(list, QEvent::KeyPress, Qt::Key_Delete, 2000, false, Qt::ShiftModifier);
  SendKey(list, QEvent::KeyRelease, Qt::Key_Delete, 2080, false, Qt::ShiftModifier);
  EXPECT_EQ(Rows(), 10);
  EXPECT_TRUE(Boxes.Questions.empty());
}

TEST_F(WindowUse, CommandsActOnTheStoredBytesOfNamesThatAreNoUtf8) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names files in UTF-16, so no file has a name that is no UTF-8; a "
                  "stored name that is none is read in the ANSI code page "
                  "(StoreFileWindows.StoreInTheCodePageIsReadInIt)";
#endif
  const std::string name = "caf\xE9 \xC3\xA9t\xC3\xA9.mp4";  // Latin-1 é, then UTF-8 été
  const std::string address = "https://example.org/v/\xE9";
  WriteFile(HomeFolder() + name, "x");
  THistory history;
  history.push_back(MakeRecord(address, HomeFolder(), name));
  history[0]->Format = "f\xE9";
  TTestForm& form = OpenWith(std::move(history));
  EXPECT_EQ(Cell(0, hcTitle), QString::fromUtf8("caf\u00E9 \u00E9t\u00E9.mp4"));

  ClickRow(0);
  QTest::keyClick(form.lvHistory, Qt::Key_Return);
  EXPECT_EQ(form.Opened, std::vector<std::string>{HomeFolder() + name});

  RunHistoryCommand(0, form.aCopyFilename);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->data("text/plain").toStdString(), name);
  EXPECT_EQ(copied->text(), QString::fromUtf8("caf\u00E9 \u00E9t\u00E9.mp4"));

  // Re-queue, then Download: the job re-uses the record, with its own format.
  RunHistoryCommand(0, form.aRequeue);
  EXPECT_EQ(form.AddressText(), address);
  EXPECT_EQ(form.FormatText(), "f\xE9");
  Core().Settings().Executable = "/nonexistent/tool";
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_EQ(Core().History().size(), 1u);
  EXPECT_EQ(Core().History()[0]->Address, address);
  EXPECT_EQ(Core().History()[0]->Format, "f\xE9");
  // Typed text is UTF-8.
  form.eAddress->clear();
  form.eAddress->insert(QString::fromUtf8("https://example.org/\u00E9"));
  EXPECT_EQ(form.AddressText(), "https://example.org/\xC3\xA9");
}

TEST_F(WindowUse, EnterPressesAFocusedButtonAndDownloadFromTheAddressBox) {
  TTestForm& form = Open();
  Core().Settings().Executable = "/nonexistent/tool";
  form.eAddress->setText("https://example.org/1");
  QTest::keyClick(form.eAddress, Qt::Key_Return);
  ASSERT_EQ(Core().History().size(), 1u);
  ASSERT_TRUE(WaitForJobEnd());
  form.eAddress->setText("https://example.org/2");
  QTest::keyClick(form.eAddress, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_EQ(Core().History().size(), 2u);
  EXPECT_EQ(Core().History()[0]->Address, "https://example.org/2");
  ASSERT_TRUE(WaitForJobEnd());
  form.eAddress->setText("https://example.org/3");
  QTest::keyClick(form.btnDownload, Qt::Key_Return);
  ASSERT_EQ(Core().History().size(), 3u);
  ASSERT_TRUE(WaitForJobEnd());
  form.eFilter->setText("abc");
  QTest::keyClick(form.btnClear, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_TRUE(form.eFilter->text().isEmpty());
  QTest::keyClick(form.btnOptions, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  form.pmOptions->hide();
}

TEST_F(WindowUse, MenuKeyAndShiftF10OpenTheHistoryMenuAtTheSelectedRow) {
  TTestForm& form = OpenWith(ThreeFiles());
  const struct {
    int Key;
    Qt::KeyboardModifiers Modifiers;
  } keys[] = {{Qt::Key_Menu, {}}, {Qt::Key_F10, Qt::ShiftModifier}};
  for (const auto& k : keys) {
    ClickRow(2);
    QTest::keyClick(form.lvHistory, Qt::Key(k.Key), k.Modifiers);
    ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 3000)) << k.Key;
    const QRect cell = form.lvHistory->visualRect(form.HistoryModel->index(2, hcTitle));
    const QPoint at = form.lvHistory->viewport()->mapToGlobal(QPoint(cell.left(), cell.center().y()));
    EXPECT_EQ(form.pmHistory->geometry().topLeft(), at);
    form.pmHistory->hide();
    QApplication::processEvents();
  }
  // F10 alone is no menu key.
  QTest::keyClick(form.lvHistory, Qt::Key_F10);
  QApplication::processEvents();
  EXPECT_FALSE(form.pmHistory->isVisible());
}

TEST_F(WindowUse, EveryControlHasAnAccessibleName) {
  TTestForm& form = Open();
  form.btnCancel->show();
  form.pbDownload->show();
  const struct {
    QWidget* Control;
    const char* Name;
  } cases[] = {
      {form.eAddress, "Video address"},    {form.cbFormat, "Download format"},
      {form.cbFolder, "Download to folder"}, {form.btnOptions, "More options"},
      {form.btnDownload, "Download"},      {form.lblOutput, "Download status"},
      {form.pbDownload, "Download progress"}, {form.btnCancel, "Cancel"},
      {form.lvHistory, "Download history"}, {form.lblDebug, "Version 0.7.2"},
      {form.Label1, "Filter:"},            {form.eFilter, "Filter:"},
      {form.btnClear, "Clear filter"},
  };
  for (const auto& c : cases) {
    if (qobject_cast<QComboBox*>(c.Control)) {
      // On Linux Qt gives a combo box's value as its name; the name set is what other
      // systems read, and the tooltip is its description everywhere.
      EXPECT_EQ(c.Control->accessibleName(), c.Name);
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.Control);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->text(QAccessible::Description), c.Name);
      continue;
    }
    EXPECT_EQ(AccessibleName(c.Control), c.Name) << c.Name;
  }
}

TEST_F(WindowUse, ColumnsAndControlsGrowWithTheFont) {
  for (int points = 9; points <= 14; ++points) {
    SCOPED_TRACE(points);
    TScopedFont font(points);
    TTestForm& form = Open();
    QHeaderView* header = form.lvHistory->header();
    const QFontMetrics fm(form.lvHistory->font());
    // The longest month and the longest state fit their columns, with the cell margins.
    EXPECT_GE(header->sectionSize(hcAdded), fm.horizontalAdvance("September 28 23:58") + 6);
    EXPECT_GE(header->sectionSize(hcStatus), fm.horizontalAdvance("Downloading") + 6);
    EXPECT_GE(header->sectionSize(hcAdded), 128);
    EXPECT_GE(form.width(), 772);
    for (QWidget* w : {static_cast<QWidget*>(form.btnDownload), static_cast<QWidget*>(form.btnCancel),
                       static_cast<QWidget*>(form.lblDebug), static_cast<QWidget*>(form.Label1),
                       static_cast<QWidget*>(form.eAddress), static_cast<QWidget*>(form.eFilter)}) {
      form.btnCancel->show();
      EXPECT_TEXT_FITS(w);
    }
    EXPECT_GE(form.lblOutput->height(), 2 * QFontMetrics(form.lblOutput->font()).height());
    Form.reset();
  }
}

TEST(MainPlacement, TheFrameGoes128FromTheCornerWhileItFitsTheWorkArea) {
  const struct {
    QRect Screen, Work;
    QSize Frame;
    QRect Placed;
  } cases[] = {
      // 1920 x 1080 at 100 %: the design, 128 from the corner.
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {780, 503}, {128, 128, 780, 503}},
      // A second monitor to the right.
      {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, {780, 503}, {2048, 128, 780, 503}},
      // 1366 x 768 at 150 %: 911 x 512 units with a 30-unit panel; it moves up to fit.
      {{0, 0, 911, 512}, {0, 0, 911, 482}, {780, 503}, {128, 0, 780, 482}},
      {{0, 0, 911, 512}, {0, 0, 911, 512}, {780, 450}, {128, 62, 780, 450}},
      // Smaller than the window: no larger than the work area.
      {{0, 0, 640, 480}, {0, 24, 640, 456}, {780, 503}, {0, 24, 640, 456}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlacedFrame(c.Screen, c.Work, c.Frame), c.Placed) << c.Screen.width();
}

TEST_F(WindowUse, OpenRunsTheDefaultApplicationInTheFilesFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows opens a file with ShellExecuteW and the file types the system "
                  "knows, not with a stand-in on the search path";
#endif
  // A stand-in for the desktop's opener that writes down where it ran and what it got.
  const std::string bin = Dir.File("bin");
  fs::create_directories(bin);
  const std::string record = Dir.File("opened.txt");
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n%s\\n' \"$(pwd)\" \"$1\" > '" + record + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  StandIn::TScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
  const std::string folder = Dir.File("dl \xE9") + "/";
  fs::create_directories(folder);
  WriteFile(folder + "clip \xE9.mp4", "x");
  TTestForm& form = Open();
  form.TMainForm::OpenDocument(folder + "clip \xE9.mp4");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 5000));
  std::ifstream in(record, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), folder.substr(0, folder.size() - 1) + "\n" + folder + "clip \xE9.mp4\n");
}

TEST_F(WindowUse, FilterSwitchesOnAtTwoCharactersNotTwoBytes) {
  THistory history;
  for (int i = 0; i < 60; ++i)
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), "/srv/",
                                 i == 55 ? "\xC3\xA9t\xC3\xA9.mp4" : "f.mp4"));
  TTestForm& form = OpenWith(std::move(history));
  EXPECT_EQ(Rows(), 50);
  form.eFilter->insert(QString::fromUtf8("\u00E9"));  // one character, two bytes: still off
  EXPECT_EQ(Rows(), 50);
  form.eFilter->insert(QString::fromUtf8("t"));
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Core().Rows(), std::vector<int32_t>{55});
}

}  // namespace
