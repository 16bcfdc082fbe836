// The folder list window with a scripted folder picker. Locations use backslashes, as
// on Windows; the window is told to use that delimiter.
#include "dialogs/ListSelect.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTextDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>

#include "DialogTestSupport.h"
#include "dialogs/WindowPlacement.h"

namespace {

using TList = std::vector<std::string>;

// Drives the folder list window with real clicks and keys, while a queue of scripted answers
// stands in for the system's folder picker. Each press of Add takes one answer from the queue, and
// an empty queue acts as a cancelled picker. The form works on Locations, a sorted copy, and
// writes it to the caller's list only on OK. CloseResult is 1 after OK, 2 after Cancel or Escape,
// and 0 while the window is open or after a plain close. Delim is set before the window is shown
// or used, so that the expected paths hold on each system.
class TFakePicker : public IFolderPicker {
 public:
  std::deque<std::string> Answers;  // an empty answer list means "cancelled"
  std::vector<std::string> Starts;
  bool PickFolder(QWidget*, const std::string& start, std::string& chosen) override {
    Starts.push_back(start);
    if (Answers.empty()) return false;
    chosen = Answers.front();
    Answers.pop_front();
    return true;
  }
};

// Members are built in the order they are declared, so FolderList and Picker must stay ahead of
// Form, whose constructor takes both. FolderList is the caller's list, where an OK shows up.
struct TFolders {
  TList FolderList;
  TFakePicker Picker;
  TListSelectForm Form;
  explicit TFolders(TList folders)
      : FolderList(std::move(folders)), Form(nullptr, FolderList, "C:\\Users\\ann\\", Picker) {
    Form.Delim = '\\';
    Form.show();
  }
  void Add(const std::string& answer) {
    Picker.Answers.push_back(answer);
    QTest::mouseClick(Form.btnAdd, Qt::LeftButton);
  }
  // The row counts in the sorted order shown, not in the order the folders were passed. The click
  // goes to the viewport because visualItemRect gives its coordinates.
  void SelectRow(int row) {
    QTreeWidgetItem* item = Form.lvMain->topLevelItem(row);
    ASSERT_NE(item, nullptr);
    const QRect r = Form.lvMain->visualItemRect(item);
    QTest::mouseClick(Form.lvMain->viewport(), Qt::LeftButton, {}, r.center());
  }
  void Delete() { QTest::mouseClick(Form.btnDelete, Qt::LeftButton); }
  // Every row as "short name|location".
  TList Rows() const {
    TList rows;
    for (int i = 0; i < Form.lvMain->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = Form.lvMain->topLevelItem(i);
      rows.push_back(item->text(0).toStdString() + "|" + item->text(1).toStdString());
    }
    return rows;
  }
};

TEST(WithTrailingDelim, AddsTheDelimiterUnlessOneEndsThePath) {
  EXPECT_EQ(WithTrailingDelim("D:\\Video", '\\'), "D:\\Video\\");
  EXPECT_EQ(WithTrailingDelim("D:\\Video\\", '\\'), "D:\\Video\\");
  // With the backslash as delimiter a final slash counts as an ending too.
  EXPECT_EQ(WithTrailingDelim("D:/Video/", '\\'), "D:/Video/");
  EXPECT_EQ(WithTrailingDelim("/home/ann/Video", '/'), "/home/ann/Video/");
  // The reverse does not hold: with the slash as delimiter a backslash is an ordinary character of
  // a file name, so a slash is still added.
  EXPECT_EQ(WithTrailingDelim("/home/ann/Video\\", '/'), "/home/ann/Video\\/");
}

// The real picker, answered through Qt's own folder dialog.
TEST(QtFolderPicker, ReturnsTheChosenFolderOrFalseWhenCancelled) {
  if (const std::string why = WineOwnsTheFrames(); !why.empty()) GTEST_SKIP() << why;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.path().toStdString();
  for (bool accept : {true, false}) {
    // Queued before PickFolder, which blocks until its dialog closes; the timer fires once that
    // dialog's own event loop runs.
    QTimer::singleShot(0, [accept, &dir] {
      auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->directory().absolutePath(), dir.path());  // starts where asked
      if (accept) {
        picker->selectFile(dir.path());
        static_cast<QDialog*>(picker)->accept();  // public in QDialog, still the override
      } else {
        picker->reject();
      }
    });
    TQtFolderPicker qtPicker;
    // Given a value beforehand, so the check can tell that a cancelled picker leaves the output
    // alone.
    std::string chosen = "unchanged";
    EXPECT_EQ(qtPicker.PickFolder(nullptr, path, chosen), accept);
    // The path as the system writes it (backslashes on Windows).
    EXPECT_EQ(chosen, accept ? QDir::toNativeSeparators(QString::fromStdString(path)).toStdString()
                             : "unchanged");
  }
}

TEST(FoldersForm, ShowSortsACopyAndFillsBothColumns) {
  TFolders t({"D:\\Videos\\Music\\", "c:\\clips\\", "F:/Films/Music", "E:\\"});
  EXPECT_EQ(t.Form.CloseResult, 0);
  // Sorting ignores letter case: by byte value "c:" would come after "F:". The short name is the
  // last folder with the delimiter added. "F:/Films/Music" holds no backslash, so all of it serves
  // as the name, while the second column keeps the text as stored.
  EXPECT_EQ(t.Rows(), (TList{"clips\\|c:\\clips\\", "Music\\|D:\\Videos\\Music\\", "E:\\|E:\\",
                             "F:/Films/Music\\|F:/Films/Music"}));
  EXPECT_EQ(t.FolderList[0], "D:\\Videos\\Music\\");  // untouched until OK
  EXPECT_EQ(t.Form.focusWidget(), t.Form.lvMain);
}

TEST(FoldersForm, AddRefusesAFolderListedAlreadyByTheSystemsRuleForLetterCase) {
  TFolders t({"D:\\video\\"});
  t.Add("D:\\video");  // gains its backslash first, then equals the listed one
  EXPECT_EQ(t.Form.Locations, (TList{"D:\\video\\"}));
  EXPECT_EQ(t.Rows().size(), 1u);
  EXPECT_EQ(t.Picker.Starts, (TList{"C:\\Users\\ann\\"}));
  t.Add("D:\\VIDEO\\");
  // Adding without the picker goes through the same duplicate check. Where case matters, the three
  // spellings sort as equals and stay in the order they were added.
  t.Form.AddLocation("d:\\video\\");
#ifdef _WIN32
  EXPECT_EQ(t.Form.Locations, (TList{"D:\\video\\"}));
#else
  // File names are case-sensitive here: these are other folders.
  EXPECT_EQ(t.Form.Locations, (TList{"D:\\video\\", "D:\\VIDEO\\", "d:\\video\\"}));
#endif
}

TEST(FoldersForm, CaseSensitiveSystemsKeepFoldersThatDifferInCase) {
  TList folders{"/data/Videos/"};
  TFakePicker picker;
  picker.Answers = {"/data/VIDEOS", "/data/Videos"};
  TListSelectForm f(nullptr, folders, "/home/ann/", picker);
  f.Delim = '/';
  f.show();
  QTest::mouseClick(f.btnAdd, Qt::LeftButton);
  QTest::mouseClick(f.btnAdd, Qt::LeftButton);
  // The system decides about letter case, not the form's Delim, which is a slash here even on
  // Windows. The second answer repeats the listed folder and is refused on both kinds of system.
  const bool caseSensitive = Platform::PathDelim == '/';
  const TList expected =
      caseSensitive ? TList{"/data/Videos/", "/data/VIDEOS/"} : TList{"/data/Videos/"};
  EXPECT_EQ(f.Locations, expected);
  EXPECT_EQ(SameLocation("/data/Videos/", "/data/VIDEOS/"), !caseSensitive);
  EXPECT_TRUE(SameLocation("/data/Videos/", "/data/Videos/"));
}

TEST(FoldersForm, LongLocationsShowWholeInATooltipAndTheListHasAName) {
  const std::string longest = "/srv/share/" + std::string(300, 'x') + "/<b>Music & more</b>/";
  TList folders{longest, "/a/\xE9t\xE9/"};  // the second holds bytes that are no UTF-8
  TFakePicker picker;
  TListSelectForm f(nullptr, folders, "/home/ann/", picker);
  f.Delim = '/';
  f.show();
  ASSERT_EQ(f.lvMain->topLevelItemCount(), 2);
  // Sorting puts "/a/" first, so the long path is row 1.
  QTreeWidgetItem* row = f.lvMain->topLevelItem(1);
  ASSERT_EQ(f.Locations[1], longest);
  // Makes sure the column really cuts the text, which is what makes the tooltip necessary.
  EXPECT_GT(QFontMetrics(f.lvMain->font()).horizontalAdvance(row->text(1)),
            f.lvMain->header()->sectionSize(1));
  for (int column : {0, 1}) {
    // Reads the tooltip as rich text, the way Qt would show it. The "<b>" and "&" in the path come
    // back only if they were escaped.
    QTextDocument tip;
    tip.setHtml(row->toolTip(column));
    EXPECT_EQ(tip.toPlainText(), QString::fromStdString(longest)) << column;
  }
  // Each byte E9 shows as the character U+00E9 instead of a replacement mark.
  EXPECT_EQ(f.lvMain->topLevelItem(0)->text(1), QString::fromUtf8("/a/\u00E9t\u00E9/"));
  EXPECT_EQ(AccessibleName(f.lvMain), "Folders");
  for (QPushButton* b : {f.btnAdd, f.btnDelete, f.btnOk, f.btnCancel})
    EXPECT_EQ(AccessibleName(b), b->text());
}

TEST(FoldersForm, EnterOnAButtonPressesIt) {
  TList folders{"/b/", "/a/"};
  TFakePicker picker;
  picker.Answers = {"/c"};
  TListSelectForm f(nullptr, folders, "/home/ann/", picker);
  f.Delim = '/';
  ExecWith(f, [&] {
    QTest::keyClick(f.btnAdd, Qt::Key_Return);
    EXPECT_EQ(f.Locations, (TList{"/a/", "/b/", "/c/"}));
    f.lvMain->setCurrentItem(f.lvMain->topLevelItem(0));
    // The Enter key of the number pad has a key code of its own, apart from Return, so both are
    // tried.
    QTest::keyClick(f.btnDelete, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(f.Locations, (TList{"/b/", "/c/"}));
    QTest::keyClick(f.btnOk, Qt::Key_Return);
  });
  EXPECT_EQ(f.CloseResult, 1);
  EXPECT_EQ(folders, (TList{"/b/", "/c/"}));
  TListSelectForm g(nullptr, folders, "/home/ann/", picker);
  // The result 2 shows that Return pressed the button it was sent to and not OK.
  ExecWith(g, [&] { QTest::keyClick(g.btnCancel, Qt::Key_Return); });
  EXPECT_EQ(g.CloseResult, 2);
}

TEST(FoldersForm, GrowsWithTheFontSoNoTextIsCut) {
  for (int points = 9; points <= 14; ++points) {
    SCOPED_TRACE(points);
    // Must come before the form, which takes its font when it is created. Going out of scope each
    // round restores the old font before the next size is set.
    TScopedFont font(points);
    TList folders{"/home/ann/Videos/"};
    TFakePicker picker;
    TListSelectForm f(nullptr, folders, "/home/ann/", picker);
    f.show();
    // The size may grow with the font but must not fall below 504 by 434.
    EXPECT_GE(f.width(), 504);
    EXPECT_GE(f.height(), 434);
    for (QPushButton* b : {f.btnAdd, f.btnDelete, f.btnOk, f.btnCancel}) {
      EXPECT_TEXT_FITS(b);
      EXPECT_TRUE(f.rect().contains(b->geometry()));
      EXPECT_GE(b->y(), f.lvMain->geometry().bottom());
    }
    // Add and Delete stand on the left and must not run into OK as they widen.
    EXPECT_LT(f.btnDelete->geometry().right(), f.btnOk->x());
    QHeaderView* header = f.lvMain->header();
    const QFontMetrics fm(header->font());
    for (int c = 0; c < 2; ++c)
      EXPECT_GE(header->sectionSize(c), fm.horizontalAdvance(f.lvMain->headerItem()->text(c)));
  }
}

TEST(FoldersForm, CancelledPickerChangesNothing) {
  TFolders t({"D:\\video\\"});
  QTest::mouseClick(t.Form.btnAdd, Qt::LeftButton);
  // One recorded start proves that the picker was asked, so the unchanged list is due to the
  // cancel.
  EXPECT_EQ(t.Picker.Starts.size(), 1u);
  EXPECT_EQ(t.Form.Locations, (TList{"D:\\video\\"}));
}

TEST(FoldersForm, AddSortsAtOnceAndOkHandsBackTheSortedListWhileCancelKeepsTheOld) {
  const TList stored{"D:\\Zeta\\", "C:\\alpha\\"};
  for (bool ok : {true, false}) {
    TFolders t(stored);
    t.Add("D:\\beta");
    t.Add("D:\\Gamma/");
    // By byte value "beta" would come last, after "Zeta". "D:\\Gamma/" already ends in a slash and
    // is kept as it is.
    const TList sorted{"C:\\alpha\\", "D:\\beta\\", "D:\\Gamma/", "D:\\Zeta\\"};
    EXPECT_EQ(t.Form.Locations, sorted);
    EXPECT_EQ(t.Rows()[1], "beta\\|D:\\beta\\");
    QTest::mouseClick(ok ? t.Form.btnOk : t.Form.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(t.Form.isVisible());
    EXPECT_EQ(t.Form.CloseResult, ok ? 1 : 2);
    EXPECT_EQ(t.FolderList, ok ? sorted : stored);
  }
}

TEST(FoldersForm, DuplicatesFromTheStoreAreShownAndDeletedOneByOne) {
  TFolders t({"D:\\Same\\", "D:\\Other\\", "D:\\same\\"});
  EXPECT_EQ(t.Rows().size(), 3u);
  // The sorted rows are Other, Same, same, so row 2 is the lower-case one. Delete goes by row and
  // not by path: its twin in row 1 stays, even on Windows, where both name one folder.
  t.SelectRow(2);
  t.Delete();
  EXPECT_EQ(t.Form.Locations, (TList{"D:\\Other\\", "D:\\Same\\"}));
  QTest::mouseClick(t.Form.btnOk, Qt::LeftButton);
  EXPECT_EQ(t.FolderList, (TList{"D:\\Other\\", "D:\\Same\\"}));
}

TEST(FoldersForm, DeleteNeedsASelectionAndLeavesNoneBehind) {
  TFolders t({"A:\\", "B:\\", "C:\\"});
  t.Delete();  // nothing selected yet
  EXPECT_EQ(t.Form.Locations.size(), 3u);
  t.SelectRow(2);
  t.Delete();
  EXPECT_EQ(t.Form.Locations, (TList{"A:\\", "B:\\"}));
  EXPECT_TRUE(t.Form.lvMain->selectedItems().isEmpty());
  // No neighbour was selected after the last deletion, so pressing Delete again does not remove
  // another folder.
  t.Delete();
  EXPECT_EQ(t.Form.Locations, (TList{"A:\\", "B:\\"}));
  t.SelectRow(0);
  t.Delete();
  EXPECT_EQ(t.Rows(), (TList{"B:\\|B:\\"}));
  // Without an OK the caller's list still has its three folders, whatever was deleted in the
  // window.
  EXPECT_EQ(t.FolderList.size(), 3u);
}

TEST(FoldersForm, TitleBarCloseLeavesResultZeroAndTheListAlone) {
  TList folders{"D:\\b\\", "D:\\a\\"};
  TFakePicker picker;
  picker.Answers = {"D:\\c"};
  TListSelectForm f(nullptr, folders, "", picker);
  f.Delim = '\\';
  const int result = ExecWith(f, [&] {
    QTest::mouseClick(f.btnAdd, Qt::LeftButton);
    f.close();
  });
  // Qt's own result is Rejected for this close as well as for Escape; only CloseResult tells them
  // apart.
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(f.CloseResult, 0);  // the opener still rebuilds its folder choice and saves
  EXPECT_EQ(folders, (TList{"D:\\b\\", "D:\\a\\"}));
  // An empty start folder reaches the picker unchanged.
  EXPECT_EQ(picker.Starts, (TList{""}));
}

// Escape is Cancel, from the list or a button; only a whole keystroke closes: the release
// of an Escape pressed elsewhere (a menu, a message box) does not.
TEST(FoldersForm, EscapeClosesAsCancel) {
  TList folders{"D:\\b\\"};
  TFakePicker picker;
  picker.Answers = {"D:\\c"};
  TListSelectForm f(nullptr, folders, "", picker);
  f.Delim = '\\';
  const int result = ExecWith(f, [&] {
    QTest::mouseClick(f.btnAdd, Qt::LeftButton);
    QTest::keyRelease(f.lvMain, Qt::Key_Escape);  // its press went elsewhere
    EXPECT_TRUE(f.isVisible());
    QTest::keyPress(f.btnDelete, Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());  // closes on the release
    QTest::keyRelease(f.btnDelete, Qt::Key_Escape);
  });
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(f.CloseResult, 2);
  // The folder added before Escape is dropped with the form's copy.
  EXPECT_EQ(folders, (TList{"D:\\b\\"}));
}

TEST(FoldersForm, TabOrderIsListAddDeleteCancelOk) {
  TList folders{"D:\\a\\"};
  TFakePicker picker;
  TListSelectForm f(nullptr, folders, "", picker);
  // Five presses give six entries, the first being the focus before any press. The list at the end
  // shows that the order closes into a ring.
  EXPECT_EQ(TabChain(f, 5), (std::vector<QWidget*>{f.lvMain, f.btnAdd, f.btnDelete, f.btnCancel,
                                                   f.btnOk, f.lvMain}));
}

TEST(FoldersForm, CentresOverTheMainWindowEvenOffTheScreen) {
  if (const std::string why = WineOwnsTheFrames(); !why.empty()) GTEST_SKIP() << why;
  TMainStandIn main(-700, -300, 400, 300);
  TList folders;
  TFakePicker picker;
  TListSelectForm f(&main.Window, folders, "", picker);
  f.show();
  const QRect m = main.Window.frameGeometry(), own = f.frameGeometry();
  // Both windows have the same side borders, so what the main window's frame adds to its 400 is
  // added to the form's 504.
  EXPECT_EQ(own.width(), 504 + m.width() - 400);
  // Each half is rounded on its own before subtracting, as the form does it; halving the
  // difference could be one pixel off. Without borders, x would be -700 + 200 - 252 = -752.
  EXPECT_EQ(own.topLeft(),
            QPoint(m.x() + HalfRoundedEven(m.width()) - HalfRoundedEven(own.width()),
                   m.y() + HalfRoundedEven(m.height()) - HalfRoundedEven(own.height())));
  EXPECT_LT(own.x(), -400);  // not pulled back onto the screen
}

}  // namespace
