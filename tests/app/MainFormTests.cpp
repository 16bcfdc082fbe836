// The main window's controls, layout, start-up and message boxes.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <QCheckBox>

#include "WindowTestSupport.h"
#include "dialogs/ListSelect.h"
#include "dialogs/options.h"

namespace {

// Only the last full stop and what follows it are dropped, so "2.1" gives "2" and "1.." gives
// "1.". A text with no full stop comes back whole, and an empty one stays empty.
TEST(FileVersion, CutBeforeTheLastFullStop) {
  const struct {
    const char* Version;
    const char* Shown;
  } cases[] = {{"0.7.2.0", "0.7.2"}, {"2.1", "2"}, {"3", "3"}, {"", ""}, {"1..", "1."}};
  for (const auto& c : cases) EXPECT_EQ(VersionWithoutLastPart(c.Version), c.Shown) << c.Version;
  // The version shown has three parts. The same text is expected in the window's version label and
  // in the output of --version, so a new version number has to be changed in those tests as well.
  EXPECT_EQ(GetFileVersion(), "0.7.2");
}

using MainForm = TWindowTest;

TEST_F(MainForm, FirstRunShowsAnEmptyHistoryAndTheDefaults) {
  // No downloader on the search path: the first start keeps the default tool.
  StandIn::TScopedEnv path("PATH", Dir.Path());
  TTestForm& form = Open();
  EXPECT_EQ(form.windowTitle(), "Morva");
  EXPECT_EQ(form.lblDebug->text(), "Version 0.7.2");
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Core().Rows().empty());
  // With no row to select, the selected row is -1, so callers must not use it as an index
  // unchecked.
  EXPECT_EQ(form.SelectedRow(), -1);
  // The home folder is in the box although the folder list is still empty. Folders the user adds
  // come after it, as the folder list test shows.
  EXPECT_EQ(Items(form.cbFolder), QStringList{NativeQ("home/")});
  EXPECT_EQ(form.cbFolder->currentIndex(), 0);
  // The order matters as well as the twelve entries: the test of the format popup picks
  // "bestvideo+bestaudio" by its row, 7, and the store error test counts the same twelve.
  EXPECT_EQ(Items(form.cbFormat), (QStringList{"best", "18", "22", "400", "401", "bestaudio",
                                               "bestvideo", "bestvideo+bestaudio", "audio: mp3",
                                               "audio: m4a", "audio: opus", "audio: best"}));
  EXPECT_EQ(form.cbFormat->currentText(), "best");
  TOptions defaults = DefaultOptions();
  EXPECT_EQ(Core().Settings(), defaults);
  EXPECT_TRUE(form.pbDownload->isHidden());
  EXPECT_TRUE(form.btnCancel->isHidden());
  EXPECT_EQ(form.pbDownload->minimum(), 0);
  // A full bar is 1024, not 100, so a percentage has to be scaled before it is set: half done is
  // 512.
  EXPECT_EQ(form.pbDownload->maximum(), 1024);
  EXPECT_TRUE(form.lblOutput->text().isEmpty());
  // Nothing is written just by starting.
  EXPECT_FALSE(std::filesystem::exists(StorePath()));
  EXPECT_TRUE(Boxes.Errors.empty());
  // Placed 128 pixels from its screen's top-left corner, at the design size.
  const QPoint origin = form.screen()->geometry().topLeft();
  // The screen's own corner is added because on a desktop with several screens a screen need not
  // begin at 0, 0.
  EXPECT_EQ(form.pos(), origin + QPoint(128, 128));
  EXPECT_EQ(form.size(), QSize(772, 474));
}

// The window is painted before it reads the store; what could save the store in that
// moment does nothing, so the stored history is never written over with an empty one.
TEST_F(MainForm, NothingSavesBeforeTheStoreIsRead) {
  THistory history;
  history.push_back(MakeRecord("https://example.org/kept", "/srv/", "kept.mp4"));
  SeedStore(std::move(history));
  // The file's whole text is kept, so that even a save which writes the same history in another
  // form would be noticed.
  const std::string before = StandIn::ReadFile(StorePath());
  StandIn::TStandInRun run("exit 0\n");

  // The form is built here rather than through Open(), so that the test can act between the first
  // show and the reading of the store.
  Form = std::make_unique<TTestForm>(&Boxes, &Picker);
  Core().Settings().Executable = MORVA_STANDIN;
  Form->show();  // the first show has run, the first paint has not
  ASSERT_FALSE(Form->Started());
  // Both the button and the menu action are ways to start a job, and a job leads to a save. At
  // this moment the history in memory is still empty, so neither may get as far as a worker.
  QTest::mouseClick(Form->btnDownload, Qt::LeftButton);
  Form->aDownloadSubs->trigger();
  EXPECT_FALSE(Core().Job().HasWorker());
  EXPECT_EQ(StandIn::ReadFile(StorePath()), before);

  // Waiting lets the event loop run, so the first paint and the start can take place. The stored
  // row then appears, and the file is still unchanged: reading the store does not write it back.
  ASSERT_TRUE(WaitFor([&] { return Form->Started(); }, 5000));
  EXPECT_EQ(TitleColumn(), QStringList{"kept.mp4"});
  EXPECT_EQ(StandIn::ReadFile(StorePath()), before);
}

TEST_F(MainForm, ControlsCarryTheirNamesTextsAndTips) {
  TTestForm& form = Open();
  // An empty Text or Tip is a real expectation that nothing is shown, while a null Text leaves the
  // caption unchecked. lblOutput therefore must start empty, but the text of eAddress is not
  // looked at.
  const struct {
    QWidget* Control;
    const char* Name;
    const char* Text;  // caption of a button or label; nullptr: not looked at
    const char* Tip;
  } controls[] = {
      {form.eAddress, "eAddress", nullptr, ""},
      {form.cbFormat, "cbFormat", nullptr, "Download format"},
      {form.cbFolder, "cbFolder", nullptr, "Download to folder"},
      {form.btnOptions, "btnOptions", "\u25BC", "More options"},
      {form.btnDownload, "btnDownload", "Download", ""},
      {form.lblOutput, "lblOutput", "", ""},
      {form.pbDownload, "pbDownload", nullptr, ""},
      {form.btnCancel, "btnCancel", "Cancel", ""},
      {form.lvHistory, "lvHistory", nullptr, ""},
      {form.lblDebug, "lblDebug", "Version 0.7.2", ""},
      {form.Label1, "Label1", "Filter:", ""},
      {form.eFilter, "eFilter", nullptr, ""},
      {form.btnClear, "btnClear", "\u2716", "Clear filter"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Control->objectName(), c.Name);
    EXPECT_EQ(c.Control->toolTip(), QString::fromUtf8(c.Tip));
    if (!c.Text) continue;
    if (auto* button = qobject_cast<QPushButton*>(c.Control)) {
      EXPECT_EQ(button->text(), QString::fromUtf8(c.Text));
      // No button may be pressed by the Enter key on behalf of another control, so both kinds of
      // default are off. The empty shortcut also rules out an ampersand in the caption, which Qt
      // would turn into an Alt key.
      EXPECT_FALSE(button->autoDefault());
      EXPECT_FALSE(button->isDefault());
      EXPECT_TRUE(button->shortcut().isEmpty());
    } else if (auto* label = qobject_cast<QLabel*>(c.Control)) {
      EXPECT_EQ(label->text(), QString::fromUtf8(c.Text));
    } else {
      // A caption given for any other kind of widget fails the test instead of passing unread.
      ADD_FAILURE() << "no caption on this kind";
    }
  }
  EXPECT_TRUE(form.cbFormat->isEditable());
  EXPECT_FALSE(form.cbFolder->isEditable());
  EXPECT_TRUE(form.btnClear->font().bold());
  // The size is in pixels, so it does not follow the screen's resolution as a point size would.
  EXPECT_EQ(form.btnClear->font().pixelSize(), 9);

  // The list: four fixed columns, one whole row at a time, nothing to edit or sort.
  QTreeView* list = form.lvHistory;
  // The loop below indexes this array by column number, so it needs one caption for each column up
  // to hcCount, in the order of the column constants.
  const char* captions[] = {"Added", "Title", "Status", "Folder"};
  for (int c = 0; c < hcCount; ++c)
    EXPECT_EQ(form.HistoryModel->headerData(c, Qt::Horizontal).toString(), captions[c]);
  // 128 at the least, and room for the longest month's date.
  EXPECT_GE(list->header()->sectionSize(hcAdded), 128);
  EXPECT_LE(list->header()->sectionSize(hcAdded), 136);
  EXPECT_EQ(list->header()->sectionSize(hcStatus), 100);
  EXPECT_EQ(list->header()->sectionSize(hcFolder), 132);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(list->isSortingEnabled());
  EXPECT_FALSE(list->header()->sectionsClickable());
  // With no horizontal scroll bar, a column pushed past the right edge could not be scrolled to.
  // The Title column therefore has to give way to keep the others in view.
  EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

TEST_F(MainForm, MenusHoldTheirActionsInOrder) {
  TTestForm& form = Open();
  // The null pointers choose the kind of entry: no Caption means a separator, and a Caption
  // without a Hint means a submenu. An ordinary action has both, and its shortcut must be empty
  // unless one is given.
  struct TEntry {
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Shortcut = "";
  };
  auto check = [](QMenu* menu, const std::vector<TEntry>& entries, const char* category) {
    const QList<QAction*> actions = menu->actions();
    // The sizes are compared first because the loop uses one index for both lists. A failed
    // assertion leaves only this lambda, so the other menu is still checked.
    ASSERT_EQ(actions.size(), qsizetype(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      QAction* a = actions[qsizetype(i)];
      SCOPED_TRACE(entries[i].Name);
      EXPECT_EQ(a->objectName(), entries[i].Name);
      if (!entries[i].Caption) {
        EXPECT_TRUE(a->isSeparator());
        continue;
      }
      EXPECT_EQ(a->text(), entries[i].Caption);
      // The portable form reads "Ctrl+Up" on every platform and in every language, where the
      // native form would vary.
      EXPECT_EQ(a->shortcut().toString(QKeySequence::PortableText), entries[i].Shortcut);
      if (!entries[i].Hint) continue;  // the submenu
      EXPECT_EQ(a->toolTip(), entries[i].Hint);
      EXPECT_EQ(a->statusTip(), entries[i].Hint);
      // The category is the same for a whole menu, "Options" or "List". Separators and the submenu
      // have left the loop body before this point.
      EXPECT_EQ(a->property("category").toString(), category);
    }
  };
  check(form.pmOptions,
        {{"aFolderList", "Folder list", "Alter the list of destination folders"},
         {"aDownloadFormats", "Download formats", "Download list of available formats"},
         {"aDownloadSubs", "Download subtitles", "Skip media and download all subtitles"},
         {"aDownloadPlaylist", "Download playlist\u2026",
          "List the entries of a playlist and choose which to download"},
         {"aCancelAll", "Cancel all", "Stop the running download and every queued one"},
         {"MenuItem4", nullptr, nullptr},
         {"aOptions", "Options", "Show the program configuration options"}},
        "Options");
  // The submenu's own action is named here so that the comparison by object name works for it as
  // for the other entries.
  form.pmHistMove->menuAction()->setObjectName("pmHistMove");
  check(
      form.pmHistory,
      {{"aOpen", "Open", "Open the file with its default program"},
       {"aOpenFolder", "Open folder", "Show the file in its folder"},
       {"pmHistDivOpen", nullptr, nullptr},
       {"aStop", "Stop", "Stop this download, running or queued"},
       {"aMoveUp", "Move up", "Move this queued download up: it starts later", "Ctrl+Up"},
       {"aMoveDown", "Move down", "Move this queued download down: it starts sooner",
        "Ctrl+Down"},
       {"pmHistDivQueue", nullptr, nullptr},
       {"aRequeue", "Re-queue", "Reload media details to form"},
       {"aCopyID", "Copy ID", "Copy the unique ID"},
       {"aCopyAddress", "Copy address", "Copy address to clipboard"},
       {"aCopyFilename", "Copy filename", "Copy the filename to clipboard"},
       {"aCopyPath", "Copy path", "Copy the directory and filename to clipboard"},
       {"MenuItem2", nullptr, nullptr},
       {"pmHistMove", "Move to folder", nullptr},
       {"pmHistDiv1", nullptr, nullptr},
       {"aDeleteList", "Delete from list", "Deletes an item from the download history"},
       {"aDeleteDisk", "Delete from disk", "Delete this item from the download history and disk"},
       {"aRemoveMissing", "Remove missing", "Removes the files that can't be found from history"}},
      "List");
  // These are the 6 actions of the options menu and the 13 of the history menu. Separators and the
  // "Move to folder" submenu are not in the list, so a new action in either menu changes this
  // number.
  EXPECT_EQ(form.alMain.size(), 19);
  // The two keys are the list's: typed elsewhere they stay the focused control's.
  for (QAction* a : form.alMain) {
    const bool move = a == form.aMoveUp || a == form.aMoveDown;
    // This checks both directions at once: the two move actions must have a shortcut, and the
    // other seventeen must have none.
    EXPECT_EQ(a->shortcut().isEmpty(), !move) << a->objectName().toStdString();
    if (move) {
      EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
  }
}

TEST_F(MainForm, OptionsMenuOpensBelowItsButton) {
  TTestForm& form = Open();
  // Room for the menu on the test screen, which Qt would otherwise shift it onto.
  form.move(0, 0);
  form.resize(600, 474);
  QApplication::processEvents();
  QTest::mouseClick(form.btnOptions, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  // A y equal to the button's height is the first row of pixels below it. The point is mapped to
  // the screen because a popup menu is a window of its own and has no position inside the form.
  const QPoint corner = form.btnOptions->mapToGlobal(QPoint(0, form.btnOptions->height()));
  EXPECT_EQ(form.pmOptions->geometry().topLeft(), corner);
  form.pmOptions->hide();
}

TEST_F(MainForm, TabVisitsTheControlsInTheirOrder) {
  TTestForm& form = Open();
  form.activateWindow();
  // Keyboard focus exists only in an active window; without this wait focusWidget() could be null
  // and the first key press would have no target.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // Nine presses of Tab after the starting control give ten names. That is more than one full
  // round in both cases below, so the wrap back to eAddress is checked too.
  auto visit = [&] {
    form.eAddress->setFocus();
    QStringList names{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 9; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* focus = QApplication::focusWidget();
      // The editable box hands its focus to its line edit.
      while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
      names << (focus ? focus->objectName() : QString());
    }
    return names;
  };
  EXPECT_EQ(visit(), (QStringList{"eAddress", "btnDownload", "cbFormat", "lvHistory", "cbFolder",
                                  "btnOptions", "eFilter", "btnClear", "eAddress", "btnDownload"}));
  // Tab skips hidden controls, so the first round had eight stops and ended on the second one
  // again. Once shown, btnCancel takes its place after btnDownload, which makes nine stops and
  // moves the wrap one step later.
  form.btnCancel->show();
  EXPECT_EQ(visit(), (QStringList{"eAddress", "btnDownload", "btnCancel", "cbFormat", "lvHistory",
                                  "cbFolder", "btnOptions", "eFilter", "btnClear", "eAddress"}));
}

TEST_F(MainForm, ResizingKeepsTheAnchors) {
  TTestForm& form = Open();
  // QRect::right() is the last pixel inside, x + width - 1, so this is one more than the visible
  // gap: at x 10 and width 100 in a 772 wide form it gives 772 - 109 = 663. The extra pixel is
  // there before and after the resize, so the comparison holds. bottomGap works the same way.
  auto rightGap = [&](QWidget* w) { return form.width() - w->geometry().right(); };
  auto bottomGap = [&](QWidget* w) { return form.height() - w->geometry().bottom(); };
  struct TPlace {
    QRect Geometry;
    int Right, Bottom;
  };
  std::vector<QWidget*> all{form.eAddress,    form.cbFormat,  form.cbFolder,   form.btnOptions,
                            form.btnDownload, form.lblOutput, form.pbDownload, form.btnCancel,
                            form.lvHistory,   form.lblDebug,  form.Label1,     form.eFilter,
                            form.btnClear};
  std::vector<TPlace> before;
  for (QWidget* w : all) before.push_back({w->geometry(), rightGap(w), bottomGap(w)});

  form.resize(1000, 600);
  QApplication::processEvents();
  // The form grows from its design size by 228 in width and 126 in height. The geometry in
  // `before` was taken at that size, so the resize must come after it.
  const int dx = 1000 - 772, dy = 600 - 474;
  for (std::size_t i = 0; i < all.size(); ++i) {
    QWidget* w = all[i];
    const TPlace& b = before[i];
    SCOPED_TRACE(w->objectName().toStdString());
    const bool stretches =
        w == form.eAddress || w == form.lblOutput || w == form.pbDownload || w == form.lvHistory;
    const bool atBottom =
        w == form.lblDebug || w == form.Label1 || w == form.eFilter || w == form.btnClear;
    // The version label sits at the left without stretching. The four stretching controls are held
    // at both sides, so they take part in this check and in the one for the right gap.
    const bool atLeft = w == form.lblDebug || stretches;
    // Left-anchored controls keep their left edge, right-anchored ones their right gap.
    if (atLeft) {
      EXPECT_EQ(w->x(), b.Geometry.x());
    }
    if (!atLeft || stretches) {
      EXPECT_EQ(rightGap(w), b.Right);
    }
    // A control held at both sides takes up the whole 228 pixels; one held at a single side moves
    // or stays, but keeps its width.
    EXPECT_EQ(w->width(), stretches ? b.Geometry.width() + dx : b.Geometry.width());
    if (atBottom) {
      EXPECT_EQ(bottomGap(w), b.Bottom);
    } else if (w == form.lvHistory) {
      // The list is held at the top and the bottom, so it alone takes up the extra 126 pixels of
      // height, and the row of controls below it moves down.
      EXPECT_EQ(w->y(), b.Geometry.y());
      EXPECT_EQ(w->height(), b.Geometry.height() + dy);
    } else {
      EXPECT_EQ(w->y(), b.Geometry.y());
    }
  }
}

TEST_F(MainForm, TitleColumnFillsTheListButKeepsItsMinimum) {
  THistory history;  // more rows than fit, so the vertical scroll bar shows
  for (int i = 0; i < 40; ++i)
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), "/srv/", "f.mp4"));
  SeedStore(std::move(history));
  TTestForm& form = Open();
  // The scroll bar follows the rows once the list has laid them out.
  ASSERT_TRUE(WaitFor([&] { return form.lvHistory->verticalScrollBar()->isVisible(); }, 3000));
  QHeaderView* header = form.lvHistory->header();
  // The Title column gets what the other three leave, less 4 pixels, but at least 128. With
  // columns of 128, 100 and 132 and a viewport of 740, that is 740 - 360 - 4 = 376. The viewport
  // is already narrower by the vertical scroll bar, so the bar needs no term of its own.
  auto expected = [&] {
    const int others = header->sectionSize(hcAdded) + header->sectionSize(hcStatus) +
                       header->sectionSize(hcFolder);
    return std::max(128, form.lvHistory->viewport()->width() - others - 4);
  };
  EXPECT_EQ(header->sectionSize(hcTitle), expected());
  // Every column stays in view beside the scroll bar.
  EXPECT_LE(header->length(), form.lvHistory->viewport()->width());
  form.resize(1100, 500);
  QApplication::processEvents();
  EXPECT_EQ(header->sectionSize(hcTitle), expected());
  // A plain number backs up the formula: in the wide window the column must really have grown, not
  // just agree with expected() at its minimum.
  EXPECT_GT(header->sectionSize(hcTitle), 500);
  // Columns wider than the list leave the Title column at its minimum.
  header->resizeSection(hcFolder, 900);
  // Widening a column does not resize the list, so the handler is called directly. The other
  // columns now need at least 128 + 100 + 900 = 1128 pixels in a form of 1100, the remainder is
  // negative, and the minimum applies.
  form.lvHistoryResize();
  EXPECT_EQ(header->sectionSize(hcTitle), 128);
  header->resizeSection(hcFolder, 132);
  // Dragging a column cannot pass its limits either.
  header->resizeSection(hcTitle, 40);
  EXPECT_EQ(header->sectionSize(hcTitle), 128);
  header->resizeSection(hcStatus, 300);
  // Here 128 is the upper limit, so a request for 300 is cut down to it. For the Title column
  // above, the same number was the lower limit.
  EXPECT_EQ(header->sectionSize(hcStatus), 128);
}

// A store that cannot be read is reported with the system's message; the window goes on
// and keeps reporting the failed saves instead of losing the work.
TEST_F(MainForm, StoreErrorsAreReportedAndTheProgramGoesOn) {
  std::filesystem::create_directories(StorePath());  // a folder where the file should be
  TTestForm& form = Open();
  ASSERT_EQ(Boxes.Errors.size(), 1u);
  EXPECT_TRUE(Boxes.Errors[0].contains(QStringLiteral("saves nothing until")));
  // The failed read leaves the default formats in place, so the window can still be used.
  EXPECT_EQ(Items(form.cbFormat).size(), 12);

  StandIn::TStandInRun run("line [download] 100% of 1.00KiB\n");
  Core().Settings().Executable = MORVA_STANDIN;
  form.eAddress->setText("https://example.org/v/1");
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  // Nothing is saved over a store that could not be read, and that was said once.
  EXPECT_EQ(Boxes.Errors.size(), 1u);
  // The job has ended, and the folder is still there: no save has replaced it. The new row lives
  // in memory only, where it still reaches its final status.
  EXPECT_TRUE(std::filesystem::is_directory(StorePath()));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
}

// The options window: Apply rebuilds the list and saves; Cancel does neither.
TEST_F(MainForm, OptionsWindowAppliesOrCancels) {
  THistory history;
  for (int i = 0; i < 3; ++i)
    history.push_back(MakeRecord("https://example.org/" + std::to_string(i), "/srv/", "f.mp4"));
  SeedStore(std::move(history));
  TTestForm& form = Open();
  ASSERT_EQ(Rows(), 3);

  // The handler has to be registered before the action is triggered. The trigger does not come
  // back while the modal window is open, so it is this handler that fills in the window and closes
  // it.
  OnModal<TOptionsForm>([](TOptionsForm& options) {
    options.cbLimitHist->setChecked(true);
    options.eLimitHist->setText("1");
    QTest::mouseClick(options.btnApply, Qt::LeftButton);
  });
  form.aOptions->trigger();
  EXPECT_EQ(Core().Settings().LimitHistoryCount, 1);
  // The new limit takes effect at once: two of the three rows leave the list without a restart.
  EXPECT_EQ(Rows(), 1);
  TOptions stored = DefaultOptions();
  THistory h;
  std::vector<std::string> f;
  // A save may still be under way when Apply returns, so the file is read only after the pending
  // saves are done.
  Core().WaitForSaves();
  ::LoadStore(StoreFolder(), h, f, stored);
  EXPECT_EQ(stored.LimitHistoryCount, 1);

  OnModal<TOptionsForm>([](TOptionsForm& options) {
    options.eLimitHist->setText("2");
    QTest::mouseClick(options.btnCancel, Qt::LeftButton);
  });
  form.aOptions->trigger();
  // The 2 typed before Cancel is dropped, and the limit and the row from the earlier Apply stay.
  EXPECT_EQ(Core().Settings().LimitHistoryCount, 1);
  EXPECT_EQ(Rows(), 1);
}

// The folder list window: OK refills the folder box and saves; Cancel keeps the list.
TEST_F(MainForm, FolderListWindowRefillsTheFolderBox) {
  TTestForm& form = Open();
  const std::string media = Dir.File("Media");
  std::filesystem::create_directories(media);
  // The picker answers in place of the system's folder dialog, so the Add button gets this folder
  // without a user.
  Picker.Folders = {media};
  OnModal<TListSelectForm>([](TListSelectForm& folders) {
    QTest::mouseClick(folders.btnAdd, Qt::LeftButton);
    QTest::mouseClick(folders.btnOk, Qt::LeftButton);
  });
  QTest::mouseClick(form.btnOptions, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return form.pmOptions->isVisible(); }, 3000));
  ClickMenuEntry(form.pmOptions, form.aFolderList);
  ASSERT_TRUE(WaitFor([&] { return form.cbFolder->count() == 2; }, 5000));
  // The folder was picked without a closing delimiter and is kept with one. The home folder shown
  // first in the box is not part of this list, which is why the box has two entries and the list
  // one.
  EXPECT_EQ(Core().Folders(), std::vector<std::string>{media + TestPlatform::Delim});
  EXPECT_EQ(Items(form.cbFolder), (QStringList{NativeQ("home/"), NativeQ("Media/")}));
  std::vector<std::string> stored;
  StoredHistory(&stored);
  EXPECT_EQ(stored, std::vector<std::string>{media + TestPlatform::Delim});

  // This folder is added in the window and then cancelled, so it must reach neither the list nor
  // the box.
  Picker.Folders = {Dir.File("Other")};
  OnModal<TListSelectForm>([](TListSelectForm& folders) {
    QTest::mouseClick(folders.btnAdd, Qt::LeftButton);
    QTest::mouseClick(folders.btnCancel, Qt::LeftButton);
  });
  form.aFolderList->trigger();
  EXPECT_EQ(Core().Folders().size(), 1u);
  EXPECT_EQ(form.cbFolder->count(), 2);
}

// The format box's list shows its longest code whole, though the box is narrower.
TEST_F(MainForm, FormatListShowsItsCodesWhole) {
  TTestForm& form = Open();
  QComboBox* box = form.cbFormat;
  box->showPopup();
  ASSERT_TRUE(WaitFor([&] { return box->view()->isVisible(); }, 3000));
  const QModelIndex last = box->model()->index(7, 0);
  ASSERT_EQ(last.data().toString(), "bestvideo+bestaudio");
  const int needed = box->view()->visualRect(last).width();
  // This makes sure the case is worth testing: the code is wider than the box, so a popup only as
  // wide as the box would cut it off and fail the next check.
  EXPECT_GT(needed, box->width());
  EXPECT_GE(box->view()->viewport()->width(), needed);
  box->hidePopup();
}

// The Qt boxes show the texts as plain text, with the captions, icons and buttons asked.
TEST_F(MainForm, QtMessageBoxesShowTheirTexts) {
  TQtMessageBoxes boxes;
  // The starting values differ from what the question box must show, so if no box came up, the
  // checks of its icon, buttons and format would fail.
  struct TSeen {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    Qt::TextFormat Format = Qt::AutoText;
  } seen;
  auto answer = [&](QMessageBox::StandardButton button) {
    // The call that shows a box returns only when it is closed, so the answer is queued
    // beforehand. The timer fires in the box's own event loop, when it is the active modal widget.
    // Each call of answer() serves a single box.
    QTimer::singleShot(0, [&seen, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      // The box is read before the click, because the click ends it and it may be gone afterwards.
      seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
              box->textFormat()};
      box->button(button)->click();
    });
  };
  answer(QMessageBox::Yes);
  EXPECT_TRUE(boxes.AskYesNo(nullptr, "Confirm delete", "Sure?\r\n<b>a.mp4</b>"));
  EXPECT_EQ(seen.Title, "Confirm delete");
  // The line break "\r\n" becomes "\n", and the tags stay in the text as typed. Together with the
  // plain text format, this keeps a file name that looks like markup from being shown as bold.
  EXPECT_EQ(seen.Text, "Sure?\n<b>a.mp4</b>");
  EXPECT_EQ(seen.Icon, QMessageBox::Question);
  EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(seen.Format, Qt::PlainText);

  answer(QMessageBox::No);
  EXPECT_FALSE(boxes.AskYesNo(nullptr, "Confirm delete", "Sure?"));

  answer(QMessageBox::Ok);
  boxes.ShowMessage(nullptr, "3 removed.");
  // ShowMessage takes no caption, so the title is the program's name.
  EXPECT_EQ(seen.Title, "Morva");
  EXPECT_EQ(seen.Text, "3 removed.");
  EXPECT_EQ(seen.Buttons, QMessageBox::Ok);

  answer(QMessageBox::Ok);
  boxes.ShowError(nullptr, "Permission denied");
  EXPECT_EQ(seen.Text, "Permission denied");
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
}

}  // namespace
