// Jobs started from the window with the scripted stand-in tool: the label, the bar, the
// row and the Cancel button that follow, the missing-tool message, and closing mid-job.
#include <sys/stat.h>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

#include "WindowTestSupport.h"
#include "app/HistoryModel.h"
#include "dialogs/formats.h"
#include "platform/Platform.h"

namespace {

using JobWindow = TWindowTest;

const char* kAddress = "https://example.org/watch?v=abc";

// A history of `count` records, newest first: "clip COUNT.mp4" on top.
THistory NumberedHistory(int count, const std::string& folder) {
  THistory history;
  history.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i)
    history.push_back(MakeRecord("https://example.org/watch?v=" + std::to_string(count - i),
                                 folder, "clip " + std::to_string(count - i) + ".mp4"));
  return history;
}

// Starts a media job for `address` the way a user does.
void ClickDownload(TTestForm& form, const QString& address) {
  form.eAddress->clear();
  QTest::keyClicks(form.eAddress, address);
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
}

TEST_F(JobWindow, DownloadShowsItsProgressAndEndsDownloaded) {
  const std::string file = HomeFolder() + "clip.mp4";
  StandIn::TStandInRun run("line [download] Destination: " + StandIn::Escape(file) +
                           "\n"
                           "line [download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01\n"
                           "sleep 1500\n"
                           "line [download] 100% of 1.00MiB\n"
                           "exit 0\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  EXPECT_TRUE(form.btnCancel->isVisible());  // at once, with the worker

  // Half way: the bar, the label with the file and the last line, the row, and Cancel.
  ASSERT_TRUE(WaitFor([&] { return form.pbDownload->value() == 512; }));
  EXPECT_FALSE(form.pbDownload->isHidden());
  EXPECT_EQ(form.lblOutput->text(),
            "clip.mp4\n[download]  50.0% of 1.00MiB at 1.00MiB/s ETA 00:01");
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, hcTitle), "clip.mp4");
  EXPECT_EQ(Cell(0, hcStatus), "Downloading");
  EXPECT_EQ(Cell(0, hcFolder), NativeQ("home/"));
  EXPECT_TRUE(WaitFor([&] { return form.btnCancel->isVisible(); }, 1000));

  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(100);
  EXPECT_TRUE(form.btnCancel->isHidden());
  EXPECT_EQ(form.pbDownload->value(), 1024);
  EXPECT_EQ(form.lblOutput->text(), "clip.mp4\n[download] 100% of 1.00MiB");
  EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
  EXPECT_TRUE(Boxes.Messages.empty());

  const std::vector<std::string> args = run.Args();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back(), kAddress);
  EXPECT_EQ(args.front(), "-f best");
  THistory stored = StoredHistory();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->Address, kAddress);
  EXPECT_EQ(stored[0]->State, dlsDownloaded);
  EXPECT_EQ(stored[0]->Folder, HomeFolder());
  EXPECT_EQ(stored[0]->Filename, "clip.mp4");
}

// A page title that carries a right-to-left override, a C1 control, a line separator and
// an isolate: no name takes them, and the label and the cells show them written out.
// Records paint rectangles of one widget.
class TPaintRecorder : public QObject {
 public:
  explicit TPaintRecorder(QWidget* watched) { watched->installEventFilter(this); }
  std::vector<QRect> Rects;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) Rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return QObject::eventFilter(watched, event);
  }
};

// Where the bar's fill ends along the middle of a cell's picture: the last column, from
// the left, whose pixel is close to the highlight colour the fill is drawn in.
int FillEnd(const QImage& cell, const QColor& fill) {
  int end = -1;
  const int y = cell.height() / 2;
  for (int x = 0; x < cell.width(); ++x) {
    const QColor c = cell.pixelColor(x, y);
    if (std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
            std::abs(c.blue() - fill.blue()) < 90)
      end = x;
  }
  return end;
}

// The running row's Status cell is a bar with its per cent, a screen reader is told
// "Downloading 42 %", and a progress line draws that one cell again: no reset of the
// list, nothing else of it painted, whatever the history's size.
TEST_F(JobWindow, TheRunningRowShowsItsProgressAndOnlyItsCellIsDrawnAgain) {
  const std::string file = HomeFolder() + "clip.mp4";
  StandIn::TStandInRun run("line [download] Destination: " + StandIn::Escape(file) + "\n"
                           "line [download]  20.0% of 1.00MiB\nsleep 600\n"
                           "line [download]  42.7% of 1.00MiB\nsleep 1500\n"
                           "line [download] 100% of 1.00MiB\nexit 0\n");
  TOptions options = DefaultOptions();
  options.Executable = MORVA_STANDIN;
  SeedStore(NumberedHistory(200, HomeFolder()), {}, options);
  TTestForm& form = Open();
  ClickDownload(form, kAddress);
  THistoryModel* model = form.HistoryModel;
  const QModelIndex status = model->index(0, hcStatus);
  ASSERT_TRUE(WaitFor([&] { return status.data(THistoryModel::ProgressRole).toInt() == 20; }));
  // The top bar's first show moved the list: that repaint is over before the next line.
  QTest::qWait(200);

  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  TPaintRecorder painted(form.lvHistory->viewport());
  ASSERT_TRUE(WaitFor([&] { return status.data(THistoryModel::ProgressRole).toInt() == 42; }));
  QApplication::processEvents();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toModelIndex(), status);
  EXPECT_EQ(changes[0][1].toModelIndex(), status);
  const QRect cell = form.lvHistory->visualRect(status);
  ASSERT_FALSE(painted.Rects.empty());
  for (const QRect& r : painted.Rects) EXPECT_TRUE(cell.contains(r)) << r.x() << "," << r.y();

  // What is shown and told: the state's name stays the cell's text.
  EXPECT_EQ(Cell(0, hcStatus), "Downloading");
  EXPECT_EQ(status.data(Qt::AccessibleTextRole).toString(), "Downloading 42 %");
  for (int row = 1; row < 5; ++row) {
    EXPECT_FALSE(model->index(row, hcStatus).data(THistoryModel::ProgressRole).isValid());
    EXPECT_FALSE(model->index(row, hcStatus).data(Qt::AccessibleTextRole).isValid());
  }
  // Windows' native style draws the fill and the selection from its theme, not from the
  // palette, and Wine's stand-in theme draws them its own way: the pictures are checked
  // where the style paints with the palette.
  if (form.lvHistory->style()->name().compare("windowsvista", Qt::CaseInsensitive) != 0) {
    // The fill reaches 42 % of the cell's width, give or take the margins and the frame.
    const QImage picture = form.lvHistory->viewport()->grab(cell).toImage();
    const int end = FillEnd(picture, form.lvHistory->palette().color(QPalette::Highlight));
    EXPECT_NEAR(end, cell.width() * 0.43, 6) << "of " << cell.width();
    // A selected row keeps the bar over its selection: the groove beyond the fill is not
    // the highlight, the cell's edge is.
    form.SelectRow(0);
    QApplication::processEvents();
    const QImage selected = form.lvHistory->viewport()->grab(cell).toImage();
    const QColor highlight = form.lvHistory->palette().color(QPalette::Highlight);
    const int middle = selected.height() / 2;
    EXPECT_EQ(selected.pixelColor(0, middle), highlight);
    EXPECT_EQ(selected.pixelColor(selected.width() * 3 / 4, middle),
              picture.pixelColor(picture.width() * 3 / 4, middle));
    EXPECT_NE(selected.pixelColor(selected.width() * 3 / 4, middle), highlight);
  }

  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
  EXPECT_FALSE(status.data(THistoryModel::ProgressRole).isValid());
}

TEST_F(JobWindow, CharactersThatHideOrTurnTheTextAreShownWrittenOut) {
  const std::string rlo = "\xE2\x80\xAE", csi = "\xC2\x9B", lsep = "\xE2\x80\xA8",
                    fsi = "\xE2\x81\xA8";
  THistory history;
  history.push_back(MakeRecord("https://example.org/" + rlo + "4pm.exe", HomeFolder(), ""));
  SeedStore(std::move(history));
  StandIn::TStandInRun run("line [download] Destination: " + StandIn::Escape(HomeFolder()) +
                           "clip.mp4\n"
                           "line [download] Destination: " + StandIn::Escape(HomeFolder()) +
                           "report" + rlo +
                           "4pm.exe\n"
                           "line [download] 100% of 1MiB " + csi + "2J " + lsep + " " + fsi +
                           "x\n"
                           "exit 0\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(100);
  EXPECT_EQ(form.lblOutput->text(),
            "clip.mp4\n[download] 100% of 1MiB <U+009B>2J <U+2028> <U+2068>x");
  EXPECT_EQ(Cell(0, hcTitle), "clip.mp4");
  EXPECT_EQ(Cell(1, hcTitle), "https://example.org/<U+202E>4pm.exe");
  for (const char16_t hidden : {u'\u009B', u'\u2028', u'\u202E', u'\u2068'})
    EXPECT_FALSE(form.lblOutput->text().contains(QChar(hidden)));
  EXPECT_EQ(StoredHistory()[0]->Filename, "clip.mp4");
}

TEST_F(JobWindow, CancelStopsTheToolAndTheQueuedJobRunsAfterIt) {
  StandIn::TStandInRun run(
      "pid\n"
      "line [download]  40.0% of 1.00MiB\n"
      "hang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(
      WaitFor([&] { return form.pbDownload->value() == 410 && form.btnCancel->isVisible(); }));

  // Download while the job runs queues the new address.
  ClickDownload(form, "https://example.org/other");
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Cell(0, hcTitle), "https://example.org/other");
  EXPECT_EQ(Cell(0, hcStatus), "Queued 1");
  EXPECT_EQ(Cell(1, hcStatus), "Downloading");
  EXPECT_EQ(StoredHistory().at(0)->State, dlsQueued);

  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Cell(0, hcStatus) == "Downloading" && run.Pids().size() == 2; }));
  EXPECT_EQ(Cell(1, hcStatus), "Stopped");
  EXPECT_EQ(StoredHistory().at(1)->State, dlsStopped);
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(run.Pids()[0]); }, 5000));
  ASSERT_TRUE(WaitFor([&] { return form.btnCancel->isVisible(); }, 1000));

  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_TRUE(WaitFor([&] { return form.btnCancel->isHidden(); }, 1000));
  EXPECT_EQ(Cell(0, hcStatus), "Stopped");
  const std::vector<pid_t> pids = run.Pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pids[1]); }, 5000));
  EXPECT_TRUE(Boxes.Messages.empty());
}

// A tool that cannot be found is reported once after each job, with the configured name;
// a file that exists but cannot be run fails the job without that message.
TEST_F(JobWindow, MissingToolIsReportedOncePerJob) {
  TTestForm& form = Open();
  const std::string missing = Dir.File("no-such-tool");
  Core().Settings().Executable = missing;
  const QString message = QString::fromStdString(ExecutableNotFoundMessage(missing));

  // Cancel is gone by the time the report is up.
  std::vector<bool> cancelShown;
  Boxes.OnMessage = [&] { cancelShown.push_back(form.btnCancel->isVisible()); };
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(200);  // whatever else was posted has run
  Boxes.OnMessage = nullptr;
  EXPECT_EQ(cancelShown, std::vector<bool>{false});
  EXPECT_EQ(Boxes.Messages, std::vector<QString>{message});
  EXPECT_EQ(Cell(0, hcStatus), "Failed");
  EXPECT_EQ(Core().Job().LaunchError().Kind, TLaunchError::leNone);

  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(200);
  EXPECT_EQ(Boxes.Messages, (std::vector<QString>{message, message}));

  const std::string plain = Dir.File("not-a-program");
  WriteFile(plain, "just text\n");
  ::chmod(plain.c_str(), 0644);
  Core().Settings().Executable = plain;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(200);
  ASSERT_EQ(Boxes.Messages.size(), 3u);
  EXPECT_EQ(Boxes.Messages.back(),
            QString::fromStdString("The executable " + plain + " could not be started: " +
#ifdef _WIN32
                                   // ERROR_BAD_EXE_FORMAT, which names the file itself.
                                   Platform::SystemErrorText(193, plain)));
#else
                                   "Permission denied"));
#endif
  EXPECT_EQ(Cell(0, hcStatus), "Failed");
  EXPECT_EQ(Core().Job().LaunchError().Kind, TLaunchError::leNone);
}

// The window learns of a worker's end from the worker itself, with no timer looking for
// it: Cancel shows exactly while a worker exists, and a pasted list runs job after job.
TEST_F(JobWindow, WorkersEndsArePostedAndTheQueueGoesOnWithoutATimer) {
  StandIn::TStandInRun run(
      "pid\n"
      "line [download] Destination: clip.mp4\n"
      "out \\r[download]  50.0% of 1.00MiB\n"
      "sleep 150\n"
      "line [download] 100% of 1.00MiB\n"
      "exit 0\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  auto repeatingTimers = [&] {
    int n = 0;
    for (const QTimer* timer : form.findChildren<QTimer*>())
      if (timer->isActive() && !timer->isSingleShot()) ++n;
    return n;
  };
  ClickDownload(form, QStringLiteral("https://a.example/1 https://a.example/2 https://a.example/3"));
  EXPECT_TRUE(form.btnCancel->isVisible());
  int mismatches = 0, timers = 0;
  ASSERT_TRUE(WaitFor([&] {
    if (form.btnCancel->isVisible() != Core().Job().HasWorker()) ++mismatches;
    timers += repeatingTimers();
    return Core().Queue().Empty() && !Core().Job().HasWorker();
  }));
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(timers, 0);
  EXPECT_TRUE(form.btnCancel->isHidden());
  EXPECT_EQ(run.Pids().size(), 3u);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, hcStatus), "Downloaded") << row;
  EXPECT_TRUE(Boxes.Messages.empty());
}

// A worker's end that arrives after the window closed runs nothing, even once the window
// and its core are gone: no report of the failed start, and the queued job does not start.
TEST_F(JobWindow, AWorkersEndPostedBeforeCloseRunsNothingAfterIt) {
  TTestForm& form = Open();
  Core().Settings().Executable = Dir.File("no-such-tool");
  form.HoldPosts(true);
  ClickDownload(form, QStringLiteral("https://a.example/1 https://a.example/2"));
  ASSERT_TRUE(Core().Job().HasWorker());
  // Play the GUI thread by hand until the job is settled; the worker then posts its end
  // as its last act.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (auto& task : form.TakeHeld()) task();
        return Core().Job().Settled();
      },
      5000));
  Core().Job().Downloader()->Join();
  std::vector<std::function<void()>> late = form.TakeHeld();
  ASSERT_FALSE(late.empty());
  EXPECT_TRUE(Boxes.Messages.empty());

  form.close();
  for (auto& task : late) task();
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(Core().Queue().Size(), 1u);
  // Delivered once more after the window and its core are gone.
  Form.reset();
  for (auto& task : late) task();
  EXPECT_TRUE(Boxes.Messages.empty());
}

// The menu's two other kinds: a listing refills the format box and shows its rows; a
// subtitle job ends Downloaded without any progress.
TEST_F(JobWindow, FormatListingAndSubtitlesFromTheOptionsMenu) {
  StandIn::TStandInRun run(
      "line [info] Available formats for abc:\n"
      "line ID  EXT RESOLUTION\n"
      "line ---------------------\n"
      "line 137 mp4 1920x1080\n"
      "line 140 m4a audio only\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText(kAddress);

  QTest::mouseClick(form.btnOptions, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  ClickMenuEntry(form.pmOptions, form.aDownloadFormats);
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_EQ(form.FormatsShown.size(), 1u);
  EXPECT_EQ(form.FormatsShown[0],
            (std::vector<std::string>{"137 mp4 1920x1080", "140 m4a audio only"}));
  EXPECT_EQ(Items(form.cbFormat).mid(12), (QStringList{"137", "140"}));
  EXPECT_EQ(form.cbFormat->currentText(), "best");
  EXPECT_EQ(run.Args().front(), "-F");
  EXPECT_EQ(Cell(0, hcStatus), "");  // a listing fetched no file

  WriteFile(run.Temp().File("script.txt"),
            "line [info] Writing video subtitles to: " + StandIn::Escape(HomeFolder()) +
                "clip.en.vtt\n");
  // A new address: an existing record would keep its own file name.
  form.eAddress->setText(QString(kAddress) + "&subs");
  QTest::mouseClick(form.btnOptions, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  ClickMenuEntry(form.pmOptions, form.aDownloadSubs);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(run.Args().front(), "--skip-download");
  EXPECT_EQ(Cell(0, hcTitle), "clip.en.vtt");
  EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
  EXPECT_EQ(form.FormatsShown.size(), 1u);
}

// The real formats window opens modally at the end of a listing and does not keep the
// job from ending once it is closed.
TEST_F(JobWindow, FormatsWindowOpensModallyAfterAListing) {
  StandIn::TStandInRun run(
      "line [info] Available formats for abc:\n"
      "line ID  EXT RESOLUTION\n"
      "line ---------------------\n"
      "line 137 mp4 1920x1080\n");
  TTestForm& form = Open();
  form.RealFormatsWindow = true;
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText(kAddress);
  QString caption;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      caption = modal->windowTitle();
      modal->close();
    }
  });
  closer.start(50);
  form.aDownloadFormats->trigger();
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(caption, "Formats");
  EXPECT_EQ(Cell(0, hcStatus), "");
}

// Cancel pressed from the keyboard hides itself: the focus goes to the address box, not
// into the format box with its text selected.
TEST_F(JobWindow, CancelLeavesTheFocusInTheAddressBox) {
  StandIn::TStandInRun run("hang\n");
  TTestForm& form = Open();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText(kAddress);
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.btnCancel->isVisible(); }, 5000));
  form.btnCancel->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(form.btnCancel->hasFocus());
  QTest::keyClick(form.btnCancel, Qt::Key_Space);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_FALSE(form.btnCancel->isVisible());
  // The window's own focus: under Wine the window may have lost the activation meanwhile.
  EXPECT_EQ(form.focusWidget(), form.eAddress);
  EXPECT_TRUE(form.cbFormat->lineEdit()->selectedText().isEmpty());
  EXPECT_TRUE(form.eAddress->selectedText().isEmpty());
}

// Enter or a double click on a row of the formats window puts its code into the format
// box and closes the window; Download then uses it. Closing with Back picks nothing.
TEST_F(JobWindow, APickedRowOfTheFormatsWindowIsTheNextDownloadsFormat) {
  StandIn::TStandInRun run(
      "line [info] Available formats for abc:\n"
      "line ID  EXT RESOLUTION\n"
      "line ---------------------\n"
      "line 137 mp4 1920x1080\n"
      "line 140 m4a audio only\n"
      "line hls-240p mp4 426x240\n");
  TTestForm& form = Open();
  form.RealFormatsWindow = true;
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText(kAddress);
  struct TPick {
    const char* Name;
    std::function<void(TFormatsForm&)> Do;
    QString Want;
  };
  const std::vector<TPick> picks = {
      {"Back", [](TFormatsForm& w) { QTest::mouseClick(w.btnBack, Qt::LeftButton); }, "best"},
      {"Enter on the second row",
       [](TFormatsForm& w) {
         w.lvMain->setCurrentItem(w.lvMain->topLevelItem(1));
         QTest::keyClick(w.lvMain, Qt::Key_Return);
       },
       "140"},
      {"double click on the third row",
       [](TFormatsForm& w) {
         QWidget* rows = w.lvMain->viewport();
         const QPoint at = w.lvMain->visualItemRect(w.lvMain->topLevelItem(2)).center();
         // A double click is a click and then the second press.
         QTest::mouseClick(rows, Qt::LeftButton, {}, at);
         QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
       },
       "hls-240p"},
  };
  for (const TPick& pick : picks) {
    SCOPED_TRACE(pick.Name);
    bool stillOpen = true;
    OnModal<TFormatsForm>([&](TFormatsForm& w) {
      pick.Do(w);
      stillOpen = w.isVisible();
    });
    form.aDownloadFormats->trigger();
    ASSERT_TRUE(WaitForJobEnd());
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(form.cbFormat->currentText(), pick.Want);
  }
  WriteFile(run.Temp().File("script.txt"), "line [download] 100% of 1.00MiB\n");
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(run.Args().front(), "-f hls-240p");
  EXPECT_EQ(Core().History().front()->Format, "hls-240p");
}

// Closing the window while the tool and its own child run returns at once, ends both and
// leaves no hand-over behind to touch the released lists.
TEST_F(JobWindow, ClosingDuringAJobEndsTheWholeToolTree) {
  StandIn::TStandInRun run(
      "pid\n"
      "child 60000\n"
      "burst 3000 [download]  10.0% of 1.00MiB\\n\n"
      "hang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitFor([&] { return run.Pids().size() == 2 && form.btnCancel->isVisible(); }));
  const std::vector<pid_t> pids = run.Pids();

  form.close();
  EXPECT_FALSE(Core().Job().HasWorker());
  Form.reset();
  QApplication::processEvents();  // whatever the worker had queued is dropped
  for (pid_t pid : pids) EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pid); }, 5000)) << pid;
}

// Three at once through the window: the label counts them, a click on a running row makes
// Cancel stop that row's job only, and closing the window ends every tool.
TEST_F(JobWindow, ThreeAtOnceCancelTheClickedRowsJobAndCloseEndsEveryTool) {
  StandIn::TStandInRun run("pid\nline [download]  40.0% of 1.00MiB\nhang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  Core().Settings().DownloadsAtOnce = 3;
  ClickDownload(form, "https://a.example/1 https://a.example/2 https://a.example/3");
  ASSERT_TRUE(WaitFor([&] { return run.Pids().size() == 3 && Core().Jobs().RunningCount() == 3; }));
  ASSERT_TRUE(WaitFor([&] {
    return form.lblOutput->text().endsWith(QStringLiteral("\n[download]  40.0% of 1.00MiB (3 running)"));
  })) << form.lblOutput->text().toStdString();
  ASSERT_EQ(TitleColumn(), (QStringList{"https://a.example/3", "https://a.example/2",
                                        "https://a.example/1"}));
  ClickRow(2);  // the oldest; the label showed the newest
  EXPECT_EQ(Core().Jobs().Active()->Address, "https://a.example/1");
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return Cell(2, hcStatus) == "Stopped"; }));
  EXPECT_EQ(Cell(0, hcStatus), "Downloading");
  EXPECT_EQ(Cell(1, hcStatus), "Downloading");
  ASSERT_TRUE(WaitFor([&] { return Core().Jobs().RunningCount() == 2; }));
  EXPECT_TRUE(form.btnCancel->isVisible());
  EXPECT_TRUE(form.lblOutput->text().endsWith(QStringLiteral(" (2 running)")))
      << form.lblOutput->text().toStdString();

  const std::vector<pid_t> pids = run.Pids();
  form.close();
  EXPECT_FALSE(Core().Jobs().AnyWorker());
  Form.reset();
  QApplication::processEvents();
  for (pid_t pid : pids) EXPECT_TRUE(WaitFor([&] { return !ProcessAlive(pid); }, 5000)) << pid;
}

TEST_F(JobWindow, APressWhileALargeHistoryIsReadStartsItsJobOnceItIsThere) {
  THistory history = NumberedHistory(40000, HomeFolder());
  TOptions options = DefaultOptions();
  options.Executable = MORVA_STANDIN;
  SeedStore(std::move(history), {"/media/a/"}, options);
  StandIn::TStandInRun run("line [download] 100% of 1.00MiB\nexit 0\n");
  TTestForm& form = Open();
  // The newest rows are up while the rest is still read; nothing that changes it runs.
  ASSERT_TRUE(Core().HistoryLoading());
  EXPECT_EQ(Rows(), 50);
  EXPECT_EQ(Cell(0, hcTitle), "clip 40000.mp4");
  ClickDownload(form, "https://example.org/watch?v=new");
  EXPECT_FALSE(Core().Job().HasWorker());

  ASSERT_TRUE(WaitFor([&] { return !Core().HistoryLoading() && Core().Job().Started(); }));
  EXPECT_EQ(Items(form.cbFolder).size(), 2);
  ASSERT_TRUE(WaitForJobEnd());
  const THistory stored = StoredHistory();
  ASSERT_EQ(stored.size(), 40001u);
  EXPECT_EQ(stored[0]->Address, "https://example.org/watch?v=new");
  EXPECT_EQ(stored[0]->State, dlsDownloaded);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(stored[1]->Address, "https://example.org/watch?v=40000");
}

// As the program starts: the store's head is read ahead, the first paint already has the
// rows, and a press right after the window appears starts its job once all is read.
TEST_F(JobWindow, WithTheHeadReadAheadTheFirstPaintHasTheRowsAndAPressRightAfterWorks) {
  THistory history = NumberedHistory(40000, HomeFolder());
  TOptions options = DefaultOptions();
  options.Executable = MORVA_STANDIN;
  SeedStore(std::move(history), {"/media/a/"}, options);
  StandIn::TStandInRun run("line [download] 100% of 1.00MiB\nexit 0\n");
  Form = std::make_unique<TTestForm>(&Boxes, &Picker);
  Core().UseHeadRead(std::make_unique<TStoreHeadRead>(StoreFolder()));
  int appeared = 0;
  QObject::connect(Form.get(), &TMainForm::Appeared, [&] { ++appeared; });
  Form->show();  // the first show has run, no paint yet

  ASSERT_TRUE(Form->Started());
  EXPECT_TRUE(Core().HistoryLoading());
  EXPECT_EQ(Rows(), 50);
  EXPECT_EQ(Cell(0, hcTitle), "clip 40000.mp4");
  EXPECT_EQ(appeared, 0);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  ClickDownload(*Form, "https://example.org/watch?v=new");

  ASSERT_TRUE(WaitFor([&] { return !Core().HistoryLoading() && Core().Job().Started(); }));
  EXPECT_EQ(appeared, 1);
  EXPECT_EQ(Items(Form->cbFolder).size(), 2);
  ASSERT_TRUE(WaitForJobEnd());
  const THistory stored = StoredHistory();
  ASSERT_EQ(stored.size(), 40001u);
  EXPECT_EQ(stored[0]->Address, "https://example.org/watch?v=new");
  EXPECT_EQ(stored[0]->State, dlsDownloaded);
  EXPECT_EQ(stored[1]->Address, "https://example.org/watch?v=40000");
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_EQ(appeared, 1);
}

// The program shows its window before the controls are made. Once constructed and
// started, before the loop has run once, it is what a window shown after its controls
// is: every control shown or hidden alike and in its place, the rows there, nothing
// appeared yet; and the first show's work waits for CompleteShow.
TEST_F(JobWindow, AWindowShownFirstIsCompleteBeforeTheLoopRuns) {
  THistory history = NumberedHistory(4000, HomeFolder());
  SeedStore(std::move(history));
  TTestForm reference(&Boxes, &Picker);
  reference.Core().UseHeadRead(std::make_unique<TStoreHeadRead>(StoreFolder()));
  reference.show();
  ASSERT_TRUE(reference.Started());

  Form = std::make_unique<TTestForm>(&Boxes, &Picker, true);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_FALSE(Form->Started());
  Core().UseHeadRead(std::make_unique<TStoreHeadRead>(StoreFolder()));
  int appeared = 0;
  QObject::connect(Form.get(), &TMainForm::Appeared, [&] { ++appeared; });
  Form->CompleteShow();
  ASSERT_TRUE(Form->Started());
  EXPECT_EQ(Rows(), 50);
  EXPECT_EQ(Cell(0, hcTitle), "clip 4000.mp4");
  EXPECT_EQ(appeared, 0);

  EXPECT_EQ(Form->size(), reference.size());
  EXPECT_EQ(Form->minimumSize(), reference.minimumSize());
  const QList<QWidget*> mine = Form->findChildren<QWidget*>();
  const QList<QWidget*> theirs = reference.findChildren<QWidget*>();
  ASSERT_EQ(mine.size(), theirs.size());
  for (qsizetype i = 0; i < mine.size(); ++i) {
    const std::string name = (theirs[i]->metaObject()->className() + std::string(" ") +
                              theirs[i]->objectName().toStdString());
    EXPECT_EQ(mine[i]->isVisible(), theirs[i]->isVisible()) << name;
    EXPECT_EQ(mine[i]->isHidden(), theirs[i]->isHidden()) << name;
    if (!theirs[i]->isWindow()) {
      EXPECT_EQ(mine[i]->geometry(), theirs[i]->geometry()) << name;
    }
  }
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  ASSERT_TRUE(WaitFor([&] { return appeared == 1 && !Core().HistoryLoading(); }));
  EXPECT_EQ(Rows(), 50);
}

// A list pasted while a job runs: Queued rows, the label's count, a queued row deleted
// from the history menu, then Cancel all from the More options menu.
TEST_F(JobWindow, QueuedRowsTheirCountDeleteFromListAndCancelAll) {
  StandIn::TStandInRun run("pid\nline [download]  40.0% of 1.00MiB\nhang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitFor([&] { return form.pbDownload->value() == 410; }));
  form.eAddress->setText(QStringLiteral("https://a.example/2\nhttps://a.example/3 https://a.example/4"));
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_EQ(TitleColumn(), (QStringList{"https://a.example/4", "https://a.example/3",
                                        "https://a.example/2", kAddress}));
  // Each shows its place in the queue.
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(Cell(row, hcStatus), QStringLiteral("Queued %1").arg(3 - row)) << row;
  EXPECT_EQ(Cell(3, hcStatus), "Downloading");
  EXPECT_TRUE(form.lblOutput->text().endsWith(QStringLiteral("\n[download]  40.0% of 1.00MiB (3 queued)")))
      << form.lblOutput->text().toStdString();

  RunHistoryCommand(1, form.aDeleteList);
  EXPECT_EQ(TitleColumn(), (QStringList{"https://a.example/4", "https://a.example/2", kAddress}));
  EXPECT_TRUE(form.lblOutput->text().endsWith(QStringLiteral(" (2 queued)")));
  EXPECT_EQ(Cell(0, hcStatus), "Queued 2");
  EXPECT_EQ(Cell(1, hcStatus), "Queued 1");
  EXPECT_EQ(StoredHistory().size(), 3u);

  QTest::mouseClick(form.btnOptions, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  ClickMenuEntry(form.pmOptions, form.aCancelAll);
  ASSERT_TRUE(WaitForJobEnd());
  QTest::qWait(200);  // whatever else was posted has run: nothing else starts
  EXPECT_FALSE(Core().Job().HasWorker());
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Cell(row, hcStatus), "Stopped") << row;
  EXPECT_FALSE(form.lblOutput->text().contains(QStringLiteral("queued")));
  EXPECT_LE(run.Pids().size(), 1u);
  for (const auto& item : StoredHistory()) EXPECT_EQ(item->State, dlsStopped);
}

// Re-queue and Download take the selected record to the top: the highlight goes with it,
// so a Delete that follows acts on that record (running, it is kept), not on the record
// that took its old row.
TEST_F(JobWindow, TheHighlightGoesWithTheRecordAJobTakesToTheTop) {
  StandIn::TStandInRun run("hang\n");
  SeedStore(NumberedHistory(5, HomeFolder()));
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  RunHistoryCommand(3, form.aRequeue);  // clip 2
  EXPECT_EQ(form.eAddress->text(), "https://example.org/watch?v=2");
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.btnCancel->isVisible(); }, 3000));
  EXPECT_EQ(TitleColumn(), (QStringList{"clip 2.mp4", "clip 5.mp4", "clip 4.mp4", "clip 3.mp4",
                                        "clip 1.mp4"}));
  EXPECT_EQ(form.SelectedRow(), 0);
  form.lvHistory->setFocus();
  QTest::keyClick(form.lvHistory, Qt::Key_Delete);
  EXPECT_EQ(Rows(), 5);  // the running record is kept; clip 3 was never the one selected

  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(form.SelectedRow(), 0);
  QTest::keyClick(form.lvHistory, Qt::Key_Delete);
  EXPECT_EQ(TitleColumn(), (QStringList{"clip 5.mp4", "clip 4.mp4", "clip 3.mp4", "clip 1.mp4"}));
  EXPECT_EQ(form.SelectedRow(), 0);  // the row that took its place, for the next key
}

// Records a job creates above the selected one, a new address's and a playlist's entries,
// leave the highlight on the record the user chose, for the menu's next command.
TEST_F(JobWindow, NewRecordsAboveTheSelectedOneLeaveItSelected) {
  StandIn::TStandInRun run("line [download] Downloading playlist: Songs\n"
                           "line [youtube] v1: Downloading webpage\n"
                           "line [download] 100% of 1.00MiB\n"
                           "line [youtube] v2: Downloading webpage\n"
                           "line [download] 100% of 1.00MiB\n");
  SeedStore(NumberedHistory(5, HomeFolder()));
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickRow(2);
  const QString selected = Cell(2, hcTitle);
  form.eAddress->setText("https://example.org/list");
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  QApplication::processEvents();
  ASSERT_EQ(Rows(), 7);  // the playlist's two entries
  ASSERT_EQ(form.SelectedRow(), 4);
  EXPECT_EQ(Cell(4, hcTitle), selected);
  TDLInfo* item = nullptr;
  ASSERT_TRUE(Core().GetSelectedItem(item));
  EXPECT_EQ(QString::fromStdString(item->Filename), selected);
}

// While the user browses the list away from the selected row, a job's start, its output
// and its end rebuild the rows without scrolling the list, with the focus in the list or
// elsewhere.
TEST_F(JobWindow, AJobLeavesTheListWhereTheUserScrolledIt) {
  StandIn::TStandInRun run("line [download]  10.0% of 1.00MiB\nsleep 200\n"
                           "line [download]  60.0% of 1.00MiB\nsleep 200\n"
                           "line [download] 100% of 1.00MiB\n");
  SeedStore(NumberedHistory(50, HomeFolder()));
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  QScrollBar* bar = form.lvHistory->verticalScrollBar();
  for (bool listFocused : {false, true}) {
    SCOPED_TRACE(listFocused);
    ClickRow(1);
    const QString selected = Cell(1, hcTitle);
    const int kept = bar->maximum() / 2;
    ASSERT_GT(kept, 0);
    // A record other than the selected one: its job moves it to the top.
    form.eAddress->setText(QStringLiteral("https://example.org/watch?v=%1").arg(listFocused ? 20 : 30));
    QTest::mouseClick(form.btnDownload, Qt::LeftButton);
    if (listFocused) form.lvHistory->setFocus();
    bar->setValue(kept);
    ASSERT_TRUE(WaitFor([&] { return Cell(0, hcStatus) == "Downloading"; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return form.pbDownload->value() > 600; }));
    EXPECT_EQ(bar->value(), kept);
    ASSERT_TRUE(WaitForJobEnd());
    QApplication::processEvents();
    EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(Cell(form.SelectedRow(), hcTitle), selected);
    bar->setValue(0);
  }
}

// Stop and the moves through the history menu and the keys: they act on a running or
// queued row only, the selection follows a moved row, and the stored order is the new one.
TEST_F(JobWindow, StopAndTheMovesActOnTheRowsThatRunOrWait) {
  StandIn::TStandInRun run("pid\nline [download]  40.0% of 1.00MiB\nhang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  ClickDownload(form, kAddress);
  ASSERT_TRUE(WaitFor([&] { return form.pbDownload->value() == 410; }));
  form.eAddress->setText(QStringLiteral("https://a.example/2 https://a.example/3 https://a.example/4"));
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_EQ(TitleColumn(), (QStringList{"https://a.example/4", "https://a.example/3",
                                        "https://a.example/2", kAddress}));
  auto enabled = [&](int row) {
    OpenHistoryMenu(row);
    const std::vector<bool> shown = {form.aStop->isEnabled(), form.aMoveUp->isEnabled(),
                                     form.aMoveDown->isEnabled()};
    QTest::keyClick(form.pmHistory, Qt::Key_Escape);
    QApplication::processEvents();
    return shown;
  };
  EXPECT_EQ(enabled(3), (std::vector<bool>{true, false, false}));  // running
  EXPECT_EQ(enabled(0), (std::vector<bool>{true, false, true}));   // the last to start
  EXPECT_EQ(enabled(1), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(enabled(2), (std::vector<bool>{true, true, false}));   // the next to start

  RunHistoryCommand(2, form.aMoveUp);
  EXPECT_EQ(TitleColumn(), (QStringList{"https://a.example/4", "https://a.example/2",
                                        "https://a.example/3", kAddress}));
  EXPECT_EQ(Cell(1, hcStatus), "Queued 2");
  EXPECT_EQ(form.SelectedRow(), 1);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.lvHistory->setFocus();
  QApplication::processEvents();
  QTest::keyClick(form.lvHistory, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(TitleColumn(), (QStringList{"https://a.example/2", "https://a.example/4",
                                        "https://a.example/3", kAddress}));
  EXPECT_EQ(form.SelectedRow(), 0);
  EXPECT_EQ(Cell(0, hcStatus), "Queued 3");
  QTest::keyClick(form.lvHistory, Qt::Key_Up, Qt::ControlModifier);  // at the end: nothing
  EXPECT_EQ(form.SelectedRow(), 0);
  QTest::keyClick(form.lvHistory, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(TitleColumn(), (QStringList{"https://a.example/4", "https://a.example/2",
                                        "https://a.example/3", kAddress}));
  // On a row that does not wait the keys move neither the row nor the selection.
  ClickRow(3);
  QTest::keyClick(form.lvHistory, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(form.SelectedRow(), 3);
  EXPECT_EQ(Cell(3, hcTitle), kAddress);
  // Typed into the address box the keys are the box's.
  form.eAddress->setFocus();
  QTest::keyClick(form.eAddress, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Cell(0, hcTitle), "https://a.example/4");
  {
    std::vector<std::string> stored;
    for (const auto& item : StoredHistory()) stored.push_back(item->Address);
    EXPECT_EQ(stored, (std::vector<std::string>{"https://a.example/4", "https://a.example/2",
                                                "https://a.example/3", kAddress}));
  }

  RunHistoryCommand(1, form.aStop);  // a queued row
  EXPECT_EQ(Cell(1, hcStatus), "Stopped");
  EXPECT_EQ(Cell(0, hcStatus), "Queued 2");
  EXPECT_EQ(Cell(2, hcStatus), "Queued 1");
  EXPECT_EQ(enabled(1), (std::vector<bool>{false, false, false}));
  RunHistoryCommand(3, form.aStop);  // the running one: the next starts
  ASSERT_TRUE(WaitFor([&] { return Cell(2, hcStatus) == "Downloading"; }));
  EXPECT_EQ(Cell(3, hcStatus), "Stopped");
  form.aCancelAll->trigger();
  ASSERT_TRUE(WaitForJobEnd());
}

// Links dropped on the window: the first starts, the rest wait.
TEST_F(JobWindow, DroppedLinksStartTheFirstAndQueueTheRest) {
  StandIn::TStandInRun run("hang\n");
  TTestForm& form = Open();
  Core().Settings().Executable = MORVA_STANDIN;
  QMimeData links;
  links.setData(QStringLiteral("text/uri-list"),
                "https://a.example/1\r\n# a comment\r\nhttps://a.example/2\r\n");
  const QPoint at = form.eAddress->mapTo(&form, form.eAddress->rect().center());
  QDragEnterEvent enter(at, Qt::CopyAction, &links, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &links, Qt::LeftButton, {});
  QApplication::sendEvent(&form, &drop);
  ASSERT_EQ(TitleColumn(), (QStringList{"https://a.example/2", "https://a.example/1"}));
  EXPECT_EQ(Cell(0, hcStatus), "Queued 1");
  EXPECT_EQ(Cell(1, hcStatus), "Downloading");
  EXPECT_TRUE(form.eAddress->text().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return form.btnCancel->isVisible(); }, 3000));
  form.aCancelAll->trigger();
  ASSERT_TRUE(WaitForJobEnd());
}

}  // namespace
