// The queue against the real yt-dlp and a local server that sends slowly: a pasted list,
// an address handed in by a second `morva ADDRESS`, Cancel during the queue, a restart
// with Queued records. A watcher reads /proc throughout: never two tools at once.
#include <dirent.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "FixtureServer.h"
#include "WindowTestSupport.h"
#include "app/SingleInstance.h"

namespace {

using AppE2E = TWindowTest;

// Watches this process's children: how many yt-dlp processes run at once, and the
// address each new one was given (its last argument), in order.
class TToolWatcher {
 public:
  // The thread begins scanning while this object is still being built, which is sound only because
  // Thread is the last member: Stop, Most, Lock and Seen are ready before Watch() touches them.
  TToolWatcher() : Thread([this] { Watch(); }) {}
  // Stop has to be set before the join, since Watch() returns only on seeing it; the wait is then
  // at most the rest of one pass and its pause.
  ~TToolWatcher() {
    Stop = true;
    Thread.join();
  }
  int MostAtOnce() const { return Most.load(); }
  // Hands out a copy made under the lock, so a test can compare it while the thread goes on
  // adding.
  std::vector<std::string> Addresses() {
    std::lock_guard<std::mutex> lock(Lock);
    return Seen;
  }

 private:
  void Watch() {
    const std::string parent = std::to_string(::getpid());
    std::set<long> known;
    while (!Stop) {
      int now = 0;
      if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc)) {
          char* end = nullptr;
          const long pid = std::strtol(entry->d_name, &end, 10);
          // Keeps only names that are a whole positive number: "self" parses to 0 with `end` on
          // its first letter, and is passed over.
          if (pid <= 0 || *end) continue;
          const std::string base = std::string("/proc/") + entry->d_name;
          std::ifstream status(base + "/status");
          std::string line, ppid;
          while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) ppid = line.substr(line.find_first_not_of(" \t", 5));
          // Only direct children count, so a helper started by the tool itself is no second tool.
          // A process that ended since readdir leaves `ppid` empty and drops out here too.
          if (ppid != parent) continue;
          std::ifstream cmd(base + "/cmdline", std::ios::binary);
          std::vector<std::string> args;
          // The kernel ends each argument in cmdline with a NUL, so splitting there keeps spaces
          // inside an argument.
          for (std::string arg; std::getline(cmd, arg, '\0');) args.push_back(arg);
          bool tool = false;
          // Every argument is searched, not just the first: for a script the first one is its
          // interpreter.
          for (const std::string& a : args)
            if (a.find("yt-dlp") != std::string::npos) tool = true;
          // A child that has ended but is not yet reaped has an empty cmdline, so it no longer
          // counts as running.
          if (!tool || args.empty()) continue;
          ++now;
          // A tool is seen in many passes, but its pid enters `known` only once, so its address is
          // noted once, in the order of first sight.
          if (known.insert(pid).second) {
            std::lock_guard<std::mutex> lock(Lock);
            Seen.push_back(args.back());
          }
        }
        ::closedir(proc);
      }
      // This thread alone writes Most, so comparing and then storing loses no larger value.
      if (now > Most) Most = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::atomic<bool> Stop{false};
  std::atomic<int> Most{0};
  std::mutex Lock;
  std::vector<std::string> Seen;
  std::thread Thread;
};

class QueueE2E : public TWindowTest {
 protected:
  // Four pages, each with its own clip.
  void SetUp() override {
    Web = Dir.File("web");
    std::filesystem::create_directories(Web);
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      std::filesystem::copy_file(std::string(MORVA_WEB_DIR) + "/clip.mp4", Web + "/v" + n + ".mp4");
      WriteFile(Web + "/p" + n + ".html",
                "<!DOCTYPE html><html><head><title>Queue " + n +
                    "</title></head><body><video src=\"v" + n +
                    ".mp4\" controls></video></body></html>\n");
    }
  }
  std::string Page(const TFixtureServer& server, int n) const {
    return server.Url("p" + std::to_string(n) + ".html");
  }
  const TDLInfo* Record(const std::string& address) {
    for (const auto& item : Core().History())
      if (item->Address == address) return item.get();
    return nullptr;
  }
  // An address without a record gives dlsNone, which AllSettled() takes as not finished yet.
  TDLState StateOf(const std::string& address) {
    const TDLInfo* item = Record(address);
    return item ? item->State : dlsNone;
  }
  // Settled means ended in whatever way, stopped included, so the tests check the states
  // afterwards. The worker must be gone as well, not just the last record changed.
  bool AllSettled(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses) {
      const TDLState s = StateOf(a);
      if (s == dlsNone || s == dlsQueued || s == dlsDownloading) return false;
    }
    return !Core().Job().HasWorker();
  }
  // Pastes `text` into the address box with Ctrl+V and presses Download.
  void PasteAndDownload(TTestForm& form, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    form.eAddress->clear();
    form.eAddress->setFocus();
    QTest::keyClick(form.eAddress, Qt::Key_V, Qt::ControlModifier);
    QTest::mouseClick(form.btnDownload, Qt::LeftButton);
  }
  // `morva ADDRESS` as a user would type it while this window runs; true when it handed
  // the address over and ended with 0.
  static bool HandIn(const std::string& address) {
    QProcess morva;
    morva.start(QStringLiteral(MORVA_PROGRAM), {QString::fromStdString(address)});
    // waitForFinished() runs no event loop in this thread, so the window here acts on the address
    // only once the caller waits with WaitFor().
    return morva.waitForFinished(20000) && morva.exitStatus() == QProcess::NormalExit &&
           morva.exitCode() == 0;
  }

  std::string Web;
};

TEST_F(QueueE2E, APastedListAndAnAddressHandedInEndDownloadedInOrderOneToolAtATime) {
  TFixtureServer server(Web, 120);
  // Makes the test process the primary for this store, so the program started by HandIn() finds it
  // and hands over instead of opening its own window.
  TSingleInstance instance(StoreFolder());
  ASSERT_EQ(instance.Start({}), TSingleInstance::siPrimary);
  TTestForm& form = Open();
  QObject::connect(&instance, &TSingleInstance::ArgumentsReceived, &form,
                   &TMainForm::ArgumentsReceived);
  Core().Settings().Executable = "yt-dlp";
  const std::vector<std::string> pages = {Page(server, 1), Page(server, 2), Page(server, 3),
                                          Page(server, 4)};
  // Started before the paste, so the first tool is seen too.
  TToolWatcher watcher;
  // Mixed line ends and a trailing one: three addresses must give three rows, with no empty
  // fourth.
  PasteAndDownload(form, QString::fromStdString(pages[0] + "\n" + pages[1] + "\r\n" + pages[2] +
                                                "\n"));
  ASSERT_EQ(Rows(), 3);
  // Rows run newest first: row 0 is the third page, second in the queue, and row 2 is the first
  // page, already downloading.
  EXPECT_EQ(Cell(0, hcStatus), "Queued 2");
  EXPECT_EQ(Cell(1, hcStatus), "Queued 1");
  EXPECT_EQ(Cell(2, hcStatus), "Downloading");
  EXPECT_TRUE(form.lblOutput->text().endsWith(QStringLiteral(" (2 queued)")))
      << form.lblOutput->text().toStdString();

  // During the first job a second start hands in the fourth and returns at once.
  ASSERT_EQ(StateOf(pages[0]), dlsDownloading);
  // The first job must still be running here, otherwise the fourth address could start at once and
  // never show as queued.
  ASSERT_TRUE(HandIn(pages[3]));
  ASSERT_TRUE(WaitFor([&] { return StateOf(pages[3]) == dlsQueued; }, 10000));
  EXPECT_EQ(StateOf(pages[0]), dlsDownloading);
  EXPECT_TRUE(form.lblOutput->text().endsWith(QStringLiteral(" (3 queued)")));

  ASSERT_TRUE(WaitFor([&] { return AllSettled(pages); }, 180000));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(StateOf(pages[i]), dlsDownloaded);
    EXPECT_TRUE(std::filesystem::exists(HomeFolder() + Record(pages[i])->Filename));
  }
  // Equality also rules out a second run for a page, which would add its address again.
  EXPECT_EQ(watcher.Addresses(), pages);
  EXPECT_EQ(watcher.MostAtOnce(), 1);
  EXPECT_TRUE(Boxes.Messages.empty());
  EXPECT_FALSE(form.lblOutput->text().contains(QStringLiteral("queued")));
}

TEST_F(QueueE2E, CancelDuringTheSecondLeavesTheThirdAndFourthToRun) {
  TFixtureServer server(Web, 120);
  TTestForm& form = Open();
  Core().Settings().Executable = "yt-dlp";
  const std::vector<std::string> pages = {Page(server, 1), Page(server, 2), Page(server, 3),
                                          Page(server, 4)};
  TToolWatcher watcher;
  PasteAndDownload(form, QString::fromStdString(pages[0] + "\n" + pages[1] + "\n" + pages[2]));
  // Calls the window's slot directly; the hand-over between processes is no part of this test.
  form.ArgumentsReceived({QString::fromStdString(pages[3])});
  ASSERT_TRUE(WaitFor([&] {
    const TDLInfo* second = Record(pages[1]);
    // Progress above 0 makes Cancel hit a transfer under way, not one just starting.
    return second && second->State == dlsDownloading && second->Progress > 0;
  }, 60000));
  QTest::mouseClick(form.btnCancel, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return AllSettled(pages); }, 180000));
  EXPECT_EQ(StateOf(pages[0]), dlsDownloaded);
  EXPECT_EQ(StateOf(pages[1]), dlsStopped);
  EXPECT_EQ(StateOf(pages[2]), dlsDownloaded);
  EXPECT_EQ(StateOf(pages[3]), dlsDownloaded);
  // The cancelled page is in the list too, since its tool had already started.
  EXPECT_EQ(watcher.Addresses(), pages);
  EXPECT_EQ(watcher.MostAtOnce(), 1);
}

TEST_F(QueueE2E, ARestartWithTwoQueuedRecordsRunsThem) {
  TFixtureServer server(Web, 40);
  const std::vector<std::string> pages = {Page(server, 1), Page(server, 2)};
  {
    THistory history;
    // Newest first: the second page was queued after the first.
    history.push_back(MakeRecord(pages[1], HomeFolder(), "", dlsQueued));
    history.push_back(MakeRecord(pages[0], HomeFolder(), "", dlsQueued));
    TOptions options = DefaultOptions();
    // Set in the stored options because the queue starts with the window, before a test could
    // change the setting.
    options.Executable = "yt-dlp";
    SeedStore(std::move(history), {}, options);
  }
  TToolWatcher watcher;
  Open();
  ASSERT_TRUE(WaitFor([&] { return AllSettled(pages); }, 120000));
  EXPECT_EQ(StateOf(pages[0]), dlsDownloaded);
  EXPECT_EQ(StateOf(pages[1]), dlsDownloaded);
  EXPECT_EQ(watcher.Addresses(), pages);
  EXPECT_EQ(watcher.MostAtOnce(), 1);
  // Reads the saved store, not the window's records: a page still stored as queued would run again
  // at the next start.
  for (const auto& item : StoredHistory()) EXPECT_EQ(item->State, dlsDownloaded);
}

}  // namespace
