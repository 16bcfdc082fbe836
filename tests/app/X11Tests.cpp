// The windows under a real X server and window manager, with keys sent as a user sends
// them (xdotool through the server's test extension). The test command runs these cases
// through tests/tools/run_x11.sh, which starts Xvfb and openbox; on any other platform
// they are skipped.
#include <QAbstractButton>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleHints>
#include <QThread>

#include "WindowTestSupport.h"
#include "app/AddressBox.h"
#include "app/CaretRest.h"
#include "dialogs/ListSelect.h"
#include "dialogs/PlaylistSelect.h"
#include "dialogs/formats.h"
#include "dialogs/options.h"
#include "util/DateTime.h"

#include <cmath>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;

// Runs xdotool and waits for it while the window goes on reading the server, as it does
// while a user types: a press is handled (and a menu it closes lets go of the keyboard)
// before the release comes.
void Xdo(const QStringList& args) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), args);
  ASSERT_TRUE(xdotool.waitForStarted());
  // A window the keys open runs a loop of its own, which may see xdotool end first.
  while (xdotool.state() != QProcess::NotRunning && !xdotool.waitForFinished(5))
    QApplication::processEvents();
  ASSERT_EQ(xdotool.exitCode(), 0) << args.join(' ').toStdString();
}
// Presses each key in turn as a hand does: held for a moment, then let go, so that a
// window the press closes is gone before the release comes.
void Keys(const QString& keys) {
  QStringList args;
  for (const QString& key : keys.split(' '))
    args << "keydown" << key << "sleep" << "0.12" << "keyup" << key << "sleep" << "0.06";
  Xdo(args);
}
void ClickAt(QPoint global, int button = 1) {
  // xdotool counts the screen's own pixels; Qt's are scaled (one screen at the origin).
  global = (QPointF(global) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
  Xdo({"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
       QString::number(button)});
}
// Double-clicks as a hand does: two clicks a moment apart.
void DoubleClickAt(QPoint global) {
  global = (QPointF(global) * QGuiApplication::primaryScreen()->devicePixelRatio()).toPoint();
  Xdo({"mousemove", QString::number(global.x()), QString::number(global.y()), "click",
       "--repeat", "2", "--delay", "90", "1"});
}
// Types text into the focused control, key by key.
void Type(const QString& text) {
  Xdo({"type", "--delay", "20", text});
}
// Lets the program read and act on what the server delivered.
void Settle(int ms = 300) {
  QTest::qWait(ms);
}

// With MORVA_LOOK_DIR set, a picture of the whole screen as `name`.png there, to look at
// what a case shows.
void ShootScreen(const char* name) {
  const char* dir = std::getenv("MORVA_LOOK_DIR");
  if (!dir) return;
  Settle();
  QProcess::execute(QStringLiteral("import"),
                    {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + ".png"});
}

// The Down presses that move a menu opened by a key, with its first entry selected, to
// `target`: one per entry that can be chosen above it.
QString DownsTo(QMenu* menu, QAction* target) {
  QStringList downs;
  for (QAction* action : menu->actions()) {
    if (action == target) break;
    if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
    downs << "Down";
  }
  return downs.join(' ');
}

class X11Window : public TWindowTest {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "needs an X server; the test command runs this under Xvfb and openbox";
  }
  // Opens the window (real message boxes unless `fakeBoxes`) and gives it the focus.
  // showFirst: shown before its controls are made, as the program does.
  TTestForm& OpenActive(THistory history, bool fakeBoxes = true, bool showFirst = false) {
    SeedStore(std::move(history));
    Form = std::make_unique<TTestForm>(fakeBoxes ? &Boxes : nullptr, &Picker, showFirst);
    if (showFirst)
      Form->CompleteShow();
    else
      Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    EXPECT_TRUE(WaitFor([&] { return Form->Started(); }, 5000));
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Settle();
    return *Form;
  }
  THistory Files(int n) {
    THistory history;
    for (int i = 0; i < n; ++i) {
      const std::string name = "f" + std::to_string(i) + ".mp4";
      WriteFile(HomeFolder() + name, "x");
      history.push_back(MakeRecord("https://example.org/" + std::to_string(i), HomeFolder(), name));
    }
    return history;
  }
  // Clicks a row with the pointer, which selects it and focuses the list.
  void PointAtRow(int row) {
    QTreeView* view = Form->lvHistory;
    const QRect r = view->visualRect(Form->HistoryModel->index(row, hcTitle));
    ClickAt(view->viewport()->mapToGlobal(r.center()));
    Settle();
    ASSERT_EQ(Form->SelectedRow(), row);
    ASSERT_TRUE(view->hasFocus());
  }
};

TEST_F(X11Window, EscapeThatClosesATextBoxMenuLeavesOptionsOpen) {
  TTestForm& form = OpenActive({});
  bool checked = false;
  OnModal<TOptionsForm>([&](TOptionsForm& options) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    Settle();
    const QPoint box = options.eOutputFormat->mapToGlobal(options.eOutputFormat->rect().center());
    ClickAt(box);
    Keys("End space k e p t");
    Settle();
    ClickAt(box, 3);  // the text box's own context menu
    ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
    Keys("Escape");
    Settle(600);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(options.isVisible());
    EXPECT_TRUE(options.eOutputFormat->text().endsWith(" kept"));
    checked = true;
    Keys("Escape");  // a whole Escape in the window is still a Cancel
  });
  form.aOptions->trigger();
  EXPECT_TRUE(checked);
  EXPECT_EQ(Core().Settings().OutputFormat, "%(title).90s-%(id)s.%(ext)s");
}

TEST_F(X11Window, EnterThatChoseAMenuEntryOrAnsweredABoxOpensNothing) {
  TTestForm& form = OpenActive(Files(3), false);
  PointAtRow(0);
  // The menu from the keyboard opens with its first entry selected; "Copy address" is
  // reached with Down and chosen with Enter.
  Keys("Menu");
  ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
  EXPECT_EQ(form.pmHistory->activeAction(), form.pmHistory->actions().front());
  Keys(DownsTo(form.pmHistory, form.aCopyAddress) + " Return");
  Settle(600);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.org/0");
  EXPECT_TRUE(form.Opened.empty());

  // "Confirm delete" answered with Enter (its default answer is No).
  OnModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    Settle();
    Keys("Return");
  });
  form.aDeleteDisk->trigger();
  Settle(600);
  EXPECT_TRUE(fs::exists(HomeFolder() + "f0.mp4"));
  EXPECT_TRUE(form.Opened.empty());

  // "1 removed." closed with Enter.
  fs::remove(HomeFolder() + "f2.mp4");
  OnModal<QMessageBox>([](QMessageBox& box) {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    Settle();
    Keys("Return");
  });
  form.aRemoveMissing->trigger();
  Settle(600);
  EXPECT_EQ(Rows(), 2);
  EXPECT_TRUE(form.Opened.empty());

  // Enter of its own in the list opens the selected file.
  PointAtRow(1);
  Keys("Return");
  ASSERT_TRUE(WaitFor([&] { return !form.Opened.empty(); }, 10000));
  EXPECT_EQ(form.Opened, std::vector<std::string>{HomeFolder() + "f1.mp4"});
}

TEST_F(X11Window, HeldDeleteRemovesOneRecordAlsoOnABusyMachine) {
  TTestForm& form = OpenActive(Files(30));
  int presses = 0;
  struct TCounter : QObject {
    int* Count;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete)
        ++*Count;
      return false;
    }
  } counter;
  counter.Count = &presses;
  form.lvHistory->installEventFilter(&counter);
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy" : "idle");
    presses = 0;
    PointAtRow(0);
    const int before = Rows();
    QProcess hold;
    hold.start(QStringLiteral("sh"),
               {"-c", "xdotool keydown Delete; sleep 1.5; xdotool keyup Delete"});
    QElapsedTimer clock;
    clock.start();
    while (hold.state() != QProcess::NotRunning || clock.elapsed() < 300) {
      // Busy: the window gets to its events only now and then, as under load.
      if (busy) QThread::msleep(120);
      QApplication::processEvents();
      if (clock.elapsed() > 10000) break;
      hold.waitForFinished(10);
    }
    Settle(500);
    EXPECT_GT(presses, 3);  // the server did repeat the held key
    EXPECT_EQ(Rows(), before - 1);
  }
  form.lvHistory->removeEventFilter(&counter);
}

TEST_F(X11Window, EnterPressesTheFocusedButton) {
  TTestForm& form = OpenActive({});
  Core().Settings().Executable = "/nonexistent/tool";
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
  Keys("ctrl+a h t t p s colon slash slash e period o r g Return");
  // Enter in the address box presses Download.
  ASSERT_TRUE(WaitFor([&] { return Core().History().size() == 1; }, 10000));
  EXPECT_EQ(Core().History()[0]->Address, "https://e.org");
  ASSERT_TRUE(WaitForJobEnd());
  Keys("ctrl+a h t t p s colon slash slash f period o r g Tab");
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), form.btnDownload);
  Keys("Return");
  ASSERT_TRUE(WaitFor([&] { return Core().History().size() == 2; }, 10000));
  EXPECT_EQ(Core().History()[0]->Address, "https://f.org");
  ASSERT_TRUE(WaitForJobEnd());

  // Options: Enter on the focused Apply applies.
  OnModal<TOptionsForm>([&](TOptionsForm& options) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&options));
    options.eLimitHist->setText("17");
    options.btnApply->setFocus();
    Settle();
    Keys("Return");
  });
  form.aOptions->trigger();
  EXPECT_EQ(Core().Settings().LimitHistoryCount, 17);

  // Folders: Tab to Add, Enter; Tab to OK, Enter.
  Picker.Folders = {"/srv/clips"};
  OnModal<TListSelectForm>([&](TListSelectForm& folders) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&folders));
    Settle();
    Keys("Tab Return");
    Settle();
    EXPECT_EQ(folders.Locations, std::vector<std::string>{"/srv/clips/"});
    // Back from the picker the list has the focus: Add, Delete, Cancel, OK.
    EXPECT_EQ(QApplication::focusWidget(), folders.lvMain);
    Keys("Tab Tab Tab Tab");
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), folders.btnOk);
    Keys("Return");
  });
  form.aFolderList->trigger();
  EXPECT_EQ(Core().Folders(), std::vector<std::string>{"/srv/clips/"});
}

// Escape closes Folders as Cancel and Formats as Back, with the keys a user sends; the
// empty boxes say what goes in them.
TEST_F(X11Window, EscapeClosesFoldersAndFormatsAndEmptyBoxesSayWhatTheyTake) {
  TTestForm& form = OpenActive({});
  EXPECT_EQ(form.eAddress->placeholderText(), "Paste a video address");
  EXPECT_EQ(form.eFilter->placeholderText(), "Filter");
  form.eAddress->clear();
  ShootScreen("placeholders");

  Picker.Folders = {"/srv/clips"};
  bool folders = false;
  OnModal<TListSelectForm>([&](TListSelectForm& window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Settle();
    Keys("Tab Return");  // Add
    Settle();
    EXPECT_EQ(window.Locations, std::vector<std::string>{"/srv/clips/"});
    Keys("Escape");
    folders = true;
  });
  form.aFolderList->trigger();
  EXPECT_TRUE(folders);
  EXPECT_TRUE(Core().Folders().empty());  // a Cancel: the added folder is dropped

  form.RealFormatsWindow = true;
  bool formats = false;
  OnModal<TFormatsForm>([&](TFormatsForm& window) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Settle();
    Keys("Escape");
    formats = true;
  });
  form.ShowFormats({"18 mp4 640x360"});
  EXPECT_TRUE(formats);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// What the user picks is what the tool is given: a row of the formats window picked with
// Enter or a double click goes into the format box, Download of a known address uses it
// and the record keeps it, and a playlist's entries reached after the user changed the
// format and the folder keep what their job was started with.
TEST_F(X11Window, TheFormatAndFolderTheUserChoseAreTheOnesUsed) {
  const std::string known = "https://example.org/known";
  THistory history;
  history.push_back(MakeRecord(known, HomeFolder(), "", dlsFailed));  // format "best"
  TTestForm& form = OpenActive(std::move(history));
  const std::string chosen = HomeFolder() + "chosen/";
  Core().Folders() = {chosen};
  Core().FillFolderCombo();
  StandIn::TStandInRun run(
      "line [info] Available formats for abc:\n"
      "line ID  EXT RESOLUTION\n"
      "line ---------------------\n"
      "line 137 mp4 1920x1080\n"
      "line 140 m4a audio only\n");
  Core().Settings().Executable = MORVA_STANDIN;
  form.RealFormatsWindow = true;
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
  Keys("ctrl+a");
  Type(QString::fromStdString(known));

  // Enter on the second row.
  OnModal<TFormatsForm>([&](TFormatsForm& w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Settle();
    Keys("Down Down Return");
  });
  form.aDownloadFormats->trigger();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(form.cbFormat->currentText(), "140");
  // A double click on the first.
  OnModal<TFormatsForm>([&](TFormatsForm& w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Settle();
    const QRect row = w.lvMain->visualItemRect(w.lvMain->topLevelItem(0));
    DoubleClickAt(w.lvMain->viewport()->mapToGlobal(row.center()));
  });
  form.aDownloadFormats->trigger();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(form.cbFormat->currentText(), "137");

  // Download of the known address: the box's format, not the record's.
  WriteFile(run.Temp().File("script.txt"), "line [download] 100% of 1.00MiB\n");
  ClickAt(form.btnDownload->mapToGlobal(form.btnDownload->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return Core().History()[0]->State == dlsDownloaded; }, 10000));
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(run.Args().front(), "-f 137");
  ASSERT_EQ(Core().History().size(), 1u);
  EXPECT_EQ(Core().History()[0]->Format, "137");
  EXPECT_EQ(Core().History()[0]->State, dlsDownloaded);

  // A playlist into the chosen folder; the tool waits at its second video until the user
  // has changed the entry row for a next job.
  const std::string gate = run.Temp().File("gate");
  WriteFile(run.Temp().File("script.txt"),
            "line [download] Downloading playlist: Songs\n"
            "line [youtube] v1: Downloading webpage\n"
            "line [download] 100% of 1.00MiB\n"
            "await " + gate + "\n"
            "line [youtube] v2: Downloading webpage\n"
            "line [download] 100% of 1.00MiB\n");
  form.cbFolder->setCurrentIndex(1);
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
  Keys("ctrl+a");
  Type("https://example.org/list");
  Keys("Return");
  ASSERT_TRUE(WaitFor([&] { return Core().History()[0]->ID == "v1"; }, 10000));
  QLineEdit* formatEdit = form.cbFormat->lineEdit();
  ClickAt(formatEdit->mapToGlobal(formatEdit->rect().center()));
  Keys("ctrl+a");
  Type("worst");
  ClickAt(form.cbFolder->mapToGlobal(form.cbFolder->rect().center()));
  Settle();
  Keys("Up Return");
  Settle();
  ASSERT_EQ(form.cbFolder->currentIndex(), 0);
  ASSERT_EQ(form.cbFormat->currentText(), "worst");
  WriteFile(gate, "");
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_EQ(Core().History().size(), 3u);
  EXPECT_EQ(Core().History()[0]->ID, "v2");
  for (int i = 0; i < 2; ++i) {
    const TDLInfo& entry = *Core().History()[std::size_t(i)];
    SCOPED_TRACE(entry.ID);
    EXPECT_EQ(entry.Format, "137");
    EXPECT_EQ(entry.Folder, chosen);
    EXPECT_EQ(entry.State, dlsDownloaded);
  }
  // Re-queue of the second video puts back what it was downloaded with.
  PointAtRow(0);
  form.aRequeue->trigger();
  EXPECT_EQ(form.cbFormat->currentText(), "137");
  EXPECT_EQ(form.cbFolder->currentIndex(), 1);
  ShootScreen("chosen-format-and-folder");
}

// A capped history says how much of it is shown; folders of one name show enough of
// their locations, and the whole location as their tooltip.
TEST_F(X11Window, TheCapSaysWhatItHidesAndAlikeFoldersAreToldApart) {
  TTestForm& form = OpenActive(Files(60));
  EXPECT_EQ(form.lblShown->text(), "50 of 60");
  EXPECT_TRUE(form.lblShown->isVisible());
  form.eFilter->setText("f1");  // a filter searches all: nothing is hidden by the cap
  EXPECT_EQ(form.lblShown->text(), "");
  form.eFilter->clear();
  EXPECT_EQ(form.lblShown->text(), "50 of 60");

  const std::string music = HomeFolder() + "Videos/Music/", other = HomeFolder() + "Audio/Music/";
  Core().Folders() = {music, other};
  Core().FillFolderCombo();
  ASSERT_EQ(form.cbFolder->count(), 3);
  EXPECT_EQ(form.cbFolder->itemText(1), "Videos/Music/");
  EXPECT_EQ(form.cbFolder->itemText(2), "Audio/Music/");
  EXPECT_EQ(form.cbFolder->itemData(2, Qt::ToolTipRole).toString(), QString::fromStdString(other));
  ClickAt(form.cbFolder->mapToGlobal(form.cbFolder->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return form.cbFolder->view()->isVisible(); }, 10000));
  Settle();
  QAbstractItemView* list = form.cbFolder->view();
  const QRect item = list->visualRect(form.cbFolder->model()->index(2, 0));
  const QPoint at = list->viewport()->mapToGlobal(item.center());
  Xdo({"mousemove", QString::number(at.x()), QString::number(at.y() + 1)});
  Xdo({"mousemove", QString::number(at.x() + 2), QString::number(at.y())});
  Settle(1500);
  ShootScreen("folder-tooltip");
  Keys("Escape");
  Settle();
}

// A file that cannot be opened says why in a message box, from a double click and from
// the menu's Open; Open folder opens the file's folder.
TEST_F(X11Window, AFailedOpenSaysWhyAndTheMenuOpensTheFolder) {
  TTestForm& form = OpenActive(Files(2));
  form.RealOpen = true;
  const std::string bin = HomeFolder() + "bin/", log = HomeFolder() + "opened.log";
  fs::create_directories(bin);
  WriteFile(bin + "xdg-open",
            "#!/bin/sh\necho \"$1\" >> '" + log + "'\ncase \"$1\" in */) exit 0;; esac\n"
            "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  fs::permissions(bin + "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  StandIn::TScopedEnv searchPath("PATH", bin + ":" + (path ? path : ""));
  StandIn::TScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const std::string file = HomeFolder() + "f1.mp4";
  const QString why = QString::fromStdString(
      file + " could not be opened: xdg-open: no method available for opening '" + file + "'");

  QTreeView* view = form.lvHistory;
  const QRect row = view->visualRect(form.HistoryModel->index(1, hcTitle));
  const QPoint at = view->viewport()->mapToGlobal(row.center());
  Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", "2",
       "1"});
  ASSERT_TRUE(WaitFor([&] { return Boxes.Messages.size() == 1; }, 10000));
  EXPECT_EQ(Boxes.Messages[0], why);

  PointAtRow(1);
  ClickAt(at, 3);
  ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
  EXPECT_EQ(form.pmHistory->actions().value(0), form.aOpen);
  EXPECT_EQ(form.pmHistory->actions().value(1), form.aOpenFolder);
  Settle();
  ClickAt(form.pmHistory->mapToGlobal(form.pmHistory->actionGeometry(form.aOpen).center()));
  ASSERT_TRUE(WaitFor([&] { return Boxes.Messages.size() == 2; }, 10000));
  EXPECT_EQ(Boxes.Messages[1], why);

  ClickAt(at, 3);
  ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
  Settle();
  ClickAt(form.pmHistory->mapToGlobal(form.pmHistory->actionGeometry(form.aOpenFolder).center()));
  ASSERT_TRUE(WaitFor([&] { return StandIn::ReadFile(log).find(HomeFolder() + "\n") != std::string::npos; },
                      10000));
  Settle();
  EXPECT_EQ(Boxes.Messages.size(), 2u);
  EXPECT_EQ(StandIn::ReadFile(log), file + "\n" + file + "\n" + HomeFolder() + "\n");
}

// Cancel and Cancel all say so in the label and take the bar away; closing while a
// download runs asks once, and Cancel in that question keeps it running.
TEST_F(X11Window, StoppingSaysSoAndClosingWhileADownloadRunsAsks) {
  TTestForm& form = OpenActive({}, false);
  StandIn::TStandInRun tool("pid\nline [download] Destination: " + StandIn::Escape(HomeFolder()) +
                            "clip.mp4\nout \\r[download]  40.0% of 10.00MiB ETA 00:30\nhang\n");
  Core().Settings().Executable = MORVA_STANDIN;
  auto typeAndEnter = [&](const char* keys) {
    ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
    Keys(QString::fromLatin1("ctrl+a ") + keys + " Return");
  };
  auto barGone = [&] { return form.pbDownload->isHidden() || form.pbDownload->value() == 0; };
  typeAndEnter("h t t p s colon slash slash a period o r g slash 1");
  ASSERT_TRUE(WaitFor([&] { return form.lblOutput->text().contains("40.0%"); }, 10000));
  EXPECT_TRUE(form.pbDownload->isVisible());
  ClickAt(form.btnCancel->mapToGlobal(form.btnCancel->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return form.lblOutput->text() == "Stopped"; }, 10000))
      << form.lblOutput->text().toStdString();
  EXPECT_TRUE(barGone());
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(form.lblOutput->text(), "Stopped");
  ShootScreen("stopped");

  // Two jobs, one waiting: ▼ → Cancel all.
  typeAndEnter("h t t p s colon slash slash a period o r g slash 2 space "
               "h t t p s colon slash slash a period o r g slash 3");
  ASSERT_TRUE(WaitFor([&] { return form.lblOutput->text().contains("40.0%"); }, 10000));
  ASSERT_EQ(Core().Queue().Size(), 1u);
  ClickAt(form.btnOptions->mapToGlobal(form.btnOptions->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 10000));
  Settle();
  ClickAt(form.pmOptions->mapToGlobal(form.pmOptions->actionGeometry(form.aCancelAll).center()));
  ASSERT_TRUE(WaitFor([&] { return form.lblOutput->text() == "All downloads stopped"; }, 10000))
      << form.lblOutput->text().toStdString();
  EXPECT_TRUE(barGone());
  ASSERT_TRUE(WaitForJobEnd());
  ShootScreen("all-stopped");

  // Closing while a download runs: the question, once per try; Cancel keeps it running.
  typeAndEnter("h t t p s colon slash slash a period o r g slash 4");
  ASSERT_TRUE(WaitFor([&] { return form.lblOutput->text().contains("40.0%"); }, 10000));
  std::vector<QString> asked;
  OnModal<QMessageBox>([&](QMessageBox& box) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    asked.push_back(box.text());
    EXPECT_NE(box.button(QMessageBox::Close), nullptr);
    EXPECT_NE(box.button(QMessageBox::Cancel), nullptr);
    Settle();  // framed and placed by the window manager
    ShootScreen("close-question");
    QAbstractButton* cancel = box.button(QMessageBox::Cancel);
    ClickAt(cancel->mapToGlobal(cancel->rect().center()));
  });
  Keys("alt+F4");
  ASSERT_TRUE(WaitFor([&] { return asked.size() == 1; }, 10000));
  Settle(600);
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(Core().Job().HasWorker());
  EXPECT_EQ(asked, std::vector<QString>{QString::fromUtf8(kCloseWhileRunning)});
  const std::vector<pid_t> pids = tool.Pids();
  ASSERT_FALSE(pids.empty());
  OnModal<QMessageBox>([&](QMessageBox& box) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
    Settle();
    asked.push_back(box.text());
    QAbstractButton* close = box.button(QMessageBox::Close);
    ClickAt(close->mapToGlobal(close->rect().center()));
  });
  Keys("alt+F4");
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pids.back()); }, 5000));  // no tool left
}

// An idle window closes without a question.
TEST_F(X11Window, ClosingAnIdleWindowAsksNothing) {
  TTestForm& form = OpenActive(Files(2), false);
  Keys("alt+F4");
  // A question would hold the window open.
  ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }, 10000));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A list of a thousand addresses pasted with the keys (and with the middle button from
// the selection) is held whole; Enter queues it in order and Escape drops it.
TEST_F(X11Window, APastedListOfAThousandAddressesIsQueuedWhole) {
  StandIn::TStandInRun run("hang\n");
  TTestForm& form = OpenActive({});
  Core().Settings().Executable = MORVA_STANDIN;
  const auto nth = [](int i) {
    return QStringLiteral("https://www.example.org/watch?v=%1").arg(i, 12, 10, QLatin1Char('0'));
  };
  QString list;
  for (int i = 0; i < 1000; ++i) list += nth(i) + QLatin1String("\r\n");
  ASSERT_EQ(list.size(), 46000);
  QGuiApplication::clipboard()->setText(list);
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
  Settle();
  Keys("ctrl+v");
  ASSERT_TRUE(WaitFor([&] { return AddressBox::HeldList(form.eAddress) != nullptr; }, 10000));
  EXPECT_EQ(AddressBox::HeldList(form.eAddress)->size(), 1000u);
  EXPECT_TRUE(form.eAddress->text().startsWith("1000 addresses to queue: " + nth(0)));
  EXPECT_TRUE(Boxes.Messages.empty());
  ShootScreen("pasted-list");
  Keys("Return");
  ASSERT_TRUE(WaitFor([&] { return Core().Job().HasWorker() && Core().Queue().Size() == 999; }));
  ASSERT_EQ(Core().History().size(), 1000u);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(Core().History()[std::size_t(i)]->Address, nth(999 - i).toStdString());
  Core().CancelAll();
  ASSERT_TRUE(WaitForJobEnd());
  Keys("Escape");
  EXPECT_EQ(AddressBox::HeldList(form.eAddress), nullptr);
  EXPECT_EQ(form.eAddress->text(), "");

  QGuiApplication::clipboard()->setText(list, QClipboard::Selection);
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()), 2);
  ASSERT_TRUE(WaitFor([&] { return AddressBox::HeldList(form.eAddress) != nullptr; }, 10000));
  EXPECT_EQ(AddressBox::HeldList(form.eAddress)->size(), 1000u);
  // The keypad's Delete drops it too, and undo brings no summary back as an address.
  Keys("KP_Delete");
  ASSERT_TRUE(WaitFor([&] { return AddressBox::HeldList(form.eAddress) == nullptr; }, 5000));
  Keys("ctrl+z");
  Settle();
  EXPECT_EQ(form.eAddress->text(), "");
}

// "Download playlist…" lists the entries, and the window picks them with the keyboard:
// Space unchecks the current row, the filter narrows the rows, Escape queues nothing,
// Enter queues the checked entries in playlist order.
TEST_F(X11Window, PlaylistWindowPicksEntriesWithTheKeyboard) {
  TTestForm& form = OpenActive({});
  const std::string json =
      R"({"_type": "playlist", "title": "Songs", "entries": [)"
      R"({"_type": "url", "url": "https://example.org/a", "title": "Alpha", "duration": 61}, )"
      R"({"_type": "url", "url": "https://example.org/b", "title": "Beta", "duration": 62}, )"
      R"({"_type": "url", "url": "https://example.org/c", "title": "Gamma", "duration": 63}]})";
  StandIn::TStandInRun run("line " + StandIn::Escape(json) + "\n");
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText("https://example.org/list");
  const auto checks = [](TPlaylistSelectForm& w) {
    std::string marks;
    for (int i = 0; i < w.Model->EntryCount(); ++i) marks += w.Model->Checked(i) ? 'x' : '-';
    return marks;
  };

  OnModal<TPlaylistSelectForm>([&](TPlaylistSelectForm& w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Settle();
    EXPECT_EQ(checks(w), "xxx");
    Keys("Down space");
    Settle();
    EXPECT_EQ(checks(w), "x-x");
    Keys("space");
    Settle();
    EXPECT_EQ(checks(w), "xxx");
    Keys("Escape");
  });
  form.aDownloadPlaylist->trigger();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(run.Args(), (std::vector<std::string>{"--flat-playlist", "-J", "--",
                                                  "https://example.org/list"}));
  ASSERT_EQ(Core().History().size(), 1u);  // the listing's own record, nothing queued

  OnModal<TPlaylistSelectForm>([&](TPlaylistSelectForm& w) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    Settle();
    Keys("Down space Tab");
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), w.eFilter);
    Type("mm");
    Settle();
    EXPECT_EQ(w.Model->rowCount(), 1);  // Gamma
    EXPECT_EQ(w.lblCount->text(), "2 of 3 checked, 1 shown");
    ShootScreen("playlist-window");
    // What the queued downloads print.
    WriteFile(run.Temp().File("script.txt"), "line [download] 100% of 1.00MiB\n");
    Keys("Return");
  });
  form.aDownloadPlaylist->trigger();
  ASSERT_TRUE(WaitFor([&] { return Core().History().size() == 3u && Core().Queue().Empty(); }));
  ASSERT_TRUE(WaitFor([&] { return Core().History()[0]->State == dlsDownloaded; }));
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Core().History()[0]->Address, "https://example.org/c");
  EXPECT_EQ(Core().History()[1]->Address, "https://example.org/a");
  EXPECT_EQ(Core().History()[1]->State, dlsDownloaded);
  EXPECT_LT(Core().History()[1]->Started, Core().History()[0]->Started);
  EXPECT_EQ(run.Args().back(), "https://example.org/c");
}

// The queue steered from the list with the keys and the menu, as a user does: Ctrl+Up and
// Ctrl+Down move a queued row and the highlight goes with it, Stop stops a queued row, a
// job's start leaves the list where the user scrolled it, and after Re-queue and Download
// the highlight is on the restarted record, so that Delete removes that one.
TEST_F(X11Window, TheQueueIsSteeredFromTheListAndTheHighlightHolds) {
  TTestForm& form = OpenActive(Files(30));
  StandIn::TStandInRun tool("pid\nline [download]  40.0% of 1.00MiB\nhang\n");
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText("https://a.example/1");
  form.btnDownloadClick();
  ASSERT_TRUE(WaitFor([&] { return form.pbDownload->value() == 410; }));
  form.eAddress->setText("https://a.example/2 https://a.example/3 https://a.example/4");
  form.btnDownloadClick();
  Settle();
  auto top = [&](int n) {
    QStringList shown;
    for (int row = 0; row < n; ++row) shown << Cell(row, hcTitle) + " " + Cell(row, hcStatus);
    return shown;
  };
  ASSERT_EQ(top(4), (QStringList{"https://a.example/4 Queued 3", "https://a.example/3 Queued 2",
                                 "https://a.example/2 Queued 1", "https://a.example/1 Downloading"}));

  PointAtRow(2);
  Keys("ctrl+Up");
  Settle();
  EXPECT_EQ(top(3), (QStringList{"https://a.example/4 Queued 3", "https://a.example/2 Queued 2",
                                 "https://a.example/3 Queued 1"}));
  EXPECT_EQ(form.SelectedRow(), 1);
  Keys("ctrl+Up");
  Settle();
  EXPECT_EQ(Cell(0, hcTitle), "https://a.example/2");
  EXPECT_EQ(form.SelectedRow(), 0);
  Keys("ctrl+Down");
  Settle();
  EXPECT_EQ(top(3), (QStringList{"https://a.example/4 Queued 3", "https://a.example/2 Queued 2",
                                 "https://a.example/3 Queued 1"}));
  EXPECT_EQ(form.SelectedRow(), 1);
  ShootScreen("queue-moved");

  // The menu key's Stop on the selected queued row.
  Keys("Menu");
  ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
  EXPECT_TRUE(form.aStop->isEnabled());
  Keys(DownsTo(form.pmHistory, form.aStop) + " Return");
  Settle();
  EXPECT_EQ(top(3), (QStringList{"https://a.example/4 Queued 2", "https://a.example/2 Stopped",
                                 "https://a.example/3 Queued 1"}));

  // Scrolled away from the selected row, a job's end and the next one's start move
  // nothing.
  QScrollBar* bar = form.lvHistory->verticalScrollBar();
  PointAtRow(5);  // f1.mp4
  const QString selectedTitle = Cell(5, hcTitle);
  Xdo({"click", "--repeat", "8", "--delay", "60", "5"});  // the wheel, down to the end
  Settle();
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);
  auto inSight = [&](int row) {
    return form.lvHistory->viewport()->rect().intersects(
        form.lvHistory->visualRect(form.HistoryModel->index(row, hcTitle)));
  };
  ASSERT_FALSE(inSight(5));
  form.btnCancelClick();
  ASSERT_TRUE(WaitFor([&] { return Cell(2, hcStatus) == "Downloading"; }, 10000));
  Settle();
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(Cell(form.SelectedRow(), hcTitle), selectedTitle);
  EXPECT_FALSE(inSight(form.SelectedRow()));
  ShootScreen("queue-scrolled");

  // Re-queue from the menu key on an older row, then Download with the pointer.
  bar->setValue(0);
  Settle();
  PointAtRow(8);  // f4.mp4
  ASSERT_EQ(Cell(8, hcTitle), "f4.mp4");
  Keys("Menu");
  ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
  Keys(DownsTo(form.pmHistory, form.aRequeue) + " Return");
  Settle();
  ClickAt(form.btnDownload->mapToGlobal(form.btnDownload->rect().center()));
  ASSERT_TRUE(WaitFor([&] { return Cell(0, hcTitle) == "f4.mp4"; }, 10000));
  Settle();
  EXPECT_EQ(Cell(0, hcStatus), "Queued 2");
  EXPECT_EQ(form.SelectedRow(), 0);
  ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
  Keys("Tab Tab Tab Tab");  // Download, Cancel, the format box, the list
  Settle();
  ASSERT_TRUE(form.lvHistory->hasFocus());
  Keys("Delete");
  Settle();
  EXPECT_NE(Cell(0, hcTitle), "f4.mp4");
  QStringList titles = TitleColumn();
  EXPECT_FALSE(titles.contains("f4.mp4"));
  EXPECT_TRUE(titles.contains("f3.mp4"));
  EXPECT_TRUE(titles.contains("f5.mp4"));
  form.aCancelAll->trigger();
  ASSERT_TRUE(WaitForJobEnd());
}

// Tabbing into the history, at start, after a job and after a rebuild, lands on a row
// that is selected, so that the menu key's commands act on it.
TEST_F(X11Window, TabbingIntoTheHistoryLandsOnTheSelectedRow) {
  TTestForm& form = OpenActive(Files(3));
  Core().Settings().Executable = "/nonexistent/tool";
  auto tabIn = [&] {
    ClickAt(form.eAddress->mapToGlobal(form.eAddress->rect().center()));
    Keys("Tab Tab Tab");  // Download, the format box, the list
    Settle();
    ASSERT_TRUE(form.lvHistory->hasFocus());
    const QModelIndex current = form.lvHistory->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(form.SelectedRow(), current.row());
  };
  struct {
    const char* When;
    std::function<void()> Before;
  } moments[] = {
      {"at start", [] {}},
      {"after a job", [&] {
         form.eAddress->setText("https://example.org/new");
         form.btnDownloadClick();
         ASSERT_TRUE(WaitForJobEnd());
       }},
      {"after a rebuild", [&] {
         form.eFilter->setText("example");
         form.eFilter->clear();
       }},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.When);
    moment.Before();
    tabIn();
    // The menu key's Copy address copies the focused row's address.
    const int row = form.SelectedRow();
    ASSERT_GE(row, 0);
    TDLInfo* item = nullptr;
    ASSERT_TRUE(Core().GetSelectedItem(item));
    QGuiApplication::clipboard()->clear();
    Keys("Menu");
    ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
    Keys(DownsTo(form.pmHistory, form.aCopyAddress) + " Return");
    Settle(600);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), item->Address);
  }
}

// The program shows its window before the controls are made: keys typed and a click
// right after it appears reach them.
TEST_F(X11Window, AWindowShownFirstTakesKeysAndClicksAtOnce) {
  SeedStore(Files(3));
  Form = std::make_unique<TTestForm>(&Boxes, &Picker, true);
  Form->CompleteShow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Keys("a b c");
  ASSERT_TRUE(WaitFor([&] { return Form->eAddress->text() == QLatin1String("abc"); }, 5000))
      << Form->eAddress->text().toStdString();
  QTreeView* view = Form->lvHistory;
  ClickAt(view->viewport()->mapToGlobal(
      view->visualRect(Form->HistoryModel->index(1, hcTitle)).center()));
  ASSERT_TRUE(WaitFor([&] { return Form->SelectedRow() == 1; }, 5000));
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(X11Window, MenuKeyAndShiftF10OpenTheHistoryMenuAtTheRow) {
  TTestForm& form = OpenActive(Files(4));
  for (const char* key : {"Menu", "shift+F10"}) {
    SCOPED_TRACE(key);
    PointAtRow(2);
    Keys(key);
    ASSERT_TRUE(WaitFor([&] { return form.pmHistory->isVisible(); }, 10000));
    const QRect cell = form.lvHistory->visualRect(form.HistoryModel->index(2, hcTitle));
    const QPoint at =
        form.lvHistory->viewport()->mapToGlobal(QPoint(cell.left(), cell.center().y()));
    EXPECT_EQ(form.pmHistory->geometry().topLeft(), at);
    Keys("Escape");
    ASSERT_TRUE(WaitFor([&] { return !form.pmHistory->isVisible(); }, 10000));
  }
}

TEST_F(X11Window, FramesArePlacedNotTheirInsides) {
  // The program's window, shown before its controls are made, gets the same frame.
  QRect shownFirst;
  {
    TTestForm& form = OpenActive({}, true, true);
    ASSERT_TRUE(WaitFor([&] { return form.frameGeometry() != form.geometry(); }, 10000));
    shownFirst = form.frameGeometry();
    Form.reset();
  }
  TTestForm& form = OpenActive({});
  ASSERT_TRUE(WaitFor([&] { return form.frameGeometry() != form.geometry(); }, 10000));
  EXPECT_EQ(shownFirst, form.frameGeometry());
  const QRect screen = form.screen()->geometry();
  const QRect work = form.screen()->availableGeometry();
  const QRect frame = form.frameGeometry();
  if (work.contains(QRect(screen.topLeft() + QPoint(128, 128), frame.size()))) {
    EXPECT_EQ(frame.topLeft(), screen.topLeft() + QPoint(128, 128));
  } else {
    // A screen too small for the design at this scale: the whole frame stays in view.
    EXPECT_TRUE(work.contains(frame)) << frame.y() << " " << frame.height();
  }
  bool centred = false;
  OnModal<TOptionsForm>([&](TOptionsForm& options) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    ASSERT_TRUE(WaitFor([&] { return options.frameGeometry() != options.geometry(); }, 10000));
    Settle();
    const QRect main = form.frameGeometry(), own = options.frameGeometry();
    EXPECT_LE(std::abs(own.center().x() - main.center().x()), 1);
    EXPECT_LE(std::abs(own.center().y() - main.center().y()), 1);
    centred = true;
    options.close();
  });
  form.aOptions->trigger();
  EXPECT_TRUE(centred);
}

// Whether the caret is drawn now: a dark upright mark in the middle of the area the box
// repaints for its cursor.
bool CaretDrawn(QLineEdit* edit) {
  const QImage image = edit->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  const QRect at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  const int base = qGray(edit->palette().color(QPalette::Base).rgb());
  const int middle = int((at.left() + at.width() / 2) * ratio);
  const int top = int(at.top() * ratio), bottom = int(at.bottom() * ratio);
  for (int x = middle - 1; x <= middle + 1; ++x) {
    int dark = 0;
    for (int y = top; y <= bottom; ++y)
      if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < base - 100) ++dark;
    if (3 * dark >= 2 * (bottom - top + 1)) return true;
  }
  return false;
}
// What the caret does over a second and a bit: "blinks", "steady" (drawn throughout) or
// "hidden".
std::string CaretOver(QLineEdit* edit) {
  bool drawn = false, missing = false;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 1300) {
    (CaretDrawn(edit) ? drawn : missing) = true;
    QTest::qWait(40);
  }
  return drawn && missing ? "blinks" : drawn ? "steady" : "hidden";
}

// The caret blinks after input, rests drawn once the pause has passed without any, and
// blinks again after a key, a click or a change of focus, as a user gives them.
TEST_F(X11Window, CaretRestsAfterAPauseAndBlinksAgainOnInput) {
  const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
  ASSERT_GT(flashTime, 0);
  QWidget window;
  auto* first = new QLineEdit(&window);
  auto* second = new QLineEdit(&window);
  second->move(0, 40);
  window.resize(300, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  first->setFocus();
  // Long enough for a look at the blinking after each gesture, on a busy machine too.
  auto rest = std::make_unique<TCaretRest>(nullptr, 3000);
  EXPECT_EQ(CaretOver(first), "blinks");

  struct TGesture {
    const char* Name;
    std::function<void()> Give;
    QLineEdit* Focused;
  } gestures[] = {
      {"key", [] { Keys("x"); }, first},
      {"click in the focused box", [&] { ClickAt(first->mapToGlobal(first->rect().center())); },
       first},
      {"focus change", [&] { second->setFocus(Qt::OtherFocusReason); }, second},
  };
  for (const TGesture& g : gestures) {
    SCOPED_TRACE(g.Name);
    ASSERT_TRUE(WaitFor([&] { return rest->Resting(); }, 5000));
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
    EXPECT_EQ(CaretOver(qobject_cast<QLineEdit*>(QApplication::focusWidget())), "steady");
    g.Give();
    EXPECT_TRUE(WaitFor([&] { return !rest->Resting(); }, 2500));
    ASSERT_EQ(QApplication::focusWidget(), g.Focused);
    EXPECT_EQ(CaretOver(g.Focused), "blinks");
  }
  EXPECT_EQ(first->text(), "x");
  ASSERT_TRUE(WaitFor([&] { return rest->Resting(); }, 5000));
  rest.reset();
  EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), flashTime);
}

// The pictures in docs/, taken only when MORVA_SHOTS_DIR names a folder: each window
// with its frame, at an 11 pt font, at the scale the run was started with.
TEST_F(X11Window, Screenshots) {
  const char* dir = std::getenv("MORVA_SHOTS_DIR");
  if (!dir) GTEST_SKIP() << "set MORVA_SHOTS_DIR to take the pictures for docs/";
  const char* scale = std::getenv("QT_SCALE_FACTOR");
  const QString suffix = QStringLiteral("-11pt-%1.png")
                             .arg(scale ? int(std::lround(std::atof(scale) * 100)) : 100);
  const QFont saved = QApplication::font();
  QFont font = saved;
  font.setPointSize(11);
  QApplication::setFont(font);
  auto shoot = [&](QWidget& w, const char* name) {
    Settle(800);
    const QRect r = w.frameGeometry();
    const QPixmap shot = w.screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/" + name + suffix)) << name;
  };

  THistory history;
  const struct {
    const char* Name;
    TDLState State;
    int Month, Day;
  } rows[] = {
      {"Morning light over the harbour-a1B2c3D4e5F.mp4", dlsDownloaded, 9, 28},
      {"A walk through the old town (full tour)-Zx9Yw8Vu7Ts.webm", dlsDownloading, 9, 11},
      {"Lecture 12 - Fourier series-Qq1Ww2Ee3Rr.mp4", dlsStopped, 12, 5},
      {"", dlsFailed, 2, 29},
  };
  for (const auto& r : rows) {
    auto item = MakeRecord(std::string("https://example.org/watch?v=") + std::to_string(r.Day),
                           "/home/ann/Videos/", r.Name, r.State,
                           EncodeOleDate({2024, r.Month, r.Day, 21, 47, 0, 0}));
    history.push_back(std::move(item));
  }
  TTestForm& form = OpenActive(std::move(history));
  {
    // A record stored as Downloading is read as Stopped: the running one runs here.
    StandIn::TStandInRun run(
        "line [download] Destination: /home/ann/Videos/A walk through the old town (full "
        "tour)-Zx9Yw8Vu7Ts.webm\n"
        "line [download]  42.0% of 18.20MiB at 2.10MiB/s ETA 00:05\nhang\n");
    Core().Settings().Executable = MORVA_STANDIN;
    form.eAddress->setText("https://example.org/watch?v=11");
    form.btnDownloadClick();
    ASSERT_TRUE(WaitFor([&] { return Core().RowProgress(0) == 42; }, 10000));
    form.eAddress->setText("https://example.org/watch?v=a1B2c3D4e5F");
    PointAtRow(1);
    shoot(form, "main-window");
    form.btnCancelClick();
    ASSERT_TRUE(WaitFor([&] { return !Core().Job().HasWorker(); }, 10000));
  }

  Core().Settings().Executable = "/usr/local/bin/yt-dlp";
  OnModal<TOptionsForm>([&](TOptionsForm& w) {
    shoot(w, "options");
    w.close();
  });
  form.aOptions->trigger();
  Core().Folders() = {"/home/ann/Videos/", "/media/ann/usb/Clips/",
                       "/srv/share/Music videos/Live recordings from the summer festival/"};
  OnModal<TListSelectForm>([&](TListSelectForm& w) {
    shoot(w, "folders");
    w.close();
  });
  form.aFolderList->trigger();
  form.RealFormatsWindow = true;
  OnModal<TFormatsForm>([&](TFormatsForm& w) {
    shoot(w, "formats");
    w.close();
  });
  OnModal<TPlaylistSelectForm>([&](TPlaylistSelectForm& w) {
    w.Model->Toggle(3);
    shoot(w, "playlist");
    w.close();
  });
  form.ShowPlaylist(
      "https://example.org/talks",
      R"({"_type": "playlist", "title": "Conference talks 2026", "entries": [)"
      R"({"_type": "url", "url": "https://example.org/t/1", "title": "Opening keynote", "duration": 1834},)"
      R"({"_type": "url", "url": "https://example.org/t/2", "title": "Building small tools that last", "duration": 2710},)"
      R"({"_type": "url", "url": "https://example.org/t/3", "title": "A tour of the video pipeline", "duration": 3725},)"
      R"({"_type": "url", "url": "https://example.org/t/4", "title": "Lightning talks"},)"
      R"({"_type": "url", "url": "https://example.org/t/5", "title": "Questions and answers", "duration": 1260},)"
      R"({"_type": "url", "url": "https://example.org/t/6", "title": "Closing remarks", "duration": 415}]})");
  form.ShowFormats({"240p     webm 240p       |       http  | unknown           unknown",
                    "360p     mp4  360p       |       http  | unknown           unknown",
                    "hls-800  mp4  640x360    |  800k m3u8  | avc1.4d401e  800k mp4a.40.2  0k",
                    "hls-2500 mp4  1280x720   | 2500k m3u8  | avc1.4d401f 2500k mp4a.40.2  0k"});
  QApplication::setFont(saved);
}

}  // namespace
