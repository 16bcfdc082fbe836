// A history that could not be read, or that belongs to another Morva, is never written
// over; what a crash or a damaged file left behind is cleaned up or kept aside.

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"
#include "store/StoreFile.h"
#include "util/DateTime.h"

namespace {

namespace fs = std::filesystem;
using StandIn::ReadFile;
using StandIn::WriteFile;

class StoreSafetyTest : public CoreFixture {
 protected:
  std::string StorePath() const { return StoreFolder() + kStoreFileName; }

  // A store holding one finished record.
  void SeedStore(const std::string& address = "https://example.org/kept") {
    TDLInfo& item = Current();
    item.Address = address;
    item.State = dlsDownloaded;
    ASSERT_TRUE(Core->SaveStore());
    Core->History().clear();
  }

  // A fresh working state on the same store, as the next start of the program.
  std::unique_ptr<TMainCore> Restart(TFakeView& view) {
    auto core = std::make_unique<TMainCore>(view, StoreFolder(), Profile());
    return core;
  }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Users, permission bits, FIFOs, devices and symbolic links: POSIX.
#ifndef _WIN32
// Runs `body` in a child process as a user without privileges (nobody when the tests run
// as root, the user itself otherwise) and returns its exit status; 0 is success.
int RunUnprivileged(const std::function<int()>& body) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && !nobody) return -1;
  const uid_t uid = nobody ? nobody->pw_uid : 0;
  const gid_t gid = nobody ? nobody->pw_gid : 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// The temp folder of the fixture, reachable by the unprivileged user.
void OpenUp(const std::string& folder, mode_t mode) {
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

TEST_F(StoreSafetyTest, StoresThatCannotBeReadAreRefusedAtOnceAndNeverWritten) {
  struct TCase {
    const char* What;
    std::function<void(const std::string& path)> Make;
    const char* Message;
  };
  const TCase cases[] = {
      {"a folder", [](const std::string& p) { fs::create_directories(p); }, "Is a directory"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"a link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"a file above the size ceiling",
       [](const std::string& p) {
         // Sparse: it costs no disk space.
         WriteFile(p, "<store>");
         fs::resize_file(p, kStoreSizeLimit + 1);
       },
       "more than the 2 GiB"},
  };
  // Also as the program starts: the head read on a thread of its own before the window.
  for (const bool headAhead : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.What) + (headAhead ? ", head read ahead" : ""));
      fs::remove_all(StoreFolder());
      fs::create_directories(StoreFolder());
      c.Make(StorePath());
      const auto before = fs::symlink_status(StorePath()).type();

      TFakeView view;
      auto core = Restart(view);
      // A FIFO opened for reading would wait for a writer for good: end the test instead.
      ::alarm(20);
      if (headAhead) core->UseHeadRead(std::make_unique<TStoreHeadRead>(StoreFolder()));
      core->Startup();
      ::alarm(0);
      ASSERT_EQ(view.Errors.size(), 1u);
      EXPECT_NE(view.Errors[0].find(c.Message), std::string::npos) << view.Errors[0];
      EXPECT_NE(view.Errors[0].find("saves nothing until the problem is mended"),
                std::string::npos);
      EXPECT_TRUE(core->SavingOff());

      // Jobs still start and end; nothing reaches the file.
      view.Address = "https://example.org/new";
      core->Jobs().AddOrReuseItem("https://example.org/new", core->EntryRequest(TJobKind::Media), false);
      EXPECT_FALSE(core->SaveStore());
      core->History()[0]->Progress = 100;
      core->Jobs().JobFinished();
      EXPECT_EQ(core->History()[0]->State, dlsDownloaded);
      EXPECT_EQ(view.Errors.size(), 1u);
      EXPECT_EQ(fs::symlink_status(StorePath()).type(), before);
      EXPECT_EQ(Entries(StoreFolder()), std::vector<std::string>{kStoreFileName});
    }
  }
}

TEST_F(StoreSafetyTest, UnreadableStoreOfAnotherUserIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
  SeedStore();
  const std::string before = ReadFile(StorePath());
  OpenUp(Temp.Path(), 0755);
  OpenUp(StoreFolder(), 0777);  // the folder would let anyone rename a new file over it
  ASSERT_EQ(::chmod(StorePath().c_str(), 0600), 0);

  const int status = RunUnprivileged([&] {
    TFakeView view;
    auto core = Restart(view);
    core->Startup();
    if (view.Errors.size() != 1) return 1;
    if (view.Errors[0].find("Permission denied") == std::string::npos) return 2;
    if (view.Errors[0].find("saves nothing until") == std::string::npos) return 3;
    core->Jobs().AddOrReuseItem("https://example.org/new", core->EntryRequest(TJobKind::Media), false);
    if (core->SaveStore()) return 4;
    core->Jobs().JobFinished();
    return view.Errors.size() == 1 ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(StorePath()), before);
  EXPECT_EQ(Entries(StoreFolder()), std::vector<std::string>{kStoreFileName});
}

TEST_F(StoreSafetyTest, ReadOnlyStoreIsNotReplacedNorOneInAClosedFolderRewrittenInPlace) {
  if (::geteuid() == 0 && !::getpwnam("nobody")) GTEST_SKIP() << "no user nobody";
  SeedStore();
  const std::string before = ReadFile(StorePath());
  OpenUp(Temp.Path(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(StorePath().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  // Read-only file in a folder anyone may write: the save fails with the system's words.
  OpenUp(StoreFolder(), 0777);
  ASSERT_EQ(::chmod(StorePath().c_str(), 0444), 0);
  int status = RunUnprivileged([&] {
    TFakeView view;
    auto core = Restart(view);
    core->Startup();
    if (!view.Errors.empty() || core->History().size() != 1) return 1;
    core->Jobs().AddOrReuseItem("https://example.org/new", core->EntryRequest(TJobKind::Media), false);
    if (core->SaveStore()) return 2;
    if (view.Errors.size() != 1 || view.Errors[0].find("Permission denied") == std::string::npos)
      return 3;
    // Shown once, not at every job event.
    if (core->SaveStore() || view.Errors.size() != 1) return 4;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(StorePath()), before);
  EXPECT_EQ(Entries(StoreFolder()), std::vector<std::string>{kStoreFileName});

  // Writable file in a folder that takes no new file: not rewritten in place (a kill
  // half way would tear it); the error names the folder and says what to do, once.
  ASSERT_EQ(::chmod(StorePath().c_str(), 0644), 0);
  OpenUp(StoreFolder(), 0555);
  status = RunUnprivileged([&] {
    TFakeView view;
    auto core = Restart(view);
    core->Startup();
    if (!view.Errors.empty() || core->History().size() != 1) return 1;
    core->Jobs().AddOrReuseItem("https://example.org/new", core->EntryRequest(TJobKind::Media), false);
    if (core->SaveStore()) return 2;
    if (view.Errors.size() != 1 || view.Errors[0].find("takes no new file") == std::string::npos ||
        view.Errors[0].find(Temp.Path()) == std::string::npos)
      return 3;
    if (core->SaveStore() || view.Errors.size() != 1) return 4;
    return 0;
  });
  OpenUp(StoreFolder(), 0755);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(StorePath()), before);
  EXPECT_EQ(Entries(StoreFolder()), std::vector<std::string>{kStoreFileName});
}

// A save killed at any moment, here by the system itself at a chosen byte (the file size
// limit's SIGXFSZ), in a folder that takes no new file: the history must still load
// whole. A rewrite in place tore it.
TEST_F(StoreSafetyTest, ASaveKilledHalfWayInAClosedFolderLeavesTheHistoryWhole) {
  if (::geteuid() == 0 && !::getpwnam("nobody")) GTEST_SKIP() << "no user nobody";
  constexpr int kRecords = 400;
  {
    THistory history;
    for (int i = 0; i < kRecords; ++i) {
      auto item = std::make_unique<TDLInfo>();
      item->Address = "https://example.org/watch?v=" + std::to_string(i);
      item->Filename = "clip " + std::to_string(i) + ".mp4";
      item->State = dlsDownloaded;
      history.push_back(std::move(item));
    }
    TOptions options;
    options.SetDefaults();
    ::SaveStore(StoreFolder(), history, {}, options);
  }
  const std::string before = ReadFile(StorePath());
  OpenUp(Temp.Path(), 0755);
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_EQ(::chown(StorePath().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chmod(StorePath().c_str(), 0666), 0);
  OpenUp(StoreFolder(), 0555);

  for (const rlim_t limit :
       {rlim_t(1), rlim_t(before.size() / 4), rlim_t(before.size() / 2), rlim_t(before.size() - 64)}) {
    SCOPED_TRACE("killed at byte " + std::to_string(limit));
    const int status = RunUnprivileged([&] {
      TFakeView view;
      auto core = Restart(view);
      core->Startup();
      if (core->History().size() != std::size_t(kRecords)) return 1;
      // One record removed: the save moves every byte after it, and needs no more room
      // than the file has.
      core->History().erase(core->History().begin());
      const rlimit fsize{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) return 2;
      core->SaveStore();
      return 0;
    });
    EXPECT_TRUE(status == 0 || status == 100 + SIGXFSZ) << status;
    THistory history;
    std::vector<std::string> folders;
    TOptions options;
    // Cut short, the save is not whole: the last whole one is the file as it was.
    ASSERT_NO_THROW(LoadStore(StoreFolder(), history, folders, options));
    EXPECT_EQ(history.size(), std::size_t(kRecords));
  }
  OpenUp(StoreFolder(), 0755);
}

TEST_F(StoreSafetyTest, StoreThatIsALinkIsSavedToItsTarget) {
  const std::string elsewhere = Temp.Path() + "/sync/";
  fs::create_directories(elsewhere);
  fs::create_directories(StoreFolder());
  // A relative link, as users make them.
  fs::create_symlink("../sync/history.xml", StorePath());
  {
    TDLInfo& item = Current();
    Core->History().SetAddress(item, "https://example.org/linked");
    ASSERT_TRUE(Core->SaveStore());
  }
  EXPECT_TRUE(fs::is_symlink(StorePath()));
  ASSERT_TRUE(fs::is_regular_file(elsewhere + "history.xml"));

  TFakeView view;
  auto core = Restart(view);
  core->Startup();
  ASSERT_EQ(core->History().size(), 1u);
  EXPECT_EQ(core->History()[0]->Address, "https://example.org/linked");
  core->Jobs().AddOrReuseItem("https://example.org/second", core->EntryRequest(TJobKind::Media), false);
  ASSERT_TRUE(core->SaveStore());
  EXPECT_TRUE(fs::is_symlink(StorePath()));
  EXPECT_NE(ReadFile(elsewhere + "history.xml").find("https://example.org/second"),
            std::string::npos);
  EXPECT_EQ(Entries(StoreFolder()), std::vector<std::string>{kStoreFileName});
  EXPECT_EQ(Entries(elsewhere), std::vector<std::string>{"history.xml"});
}
#endif

TEST_F(StoreSafetyTest, LeftoversOfKilledSavesGoOnlyWhileThisMorvaHoldsTheStore) {
  SeedStore();
  const std::vector<std::string> own = {"morva_store.xml.tmp-123-0", "morva_store.xml.tmp-9-88"};
  const std::vector<std::string> foreign = {"morva_store.xml.tmp-1-x", "other.xml.tmp-1-1",
                                            "morva_store.xml.tmp-77", "morva_store.xml.tmp-5-5.bak",
                                            "morva_store.xml.tmp--1"};
  const auto make = [&] {
    for (const auto& name : own) WriteFile(StoreFolder() + name, std::string(4096, 'x'));
    for (const auto& name : foreign) WriteFile(StoreFolder() + name, "keep");
    fs::create_directories(StoreFolder() + "morva_store.xml.tmp-4-4");
  };
  make();

  // Another Morva holds the store: nothing is removed, nothing saved.
  {
    TFakeView view;
    auto core = Restart(view);
    core->SetStoreNotHeld("Another Morva is using this history.");
    core->Startup();
    ASSERT_EQ(view.Errors.size(), 1u);
    EXPECT_EQ(view.Errors[0], "Another Morva is using this history.");
    EXPECT_EQ(core->History().size(), 1u);  // read all the same
    core->Jobs().AddOrReuseItem("https://example.org/new", core->EntryRequest(TJobKind::Media), false);
    EXPECT_FALSE(core->SaveStore());
    for (const auto& name : own) EXPECT_TRUE(fs::exists(StoreFolder() + name)) << name;
  }

  TFakeView view;
  auto core = Restart(view);
  core->Startup();
  EXPECT_TRUE(view.Errors.empty());
  for (const auto& name : own) EXPECT_FALSE(fs::exists(StoreFolder() + name)) << name;
  for (const auto& name : foreign) EXPECT_TRUE(fs::exists(StoreFolder() + name)) << name;
  EXPECT_TRUE(fs::is_directory(StoreFolder() + "morva_store.xml.tmp-4-4"));
  ASSERT_EQ(core->History().size(), 1u);
}

TEST_F(StoreSafetyTest, DamagedStoreIsCopiedAsideOnceBeforeTheFirstSave) {
  Core->History().SetAddress(Current(), "https://example.org/a");
  Older("https://example.org/b");
  Older("https://example.org/c");
  ASSERT_TRUE(Core->SaveStore());
  const std::string full = ReadFile(StorePath());
  // Cut inside the third item, as a disk error or a broken copy would leave it.
  const std::string damaged = full.substr(0, full.find("https://example.org/c") + 10);
  WriteFile(StorePath(), damaged);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 2) WriteFile(StorePath(), damaged);
    TFakeView view;
    auto core = Restart(view);
    core->Startup();
    EXPECT_TRUE(view.Errors.empty());
    EXPECT_TRUE(view.Messages.empty());
    ASSERT_GE(core->History().size(), 2u);
    EXPECT_EQ(core->History()[1]->Address, "https://example.org/b");
    EXPECT_EQ(Entries(StoreFolder()).size(), std::size_t(run));  // the store and earlier copies

    ASSERT_TRUE(core->SaveStore());
    ASSERT_EQ(view.Messages.size(), 1u);
    const TDateParts today = DecodeOleDate(Platform::NowOle());
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", today.Year, today.Month, today.Day);
    const std::string copy =
        StoreFolder() + "morva_store.damaged-" + date + (run == 1 ? ".xml" : "-2.xml");
    EXPECT_NE(view.Messages[0].find(copy), std::string::npos) << view.Messages[0];
    EXPECT_EQ(ReadFile(copy), damaged);
    // Once: the next saves go on without another copy or word.
    ASSERT_TRUE(core->SaveStore());
    EXPECT_EQ(view.Messages.size(), 1u);
    EXPECT_EQ(Entries(StoreFolder()).size(), std::size_t(run + 1));
  }

  // A complete file in another layout (edited by hand) is no damage.
  WriteFile(StorePath(),
            "<store><history><items><count type=\"1\">1</count><item id=\"0\">"
            "<address type=\"3\">x</address></item></items></history></store>\r\n");
  TFakeView view;
  auto core = Restart(view);
  core->Startup();
  ASSERT_TRUE(core->SaveStore());
  EXPECT_TRUE(view.Messages.empty());
  EXPECT_EQ(Entries(StoreFolder()).size(), 3u);
}

TEST_F(StoreSafetyTest, ItemsBeyondADamagedCountAreKeptAndDownloadingLoadsAsStopped) {
  fs::create_directories(StoreFolder());
  std::string items;
  for (int id = 20; id <= 22; ++id)
    items += "<item id=\"" + std::to_string(id) + "\"><address type=\"3\">https://example.org/" +
             std::to_string(id) + "</address><state type=\"1\">" + (id == 21 ? "1" : "2") +
             "</state></item>";
  WriteFile(StorePath(), "<store><history><items><count type=\"1\">23</count>" + items +
                             "</items></history><folders><items><count type=\"1\">1</count>"
                             "<item id=\"3\"><location type=\"3\">/media/x/</location></item>"
                             "</items></folders></store>");
  TFakeView view;
  auto core = Restart(view);
  core->Startup();
  ASSERT_EQ(core->History().size(), 23u);
  EXPECT_EQ(core->History()[20]->Address, "https://example.org/20");
  EXPECT_EQ(core->History()[22]->Address, "https://example.org/22");
  // No job runs at start: a record a crash left Downloading is Stopped.
  EXPECT_EQ(core->History()[21]->State, dlsStopped);
  EXPECT_EQ(core->History()[22]->State, dlsDownloaded);
  // The folder's count is 1, but its one item has id 3: it is beyond the count.
  EXPECT_TRUE(core->Folders().empty());
  ASSERT_TRUE(core->SaveStore());

  THistory history;
  std::vector<std::string> folders;
  TOptions options;
  LoadStore(StoreFolder(), history, folders, options);
  ASSERT_EQ(history.size(), 23u);
  for (int id = 20; id <= 22; ++id)
    EXPECT_EQ(history[std::size_t(id)]->Address, "https://example.org/" + std::to_string(id));
  EXPECT_EQ(history[21]->State, dlsStopped);
}

}  // namespace
