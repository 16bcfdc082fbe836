// The Options window's Downloads section and what it says of the chosen program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <QCryptographicHash>
#include <QProgressBar>
#include <QSysInfo>

#include "DialogTestSupport.h"
#include "FixtureServer.h"
#include "StandIn.h"
#include "dialogs/ToolUpdater.h"
#include "dialogs/options.h"
#include "engine/Options.h"
#include "engine/ToolRelease.h"

namespace {

class OptionsDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The defaults come first, as they would overwrite the executable set below.
    Options.SetDefaults();
    // No question to a real program unless a case asks for one.
    Options.Executable = "morva-no-such-downloader";
  }
  static void TypeInto(QLineEdit* edit, const QString& text) {
    // Typed keys go in at the cursor, so the old text has to be removed first.
    edit->clear();
    QTest::keyClicks(edit, text);
  }
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // On its box: a check box stretched by the layout takes clicks on its box and caption.
  static void Tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }
  TOptions Options;
};

// At the design font and at 14 pt, the new controls stand clear of each other and of the
// window's edge, and show their texts whole.
TEST_F(OptionsDownloads, TheSectionGrowsWithTheFontAndNothingOverlaps) {
  StandIn::TTempDir store;
  for (double points : {9.0, 14.0}) {
    SCOPED_TRACE(points);
    TScopedFont font(points);
    TOptionsForm f(nullptr, Options);
    // Given before show(), with the closing slash, so that the window looks for a kept copy in the
    // temporary folder.
    f.SetStoreFolder(store.Path() + "/");
    f.show();
    std::vector<QWidget*> top;
    // Direct children share one coordinate system, which makes their geometries comparable with
    // each other and with the form's rect.
    for (QWidget* w : f.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->isVisible()) top.push_back(w);
    for (std::size_t i = 0; i < top.size(); ++i) {
      EXPECT_TRUE(f.rect().contains(top[i]->geometry())) << top[i]->metaObject()->className();
      // Starting at i + 1 compares each pair once and no widget with itself.
      for (std::size_t j = i + 1; j < top.size(); ++j) {
        // The custom box stands inside the program group by design.
        const bool customInGroup = (top[i] == f.eCustomExe || top[j] == f.eCustomExe) &&
                                   (top[i] == f.rgExe || top[j] == f.rgExe);
        if (customInGroup) continue;
        EXPECT_FALSE(top[i]->geometry().intersects(top[j]->geometry()))
            << top[i]->metaObject()->className() << " " << top[j]->metaObject()->className();
      }
    }
    for (QWidget* w : f.gbDownloads->findChildren<QWidget*>()) {
      auto* label = qobject_cast<QLabel*>(w);
      // A word-wrapped label may spread its text over several lines, so a check of its text
      // against its width would not fit it.
      if (!w->isVisible() || (label && label->wordWrap())) continue;
      EXPECT_TEXT_FITS(w);
      EXPECT_TRUE(f.gbDownloads->rect().contains(w->geometry()));
    }
    for (QWidget* w : {static_cast<QWidget*>(f.btnGetLatest), static_cast<QWidget*>(f.cbDailyCheck),
                       static_cast<QWidget*>(f.rbKept)})
      EXPECT_TEXT_FITS(w);
  }
}

TEST_F(OptionsDownloads, StoredChoicesAreShownAndApplyWritesWhatTheControlsSay) {
  Options.CookiesBrowser = "firefox";
  Options.CookiesFile = "/home/u/old-cookies.txt";  // a browser, once chosen, wins
  Options.SpeedLimit = "500K";
  Options.EmbedSubtitles = Options.EmbedChapters = true;
  Options.ExtraArguments = "--no-mtime -o '%(id)s x.%(ext)s'";
  TOptionsForm f(nullptr, Options);
  f.show();
  EXPECT_EQ(f.cbCookies->currentText(), "From Firefox");
  // The file box is open to typing just when the list stands at its file entry, index 1; index 0
  // is "None".
  EXPECT_FALSE(f.eCookiesFile->isEnabled());
  EXPECT_EQ(f.eSpeedLimit->text(), "500K");
  EXPECT_TRUE(f.cbEmbedSubs->isChecked());
  EXPECT_FALSE(f.cbEmbedThumbnail->isChecked());
  EXPECT_FALSE(f.cbEmbedMetadata->isChecked());
  EXPECT_TRUE(f.cbEmbedChapters->isChecked());
  EXPECT_FALSE(f.cbSponsorBlock->isChecked());
  EXPECT_EQ(f.eExtraArgs->text(), "--no-mtime -o '%(id)s x.%(ext)s'");

  f.cbCookies->setCurrentIndex(1);
  EXPECT_TRUE(f.eCookiesFile->isEnabled());
  TypeInto(f.eCookiesFile, "/home/u/cookies.txt");
  // The blanks around the limit are dropped on Apply, which stores "4.2M".
  TypeInto(f.eSpeedLimit, " 4.2M ");
  // This click turns a stored choice off, while the next two turn choices on. Chapters are left
  // untouched and must stay as stored.
  Tick(f.cbEmbedSubs);
  Tick(f.cbEmbedMetadata);
  Tick(f.cbSponsorBlock);
  TypeInto(f.eExtraArgs, "-N 4");
  Click(f.btnApply);
  EXPECT_EQ(f.CloseResult, 1);
  EXPECT_EQ(Options.CookiesBrowser, "");
  EXPECT_EQ(Options.CookiesFile, "/home/u/cookies.txt");
  EXPECT_EQ(Options.SpeedLimit, "4.2M");
  EXPECT_FALSE(Options.EmbedSubtitles);
  EXPECT_TRUE(Options.EmbedMetadata);
  EXPECT_TRUE(Options.EmbedChapters);
  EXPECT_TRUE(Options.RemoveSponsors);
  EXPECT_EQ(Options.ExtraArguments, "-N 4");

  // "None" gives no cookies at all; Defaults clears every choice.
  TOptionsForm g(nullptr, Options);
  g.show();
  EXPECT_EQ(g.cbCookies->currentIndex(), 1);
  g.cbCookies->setCurrentIndex(0);
  Click(g.btnApply);
  EXPECT_EQ(Options.CookiesFile, "");
  TOptionsForm h(nullptr, Options);
  h.show();
  Click(h.btnDefaults);
  // Defaults has already written to the record here, without any click on Apply.
  EXPECT_EQ(Options.SpeedLimit, "");
  EXPECT_FALSE(Options.EmbedMetadata || Options.EmbedChapters || Options.RemoveSponsors);
  EXPECT_EQ(Options.ExtraArguments, "");
  EXPECT_FALSE(h.cbSponsorBlock->isChecked());
}

// Downloads at once: a stored value out of range shows as its nearest, typing goes no
// further than 1 to 8, Apply stores it and Cancel does not, Defaults gives 1.
TEST_F(OptionsDownloads, DownloadsAtOnceStaysWithinOneToEight) {
  Options.DownloadsAtOnce = 40;  // hand-edited
  {
    TOptionsForm f(nullptr, Options);
    f.show();
    // The clamping is for display: 40 shows as 8, but the record keeps 40 until Apply, as the
    // check after Cancel shows.
    EXPECT_EQ(f.seAtOnce->value(), 8);
    EXPECT_EQ(f.lblAtOnce->buddy(), f.seAtOnce);
    f.seAtOnce->setFocus();
    f.seAtOnce->selectAll();
    // Zero lies below the range, and the Down key tries to go under it from the other side; the
    // value must stay at 1 or more through both.
    QTest::keyClicks(f.seAtOnce, "0");
    QTest::keyClick(f.seAtOnce, Qt::Key_Down);
    EXPECT_GE(f.seAtOnce->value(), 1);
    f.seAtOnce->selectAll();
    // A valid change this time, so that Cancel has something to throw away.
    QTest::keyClicks(f.seAtOnce, "3");
    Click(f.btnCancel);
    EXPECT_EQ(Options.DownloadsAtOnce, 40);
  }
  TOptionsForm g(nullptr, Options);
  g.show();
  g.seAtOnce->setFocus();
  g.seAtOnce->selectAll();
  QTest::keyClicks(g.seAtOnce, "3");
  // The typed 3 goes up to 4 with the key, so the stored 4 proves that typing and stepping both
  // count.
  QTest::keyClick(g.seAtOnce, Qt::Key_Up);
  Click(g.btnApply);
  EXPECT_EQ(Options.DownloadsAtOnce, 4);
  TOptionsForm h(nullptr, Options);
  h.show();
  EXPECT_EQ(h.seAtOnce->value(), 4);
  Click(h.btnDefaults);
  EXPECT_EQ(Options.DownloadsAtOnce, 1);
  EXPECT_EQ(h.seAtOnce->value(), 1);
}

// Each row spoils one field and leaves the other empty, so the name of the message box tells which
// check refused. The extra arguments fail on a quote that never closes and on "--", after which a
// downloader would read the rest as addresses and not as options.
TEST_F(OptionsDownloads, ApplyRefusesWhatTheToolCouldNotTakeAndTheWindowStays) {
  struct {
    const char* Speed;
    const char* Extra;
    const char* Box;
  } cases[] = {
      {"5 MB", "", "BadSpeedLimit"},
      {"--exec=x", "", "BadSpeedLimit"},
      {"", "-o 'open", "BadExtraArguments"},
      {"", "-N 4 -- https://x.invalid/other", "BadExtraArguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Box);
    const TOptions before = Options;
    TOptionsForm f(nullptr, Options);
    f.show();
    TypeInto(f.eSpeedLimit, c.Speed);
    TypeInto(f.eExtraArgs, c.Extra);
    QString shown;
    // Queued before the click, because the message box runs its own event loop and the click does
    // not return until the box is closed. The lambda runs inside that loop, notes the box's name
    // and accepts it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shown = box->objectName();
      box->accept();
    });
    Click(f.btnApply);
    EXPECT_EQ(shown, c.Box);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.CloseResult, 2);
    // The whole record is compared, so a refused Apply may not have stored even the fields that
    // were in order.
    EXPECT_EQ(Options, before);
    f.close();
  }
}

// The window asks the chosen program about itself off the GUI thread.
TEST_F(OptionsDownloads, SaysWhatTheProgramIsAndWhichChoicesItCannotTake) {
  Options.CookiesBrowser = "chrome";
  Options.EmbedChapters = Options.RemoveSponsors = Options.EmbedSubtitles = true;
  Options.Executable = MORVA_STANDIN;
  {
    StandIn::TStandInRun standIn(
        "line [debug] youtube-dl version 2021.12.17\nline [debug] exe versions: none\n");
    TOptionsForm f(nullptr, Options);
    f.show();
    // Waiting this way keeps the event loop turning, which lets the answer reach the window. The
    // labels mean nothing before it, hence ASSERT.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ToolAnswered(); }, 10000));
    EXPECT_EQ(f.lblTool->text(),
              "youtube-dl 2021.12.17. ffmpeg not found: merging formats, audio and embedding "
              "need it.");
    // Embedded subtitles are switched on too but not listed, since youtube-dl can take them. The
    // names are joined by commas with "and" before the last.
    EXPECT_EQ(f.lblNotTaken->text(),
              "youtube-dl cannot take cookies from a browser, embedded chapters and SponsorBlock; "
              "Morva leaves them out.");
    // Choices change what is said at once.
    f.cbCookies->setCurrentIndex(0);
    Tick(f.cbEmbedChapters);
    // With the browser cookies and the chapters switched off, SponsorBlock is the one refused
    // choice left.
    EXPECT_EQ(f.lblNotTaken->text(), "youtube-dl cannot take SponsorBlock; Morva leaves them out.");
  }
  {
    StandIn::TStandInRun standIn(
        "line [debug] yt-dlp version stable@2023.03.04 [392389b7d]\n"
        "line [debug] exe versions: ffmpeg 5.1, ffprobe 5.1\n");
    TOptionsForm f(nullptr, Options);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ToolAnswered(); }, 10000));
    // The channel before the "@" and the bracketed hash are left out of the version. The remaining
    // 2023.03.04 is read as a date, which gives the remark on its age.
    EXPECT_EQ(f.lblTool->text(),
              "yt-dlp 2023.03.04. More than 60 days old: sites may refuse it. ffmpeg found.");
    EXPECT_EQ(f.lblNotTaken->text(), "");
    // Another program chosen is asked in its turn.
    f.SetExeItemIndex(0);
    // The earlier answer must stop counting once the choice changes; otherwise this wait would end
    // at once and the next check would see yt-dlp's facts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ToolAnswered(); }, 10000));
    EXPECT_EQ(f.ToolFacts().Kind, TToolKind::Unknown);
  }
  Options.Executable = "morva-no-such-downloader";
  TOptionsForm f(nullptr, Options);
  f.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ToolAnswered(); }, 10000));
  EXPECT_EQ(f.lblTool->text(), "morva-no-such-downloader was not found.");
}

TEST_F(OptionsDownloads, ClosingWhileTheProgramIsAskedEndsItAtOnce) {
  StandIn::TStandInRun standIn("pid\nsleep 30000\n");
  Options.Executable = MORVA_STANDIN;
  // Held by pointer so that the form's destruction can be started and timed at a chosen moment.
  auto f = std::make_unique<TOptionsForm>(nullptr, Options);
  f->show();
  // A reported id proves that the program is running; closing earlier could miss the case this
  // test is about.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !standIn.Pids().empty(); }, 10000));
  EXPECT_FALSE(f->ToolAnswered());
  QElapsedTimer clock;
  clock.start();
  f.reset();
  EXPECT_LT(clock.elapsed(), 5000);
  // A quick close is not enough: the process that was asked must be gone as well.
  EXPECT_TRUE(StandIn::AllGoneWithin(standIn.Pids(), std::chrono::seconds(5)));
}

#ifndef _WIN32
// The whole way in the window: get the copy, see its progress end, find it chosen.
TEST_F(OptionsDownloads, GetTheLatestInstallsTheCopyChoosesItAndKeepsItCurrent) {
  StandIn::TTempDir release, store;
  // The name depends on the system and processor, so the test publishes the file that the updater
  // will ask for on this machine.
  const std::string asset = ToolRelease::AssetFor(
      QSysInfo::kernelType().toStdString(), QSysInfo::currentCpuArchitecture().toStdString(), true);
  // A small script stands in for the download. Its one line is the version answer the window later
  // shows.
  const std::string program = "#!/bin/sh\necho '[debug] yt-dlp version 2026.12.30'\n";
  // Writes the same program each time, but the checksum of the listed text. Passing the program
  // itself gives a matching release; passing other text gives one that fails its check.
  const auto publish = [&](const std::string& listed) {
    StandIn::WriteFile(release.File(asset), program);
    StandIn::WriteFile(
        release.File("SHA2-256SUMS"),
        QCryptographicHash::hash(QByteArray::fromStdString(listed), QCryptographicHash::Sha256)
                .toHex()
                .toStdString() +
            "  " + asset + "\n");
  };
  publish(program);
  TFixtureServer server(release.Path());
  // Set before the form exists, so that its updater turns to the local server.
  StandIn::TScopedEnv env(ToolRelease::kTestServerVariable, server.Url(""));

  TOptionsForm f(nullptr, Options);
  f.SetStoreFolder(store.Path() + "/");
  f.show();
  // Nothing is in the store yet, so the kept copy cannot be chosen.
  EXPECT_FALSE(f.rbKept->isEnabled());
  EXPECT_FALSE(f.cbDailyCheck->isChecked());  // off until asked for
  Click(f.btnGetLatest);
  EXPECT_TRUE(f.pbUpdate->isVisible());
  EXPECT_TRUE(f.btnStopUpdate->isVisible());
  // The result label stays hidden during the update, so its appearance marks the end, whether good
  // or bad.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.lblUpdate->isVisible(); }, 30000));
  EXPECT_EQ(f.lblUpdate->text(), "The latest yt-dlp is installed.");
  EXPECT_FALSE(f.pbUpdate->isVisible());
  EXPECT_TRUE(f.rbKept->isChecked());
  EXPECT_TRUE(f.cbDailyCheck->isChecked());
  // Choosing the new copy makes the window ask it for its version, and the caption gets its number
  // from that answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ToolAnswered(); }, 10000));
  EXPECT_EQ(f.rbKept->text(), "yt-dlp kept by Morva (2026.12.30)");
  // The caption grew after the layout was made: it is shown whole, inside its group.
  EXPECT_GE(f.rbKept->width(), f.rbKept->sizeHint().width());
  EXPECT_LE(f.rbKept->geometry().right(), f.rgExe->width());
  // The first 18 characters are "yt-dlp 2026.12.30." with its full stop. What follows depends on
  // the machine, such as whether ffmpeg is there.
  EXPECT_EQ(f.lblTool->text().left(18), "yt-dlp 2026.12.30.");

  // A release that fails its check says why and leaves the copy that works.
  publish("something else");
  Click(f.btnGetLatest);
  // The label is still showing the first result before this click, so the click has to hide it for
  // this wait to reach the second.
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.lblUpdate->isVisible(); }, 30000));
  EXPECT_TRUE(f.lblUpdate->text().contains("does not match the release's checksum"));
  // The reason is read whole: every line of it, above the row that follows.
  EXPECT_GE(f.lblUpdate->height(), f.lblUpdate->heightForWidth(f.lblUpdate->width()));
  EXPECT_LE(f.lblUpdate->geometry().bottom(), f.cbDailyCheck->geometry().top());
  EXPECT_EQ(StandIn::ReadFile(f.Updater()->KeptPath()), program);

  Click(f.btnApply);
  EXPECT_EQ(Options.Executable, f.Updater()->KeptPath());
  EXPECT_TRUE(Options.DailyToolCheck);
  // Opened again, the copy is the chosen item.
  TOptionsForm g(nullptr, Options);
  // The stored executable is a path inside this folder, so the new form needs the same folder to
  // know it as the kept copy and not as a custom program.
  g.SetStoreFolder(store.Path() + "/");
  g.show();
  EXPECT_TRUE(g.rbKept->isChecked());
}
#endif

}  // namespace
