// The window against the real yt-dlp and the local fixture server.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "FixtureServer.h"
#include "WindowTestSupport.h"
#include "dialogs/PlaylistSelect.h"
#include "dialogs/options.h"

namespace {

using AppE2E = TWindowTest;

// Takes one download through the whole program: the tool is chosen in the dialog, the page comes
// from the local server, and the result is checked on disk, in the window and in the store.
TEST_F(AppE2E, WindowDownloadsWithYtDlpChosenInTheOptions) {
  TFixtureServer server;
  TTestForm& form = Open();

  // Registered before the trigger, because a modal dialog holds up the caller until it is closed.
  OnModal<TOptionsForm>([](TOptionsForm& options) {
    options.rgExeItems[1]->click();
    QTest::mouseClick(options.btnApply, Qt::LeftButton);
  });
  form.aOptions->trigger();
  ASSERT_EQ(Core().Settings().Executable, "yt-dlp");

  form.eAddress->setText(QString::fromStdString(server.Url("page.html")));
  QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(120000));

  const std::string name = "Fixture_clip_1-page-1.mp4";
  EXPECT_TRUE(std::filesystem::exists(HomeFolder() + name));
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(Cell(0, hcTitle).toStdString(), name);
  EXPECT_EQ(Cell(0, hcStatus), "Downloaded");
  EXPECT_EQ(form.pbDownload->value(), 1024);
  EXPECT_TRUE(form.lblOutput->text().startsWith(QString::fromStdString(name + "\n")));
  EXPECT_TRUE(Boxes.Messages.empty());

  TOptions stored = DefaultOptions();
  THistory history;
  std::vector<std::string> folders;
  // Saves must be finished before the store is read back, or older contents could be loaded.
  Core().WaitForSaves();
  ::LoadStore(StoreFolder(), history, folders, stored);
  EXPECT_EQ(stored.Executable, "yt-dlp");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]->State, dlsDownloaded);
  // Pins the number as well as the name, so reordering the enum fails here.
  EXPECT_EQ(int(history[0]->State), 2);
  EXPECT_EQ(history[0]->Filename, name);
  EXPECT_EQ(history[0]->Folder, HomeFolder());
}

}  // namespace

namespace {

// "Download playlist…" on a page of three videos: the real listing reaches the window,
// the second entry is unchecked, and the other two are downloaded as jobs of their own,
// in order, with the format and folder the entry row showed when the window opened.
TEST_F(AppE2E, PlaylistWindowQueuesTheCheckedEntriesOfARealListing) {
  TFixtureServer server;
  TTestForm& form = Open();
  Core().Settings().Executable = "yt-dlp";
  form.eAddress->setText(QString::fromStdString(server.Url("three.html")));
  OnModal<TPlaylistSelectForm>([&](TPlaylistSelectForm& w) {
    EXPECT_EQ(w.lblTitle->text(), "Fixture three");
    ASSERT_EQ(w.Model->EntryCount(), 3);
    EXPECT_EQ(w.Model->Entry(1).Title, "Fixture three (2)");
    w.Model->Toggle(1);
    QTest::mouseClick(w.btnOk, Qt::LeftButton);
  });
  form.aDownloadPlaylist->trigger();
  ASSERT_TRUE(WaitFor([&] { return Core().History().size() == 3u && Core().Queue().Empty(); },
                      120000));
  ASSERT_TRUE(WaitForJobEnd(120000));
  EXPECT_TRUE(Boxes.Messages.empty());
  const TDLInfo& third = *Core().History()[0];
  const TDLInfo& first = *Core().History()[1];
  EXPECT_EQ(first.Address, server.Url("clip.mp4"));
  EXPECT_EQ(third.Address, server.Url("third.mp4"));
  EXPECT_LT(first.Started, third.Started);
  for (const TDLInfo* entry : {&first, &third}) {
    EXPECT_EQ(entry->State, dlsDownloaded);
    EXPECT_EQ(entry->Folder, HomeFolder());
    EXPECT_TRUE(std::filesystem::exists(HomeFolder() + entry->Filename)) << entry->Filename;
  }
  // The page's own record, from the listing, says nothing about a download.
  EXPECT_EQ(Core().History()[2]->Address, server.Url("three.html"));
  EXPECT_EQ(Core().History()[2]->State, dlsNone);
}

// A listing stopped while the tool runs opens no window and leaves no message.
TEST_F(AppE2E, CancelOfAListingShowsNothing) {
  TFixtureServer server;
  TTestForm& form = Open();
  Core().Settings().Executable = "yt-dlp";
  form.eAddress->setText(QString::fromStdString(server.Url("three.html")));
  bool shown = false;
  OnModal<TPlaylistSelectForm>([&](TPlaylistSelectForm& w) {
    shown = true;
    w.close();
  });
  form.aDownloadPlaylist->trigger();
  ASSERT_TRUE(Core().Job().Running());
  EXPECT_TRUE(form.btnCancel->isVisible() || WaitFor([&] { return form.btnCancel->isVisible(); }));
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd(30000));
  QTest::qWait(300);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(Boxes.Messages.empty());
  ASSERT_EQ(Core().History().size(), 1u);
  EXPECT_EQ(Core().History()[0]->State, dlsNone);
}

}  // namespace
