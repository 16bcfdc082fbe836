// The window against the real yt-dlp and the local fixture server.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "FixtureServer.h"
#include "WindowTestSupport.h"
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
