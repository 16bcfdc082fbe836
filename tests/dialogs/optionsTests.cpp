// The options window, driven through its real controls.
#include "dialogs/options.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <climits>

#include "DialogTestSupport.h"
#include "dialogs/WindowPlacement.h"
#include "engine/Options.h"

namespace {

// The four settings the window has always had; the Downloads choices unset.
TOptions Four(bool limit, int32_t count, std::string format, std::string executable) {
  TOptions o;
  o.LimitHistory = limit;
  o.LimitHistoryCount = count;
  o.OutputFormat = std::move(format);
  o.Executable = std::move(executable);
  return o;
}

// Holds the settings record that each window is opened on. The windows write into this very
// record, so a test reads the outcome of Apply, Defaults or Cancel straight from Options. gtest
// builds a new fixture for each test, and SetUp fills in the defaults.
class OptionsForm : public ::testing::Test {
 protected:
  void SetUp() override { Options.SetDefaults(); }

  // Replaces the text by real key events, so the control reacts as it would to a user. The clear()
  // matters because typed characters are inserted into what is already there.
  static void TypeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // On its indicator: a radio button takes clicks on its indicator and caption only.
  static void ClickItem(QRadioButton* item) {
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(6, item->height() / 2));
  }

  // The record the windows edit.
  TOptions Options;
};

// The whole text must be a number. Blanks or tabs before it are accepted, but a single blank after
// it is not, and neither is one after the sign. Values outside 32 bits aren't clamped to the
// nearest limit: 2147483647 is kept, while 2147483648 gives 50.
TEST(LimitCount, ReadsASigned32BitIntegerOrFallsBackTo50) {
  struct {
    const char* Text;
    int32_t Count;
  } cases[] = {
      {"7", 7},
      {"  7", 7},
      {"\t-7", -7},
      {"+8", 8},
      {"-0", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", 50},
      {"-2147483649", 50},
      {"99999999999999999999", 50},
      {"", 50},
      {"   ", 50},
      {"-", 50},
      {"+-3", 50},
      {"12 ", 50},
      {"1 2", 50},
      {"12a", 50},
      {"abc", 50},
      {"0x10", 50},
      {"- 5", 50},
  };
  for (const auto& c : cases) EXPECT_EQ(LimitCountOf(c.Text), c.Count) << '"' << c.Text << '"';
}

// Negative numbers and zero are stored as they are. Only text that isn't a number falls back to
// 50.
TEST_F(OptionsForm, CountBoxIsStoredAsTypedOrAs50) {
  struct {
    const char* Text;
    int32_t Count;
  } cases[] = {{"abc", 50}, {"", 50}, {"12 ", 50}, {"-5", -5}, {"0", 0}, {"120", 120}};
  for (const auto& c : cases) {
    // Neither 50 nor any other expected count, so a match proves that Apply wrote the value.
    Options.LimitHistoryCount = 1;
    TOptionsForm f(nullptr, Options);
    f.show();
    TypeInto(f.eLimitHist, c.Text);
    Click(f.btnApply);
    EXPECT_EQ(Options.LimitHistoryCount, c.Count) << '"' << c.Text << '"';
    EXPECT_EQ(f.CloseResult, 1);
    EXPECT_FALSE(f.isVisible());
  }
}

TEST_F(OptionsForm, ShowCopiesEverySettingIntoTheControls) {
  Options = Four(false, -3, "%(id)s.%(ext)s", "yt-dlp");
  TOptionsForm f(nullptr, Options);
  f.show();
  EXPECT_EQ(f.CloseResult, 2);
  EXPECT_FALSE(f.cbLimitHist->isChecked());
  EXPECT_EQ(f.eLimitHist->text(), "-3");
  EXPECT_EQ(f.eOutputFormat->text(), "%(id)s.%(ext)s");
  EXPECT_EQ(f.ExeItemIndex(), 1);
  EXPECT_EQ(f.focusWidget(), f.btnApply);
  // Apply without changes writes back what was shown; an emptied template stays empty.
  TypeInto(f.eOutputFormat, "");
  Click(f.cbLimitHist);
  Click(f.btnApply);
  EXPECT_EQ(Options, (Four(true, -3, "", "yt-dlp")));
}

// The stored name is matched with the captions regardless of case. Apply then writes the caption,
// so "YT-DLP" becomes "yt-dlp" in the record although nothing was edited.
TEST_F(OptionsForm, StoredExecutableDifferingInCaseSelectsTheItemAndApplyUsesItsCaption) {
  Options.Executable = "YT-DLP";
  TOptionsForm f(nullptr, Options);
  f.show();
  EXPECT_EQ(f.ExeItemIndex(), 1);
  EXPECT_TRUE(f.rgExeItems[1]->isChecked());
  EXPECT_FALSE(f.eCustomExe->isVisible());
  Click(f.btnApply);
  EXPECT_EQ(Options.Executable, "yt-dlp");
}

// A text that equals no caption counts as a custom executable. The blank inside the path and the
// one at its end must both survive the way through the text box.
TEST_F(OptionsForm, FullPathSelectsCustomAndApplyKeepsIt) {
  const std::string path = "/opt/tools/yt-dlp nightly/yt-dlp ";  // blanks kept as typed
  Options.Executable = path;
  TOptionsForm f(nullptr, Options);
  f.show();
  EXPECT_EQ(f.ExeItemIndex(), 2);
  EXPECT_TRUE(f.eCustomExe->isVisible());
  EXPECT_EQ(f.eCustomExe->text().toStdString(), path);
  Click(f.btnApply);
  EXPECT_EQ(Options.Executable, path);
}

// The box reacts at once to the selection in both directions, before anything is applied.
TEST_F(OptionsForm, CustomBoxFollowsTheSelectedItem) {
  TOptionsForm f(nullptr, Options);
  f.show();
  EXPECT_FALSE(f.eCustomExe->isVisible());
  ClickItem(f.rgExeItems[2]);
  EXPECT_TRUE(f.eCustomExe->isVisible());
  ClickItem(f.rgExeItems[1]);
  EXPECT_FALSE(f.eCustomExe->isVisible());
}

TEST_F(OptionsForm, CustomWithAnEmptyBoxIsRefusedAndTheWindowStays) {
  Options.Executable = "/usr/local/bin/yt-dlp";
  TOptionsForm f(nullptr, Options);
  f.show();
  TypeInto(f.eCustomExe, "");
  QString said;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    auto* message = qobject_cast<QMessageBox*>(box);
    ASSERT_NE(message, nullptr);
    said = message->text();
    message->accept();
  });
  Click(f.btnApply);
  EXPECT_EQ(said, QString::fromUtf8(kNoCustomName));
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(Options.Executable, "/usr/local/bin/yt-dlp");
  EXPECT_EQ(f.CloseResult, 2);
  // Named, it applies.
  TypeInto(f.eCustomExe, "my-tool");
  Click(f.btnApply);
  EXPECT_EQ(Options.Executable, "my-tool");
  EXPECT_EQ(f.CloseResult, 1);
}

// Defaults chooses the downloader the first start would: yt-dlp only where youtube-dl is
// not on the search path and yt-dlp is.
TEST_F(OptionsForm, DefaultsChooseAnInstalledDownloader) {
  QTemporaryDir both, onlyNew, neither;
  auto tool = [](const QTemporaryDir& dir, const char* name) {
#ifdef _WIN32
    // A program on Windows' search path is found by its ".exe".
    QFile file(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".exe")));
#else
    QFile file(dir.filePath(QString::fromLatin1(name)));
#endif
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  };
  tool(both, "youtube-dl");
  tool(both, "yt-dlp");
  tool(onlyNew, "yt-dlp");
  const QByteArray savedPath = qgetenv("PATH");
  struct {
    const QTemporaryDir* Path;
    const char* Chosen;
    int Item;
  } cases[] = {{&both, "youtube-dl", 0}, {&onlyNew, "yt-dlp", 1}, {&neither, "youtube-dl", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chosen);
    qputenv("PATH", c.Path->path().toLocal8Bit());
    Options = Four(false, 7, "x", "/bin/tool");
    TOptionsForm f(nullptr, Options);
    f.show();
    Click(f.btnDefaults);
    EXPECT_EQ(Options.Executable, c.Chosen);
    EXPECT_EQ(f.ExeItemIndex(), c.Item);
    f.close();
  }
  qputenv("PATH", savedPath);
}

TEST_F(OptionsForm, DefaultsWriteAtOnceAndSurviveCancel) {
  Options = Four(false, 7, "x", "/bin/tool");
  TOptionsForm f(nullptr, Options);
  f.show();
  Click(f.btnDefaults);
  TOptions defaults;
  defaults.SetDefaults();
  defaults.Executable = InstalledDefaultExecutable();
  EXPECT_EQ(Options, defaults);
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(f.cbLimitHist->isChecked());
  EXPECT_EQ(f.eLimitHist->text(), "50");
  EXPECT_EQ(f.eOutputFormat->text(), "%(title).90s-%(id)s.%(ext)s");
  EXPECT_EQ(f.ExeItemIndex(), defaults.Executable == kDefaultExecutable ? 0 : 1);
  EXPECT_FALSE(f.eCustomExe->isVisible());
  EXPECT_EQ(f.eCustomExe->text(), "/bin/tool");  // a matching item leaves the box alone
  Click(f.btnCancel);
  EXPECT_EQ(f.CloseResult, 2);
  EXPECT_FALSE(f.isVisible());
  EXPECT_EQ(Options, defaults);
}

TEST_F(OptionsForm, EscapeAndTheTitleBarCloseCancel) {
  const TOptions before = Four(true, 9, "t", "yt-dlp");
  enum TWay { kEscapeInEdit, kEscapeOnButton, kTitleBar };
  for (TWay way : {kEscapeInEdit, kEscapeOnButton, kTitleBar}) {
    Options = before;
    TOptionsForm f(nullptr, Options);
    const int result = ExecWith(f, [&] {
      TypeInto(f.eLimitHist, "1");
      ClickItem(f.rgExeItems[2]);
      TypeInto(f.eCustomExe, "other");
      QWidget* target = way == kEscapeInEdit ? static_cast<QWidget*>(f.eCustomExe) : f.btnApply;
      if (way == kTitleBar) {
        f.close();  // what the title-bar button does
        return;
      }
      // The press alone must not end it the way QDialog would; the release does.
      QTest::keyPress(target, Qt::Key_Escape);
      EXPECT_TRUE(f.isVisible());
      QTest::keyRelease(target, Qt::Key_Escape);
    });
    EXPECT_EQ(result, QDialog::Rejected) << way;
    EXPECT_EQ(f.CloseResult, 2) << way;
    EXPECT_EQ(Options, before) << way;
  }
}

TEST_F(OptionsForm, EnterPressesTheFocusedButtonAndNothingElse) {
  // In a text box Enter presses nothing: there is no default button.
  {
    TOptionsForm f(nullptr, Options);
    f.show();
    for (QWidget* w : {static_cast<QWidget*>(f.eLimitHist), static_cast<QWidget*>(f.eOutputFormat),
                       static_cast<QWidget*>(f.cbLimitHist)}) {
      QTest::keyClick(w, Qt::Key_Return);
      QTest::keyClick(w, Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.CloseResult, 2);
  }
  // On a button it presses that button, on the press and once per keystroke.
  Options = Four(false, 7, "t", "yt-dlp");
  {
    TOptionsForm f(nullptr, Options);
    const int result = ExecWith(f, [&] {
      QTest::keyPress(f.btnDefaults, Qt::Key_Return);
      EXPECT_EQ(Options.LimitHistoryCount, 50);  // Defaults ran on the press
      Options.LimitHistoryCount = 8;
      QTest::keyPress(f.btnDefaults, Qt::Key_Return);  // held: no second press
      QTest::keyRelease(f.btnDefaults, Qt::Key_Return);
      EXPECT_EQ(Options.LimitHistoryCount, 8);
      EXPECT_TRUE(f.isVisible());
      TypeInto(f.eLimitHist, "12");
      QTest::keyClick(f.btnApply, Qt::Key_Enter, Qt::KeypadModifier);
    });
    EXPECT_EQ(f.CloseResult, 1);
    EXPECT_EQ(result, QDialog::Rejected);  // closed, as by any way but the window's default
    EXPECT_EQ(Options.LimitHistoryCount, 12);
  }
  {
    TOptionsForm f(nullptr, Options);
    ExecWith(f, [&] {
      TypeInto(f.eLimitHist, "99");
      QTest::keyClick(f.btnCancel, Qt::Key_Return);
    });
    EXPECT_EQ(f.CloseResult, 2);
    EXPECT_EQ(Options.LimitHistoryCount, 12);
  }
}

TEST_F(OptionsForm, EscapeWhoseKeyPressWentElsewhereKeepsTheWindowOpen) {
  // A text box's context menu takes the Escape press to close itself; only the release
  // reaches the window. The edit survives and a whole Escape still cancels.
  Options = Four(true, 9, "t", "yt-dlp");
  TOptionsForm f(nullptr, Options);
  bool stillOpen = false;
  const int result = ExecWith(f, [&] {
    TypeInto(f.eOutputFormat, "kept");
    QTest::keyRelease(f.eOutputFormat, Qt::Key_Escape);
    QTest::keyRelease(&f, Qt::Key_Escape);
    stillOpen = f.isVisible();
    EXPECT_EQ(f.eOutputFormat->text(), "kept");
    QTest::keyPress(f.eOutputFormat, Qt::Key_Escape);
    QTest::keyRelease(f.eOutputFormat, Qt::Key_Escape);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(f.CloseResult, 2);
  EXPECT_EQ(Options.OutputFormat, "t");
}

TEST_F(OptionsForm, UnchangedApplyKeepsTheStoredTexts) {
  const struct {
    const char* Executable;
    int Item;
    const char* Box;  // what the custom box shows; nullptr: hidden
  } cases[] = {
      {"custom", 2, "custom"},
      {"CUSTOM", 2, "CUSTOM"},
      {"/opt/dl\xE9/yt", 2, "/opt/dl\u00E9/yt"},  // a byte that is no UTF-8
      {"/opt/\xC3\xA9t\xC3\xA9/yt", 2, "/opt/\u00E9t\u00E9/yt"},
      {"youtube-dl", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Executable);
    Options = Four(true, 50, "%(title)s-\xE9.%(ext)s", c.Executable);
    TOptionsForm f(nullptr, Options);
    ExecWith(f, [&] { Click(f.btnApply); });
    EXPECT_EQ(f.ExeItemIndex(), c.Item);
    if (c.Box) {
      EXPECT_EQ(f.eCustomExe->text(), QString::fromUtf8(c.Box));
    }
    EXPECT_EQ(f.eOutputFormat->text(), QString::fromUtf8("%(title)s-\u00E9.%(ext)s"));
    EXPECT_EQ(Options.Executable, c.Executable);
    EXPECT_EQ(Options.OutputFormat, "%(title)s-\xE9.%(ext)s");
  }
  // A changed text is taken as typed, in UTF-8.
  Options = Four(true, 50, "x", "custom");
  TOptionsForm f(nullptr, Options);
  ExecWith(f, [&] {
    f.eCustomExe->clear();
    f.eCustomExe->insert(QString::fromUtf8("/opt/\u00E9"));  // QTest types ASCII only
    Click(f.btnApply);
  });
  EXPECT_EQ(Options.Executable, "/opt/\xC3\xA9");
}

TEST_F(OptionsForm, EveryControlHasAnAccessibleName) {
  TOptionsForm f(nullptr, Options);
  f.SetExeItemIndex(2);
  f.show();
  const struct {
    QWidget* Control;
    const char* Name;
  } cases[] = {
      {f.cbLimitHist, "Show only the first 50 history items"}, {f.eLimitHist, "history items"},
      {f.eOutputFormat, "Output format:"},     {f.rgExe, "Executable to call"},
      {f.rgExeItems[0], "youtube-dl"},          {f.rgExeItems[1], "yt-dlp"},
      {f.rgExeItems[2], "Custom"},              {f.eCustomExe, "Custom"},
      {f.btnApply, "Apply"},                    {f.btnDefaults, "Defaults"},
      {f.btnCancel, "Cancel"},                  {f.lblTool, "Downloader"},
      {f.eCookiesFile, "Cookies file"},
      {f.eSpeedLimit, "Speed limit:"},          {f.cbEmbedSubs, "Embed subtitles"},
      {f.cbEmbedThumbnail, "Embed thumbnail"},  {f.cbEmbedMetadata, "Embed metadata"},
      {f.cbEmbedChapters, "Embed chapters"},
      {f.cbSponsorBlock, "Remove sponsored segments (SponsorBlock)"},
      {f.eExtraArgs, "Extra arguments:"},
      {f.seAtOnce, "Downloads at once"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AccessibleName(c.Control).trimmed(), c.Name) << c.Control->metaObject()->className();
  // On Linux a pick-from-list box is named by the label it is the buddy of.
  EXPECT_EQ(f.lblCookies->buddy(), f.cbCookies);
  // The check box says the whole sentence with the count as it is typed.
  f.eLimitHist->setText(" 120");
  EXPECT_EQ(AccessibleName(f.cbLimitHist), "Show only the first 120 history items");
}

TEST_F(OptionsForm, GrowsWithTheFontSoNoTextIsCut) {
  for (int points = 9; points <= 14; ++points) {
    SCOPED_TRACE(points);
    TScopedFont font(points);
    TOptionsForm f(nullptr, Options);
    f.SetExeItemIndex(2);
    f.show();
    EXPECT_GE(f.width(), 378);
    EXPECT_GE(f.height(), 241);
    for (QWidget* w : f.findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      SCOPED_TRACE(w->metaObject()->className());
      EXPECT_TEXT_FITS(w);
      // Inside the window and clear of each other.
      EXPECT_TRUE(f.rect().contains(w->geometry()) || w->parentWidget() != &f);
    }
    const std::vector<QWidget*> row{f.cbLimitHist, f.eLimitHist, f.lblTail, f.Label2,
                                    f.eOutputFormat, f.rgExe, f.btnApply, f.btnDefaults,
                                    f.btnCancel};
    for (std::size_t i = 0; i < row.size(); ++i)
      for (std::size_t j = i + 1; j < row.size(); ++j)
        EXPECT_FALSE(row[i]->geometry().intersects(row[j]->geometry()))
            << row[i]->metaObject()->className() << " " << row[j]->metaObject()->className();
    // The custom box starts right of the third item's caption.
    EXPECT_GE(f.eCustomExe->x() - f.rgExe->x(),
              f.rgExeItems[2]->x() + f.rgExeItems[2]->sizeHint().width());
    EXPECT_TRUE(f.rgExe->geometry().contains(f.eCustomExe->geometry()));
    // A usual path, a Windows one included, shows whole in it (the design's 110 pixels
    // held about 15 characters).
    const QString usual = QStringLiteral("C:\\Users\\ann\\AppData\\Local\\yt-dlp.exe");
    EXPECT_LE(QFontMetrics(f.eCustomExe->font()).horizontalAdvance(usual) + 8,
              f.eCustomExe->width());
  }
}

// Tab follows the window top to bottom, left to right; the focus starts on Apply.
TEST_F(OptionsForm, TabFollowsTheLayoutWithTheGroupAsOneStop) {
  using TChain = std::vector<QWidget*>;
  for (const char* exe : {"yt-dlp", "/opt/dl"}) {
    Options.Executable = exe;
    const bool custom = exe[0] == '/';
    // The cookies file box is a stop only while a file is the way cookies are given.
    Options.CookiesFile = custom ? "/home/u/cookies.txt" : "";
    TOptionsForm f(nullptr, Options);
    TChain expected{f.btnApply, f.btnDefaults, f.btnCancel, f.cbLimitHist, f.eLimitHist,
                    f.eOutputFormat, f.rgExeItems[custom ? 2 : 1]};
    if (custom) expected.push_back(f.eCustomExe);
    expected.insert(expected.end(), {f.lblTool, f.cbDailyCheck, f.cbCookies});
    if (custom) expected.push_back(f.eCookiesFile);
    expected.insert(expected.end(),
                    {f.eSpeedLimit, f.cbEmbedSubs, f.cbEmbedThumbnail, f.cbEmbedMetadata,
                     f.cbEmbedChapters, f.cbSponsorBlock, f.eExtraArgs, f.seAtOnce, f.btnApply});
    EXPECT_EQ(TabChain(f, int(expected.size()) - 1), expected) << exe;
  }
}

TEST_F(OptionsForm, CentresOverTheMainWindowAndLinesUpTheCountControls) {
  if (const std::string why = WineOwnsTheFrames(); !why.empty()) GTEST_SKIP() << why;
  // The main window's outer bounds: 773 wide at left 100, 501 high at top 40.
  TMainStandIn main(100, 40, 773, 501);
  const QSize frame = main.Window.frameGeometry().size() - main.Window.size();
  main.Window.resize(QSize(773, 501) - frame);
  main.Window.move(100, 40);
  ASSERT_EQ(main.Window.frameGeometry(), QRect(100, 40, 773, 501));
  TOptionsForm f(&main.Window, Options);
  f.show();
  // The Downloads section makes the window larger than the design's 378 x 241.
  const QSize size = f.size();
  EXPECT_GE(size.width(), 378);
  EXPECT_GT(size.height(), 241);
  EXPECT_EQ(f.minimumSize(), f.maximumSize());  // not resizable
  // Centred by the outer bounds.
  const QRect own = f.frameGeometry();
  EXPECT_EQ(own.size(), size + frame);
  EXPECT_EQ(own.left(), 100 + 386 - HalfRoundedEven(size.width() + frame.width()));
  EXPECT_EQ(own.top(), 40 + 250 - HalfRoundedEven(size.height() + frame.height()));
  EXPECT_EQ(f.eLimitHist->x(), f.cbLimitHist->x() + f.cbLimitHist->width());
  EXPECT_EQ(f.lblTail->x(), f.eLimitHist->x() + f.eLimitHist->width() + 2);
}

}  // namespace
