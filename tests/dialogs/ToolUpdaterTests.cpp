// Getting the latest yt-dlp from a fake release on a local server: what is installed,
// and that every failure leaves the copy that was there.
#include "dialogs/ToolUpdater.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "FixtureServer.h"
#include "StandIn.h"
#include "engine/ChildProcess.h"
#include "engine/DownloaderThread.h"
#include "engine/Synchronizer.h"
#include "engine/ToolChoices.h"
#include "engine/ToolRelease.h"

namespace {

// The fake release is a shell script served by python3; the Windows build has neither.
#ifndef _WIN32

// A release of the asset this machine takes: the program and its sums.
struct TFakeRelease {
  StandIn::TTempDir Dir;
  std::string Asset = ToolRelease::AssetFor(QSysInfo::kernelType().toStdString(),
                                            QSysInfo::currentCpuArchitecture().toStdString(), true);
  void Publish(const std::string& program, const std::string& listed) {
    StandIn::WriteFile(Dir.File(Asset), program);
    const QByteArray sum =
        QCryptographicHash::hash(QByteArray::fromStdString(listed), QCryptographicHash::Sha256)
            .toHex();
    StandIn::WriteFile(Dir.File("SHA2-256SUMS"), std::string(64, '0') + "  yt-dlp_other\n" +
                                                     sum.toStdString() + "  " + Asset + "\n");
  }
};

std::string Script(const char* version) {
  return std::string("#!/bin/sh\necho '[debug] yt-dlp version ") + version + "'\n";
}

class ToolUpdater : public ::testing::Test {
 protected:
  // The outcome of one run: installed, and what was said.
  std::pair<bool, QString> Run(TToolUpdater& updater) {
    QSignalSpy done(&updater, &TToolUpdater::Finished);
    updater.Start();
    EXPECT_TRUE(done.wait(30000));
    if (done.isEmpty()) return {false, QString()};
    return {done.at(0).at(0).toBool(), done.at(0).at(1).toString()};
  }
  std::string Kept() const { return StandIn::ReadFile(Updater->KeptPath()); }
  QStringList ToolsFolder() const {
    return QDir(QString::fromStdString(Store.Path() + "/tools"))
        .entryList(QDir::Files | QDir::Hidden);
  }

  StandIn::TTempDir Store;
  TFakeRelease Release;
  std::unique_ptr<TFixtureServer> Server = std::make_unique<TFixtureServer>(Release.Dir.Path());
  StandIn::TScopedEnv Env{ToolRelease::kTestServerVariable, Server->Url("")};
  std::unique_ptr<TToolUpdater> Updater = std::make_unique<TToolUpdater>(Store.Path() + "/");
};

#ifndef _WIN32
TEST_F(ToolUpdater, InstallsAVerifiedCopyAndEveryFailureLeavesTheOldOne) {
  ASSERT_FALSE(Release.Asset.empty());
  EXPECT_EQ(Updater->ReleaseBase().toStdString(), Server->Url(""));
  Release.Publish(Script("2026.12.30"), Script("2026.12.30"));
  auto [installed, said] = Run(*Updater);
  ASSERT_TRUE(installed) << said.toStdString();
  EXPECT_EQ(Kept(), Script("2026.12.30"));
  EXPECT_TRUE(QFileInfo(QString::fromStdString(Updater->KeptPath())).isExecutable());
  EXPECT_EQ(ToolsFolder(), QStringList{"yt-dlp"});
  // It runs, and says what it is.
  EXPECT_EQ(ProbeTool(Updater->KeptPath()).Version, "2026.12.30");

  struct {
    const char* Name;
    std::function<void()> Break;
    const char* Said;
  } cases[] = {
      {"wrong checksum", [&] { Release.Publish(Script("2027.01.01"), Script("2027.01.02")); },
       "does not match the release's checksum"},
      {"cut transfer",
       [&] {
         Release.Publish(Script("2027.01.01") + std::string(4000, '#'),
                         Script("2027.01.01") + std::string(4000, '#'));
         StandIn::WriteFile(Release.Dir.File(Release.Asset + ".cut"), "");
       },
       "Nothing was replaced"},
      {"sums that name no build",
       [&] { StandIn::WriteFile(Release.Dir.File("SHA2-256SUMS"), "nothing\n"); }, "name no"},
      {"server gone", [&] { Server.reset(); }, "could not be fetched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Break();
    auto [ok, message] = Run(*Updater);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.contains(QLatin1String(c.Said))) << message.toStdString();
    EXPECT_EQ(Kept(), Script("2026.12.30"));
    EXPECT_EQ(ToolsFolder(), QStringList{"yt-dlp"});
  }
}
#endif

#ifndef _WIN32
// The daily check: nothing fetched when the copy is current; a new one waits for the end
// of the download that runs, whose program is never replaced under it.
TEST_F(ToolUpdater, DailyCheckFetchesOnlyWhatIsNewAndInstallsBetweenJobs) {
  Updater->SkipWhenCurrent = true;
  bool jobRuns = true;
  Updater->MayInstall = [&] { return !jobRuns; };
  Release.Publish(Script("2026.12.30"), Script("2026.12.30"));

  QSignalSpy done(Updater.get(), &TToolUpdater::Finished);
  Updater->Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Updater->Waiting(); }, 30000));
  EXPECT_TRUE(done.isEmpty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Updater->KeptPath())));
  jobRuns = false;
  Updater->InstallWaiting();
  ASSERT_EQ(done.count(), 1);
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_EQ(Kept(), Script("2026.12.30"));

  // The same build again: the sums say so, and the program is not asked for (it is gone).
  std::filesystem::remove(Release.Dir.File(Release.Asset));
  auto [installed, said] = Run(*Updater);
  EXPECT_FALSE(installed);
  EXPECT_EQ(said, "The yt-dlp kept by Morva is the latest.");
  EXPECT_EQ(Kept(), Script("2026.12.30"));
}
#endif

#ifndef _WIN32
// The program a running download started keeps running when a new copy replaces it.
TEST_F(ToolUpdater, ARunningDownloadIsNotDisturbedByAnInstall) {
  const std::string old =
      "#!/bin/sh\necho '[download] Destination: clip.mp4'\nsleep 1\necho 'old copy done'\n";
  Release.Publish(old, old);
  ASSERT_TRUE(Run(*Updater).first);

  TSynchronizer sync([](TSynchronizer::TTask task) {
    QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
  });
  std::vector<std::string> lines;
  bool finished = false;
  TJobValues job;
  job.Kind = TJobKind::Media;
  job.Format = "best";
  job.Address = "https://x.invalid/v";
  job.Executable = Updater->KeptPath();
  TDownloader* worker = nullptr;
  TDownloader downloader(
      job, sync,
      [&] {
        for (std::string& line : worker->TakeLines()) lines.push_back(std::move(line));
      },
      [&] { finished = true; });
  worker = &downloader;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines.empty(); }, 10000));

  Release.Publish(Script("2027.01.01"), Script("2027.01.01"));
  auto [installed, said] = Run(*Updater);
  EXPECT_TRUE(installed) << said.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
  sync.Close();
  EXPECT_EQ(lines, (std::vector<std::string>{"[download] Destination: clip.mp4", "old copy done"}));
  EXPECT_EQ(Kept(), Script("2027.01.01"));
}
#endif

TEST_F(ToolUpdater, CancelReplacesNothing) {
  Release.Publish(Script("2026.12.30"), Script("2026.12.30"));
  QSignalSpy done(Updater.get(), &TToolUpdater::Finished);
  Updater->Start();
  EXPECT_TRUE(Updater->Running());
  Updater->Cancel();
  ASSERT_TRUE(done.count() == 1 || done.wait(10000));
  EXPECT_FALSE(done.at(0).at(0).toBool());
  EXPECT_TRUE(done.at(0).at(1).toString().contains(QLatin1String("cancelled")));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Updater->KeptPath())));
  EXPECT_FALSE(Updater->Running());
}

#endif  // _WIN32

}  // namespace
