// Which file a record may act on: names the tool reports that never become a file name,
// the checks behind Open, Move to folder and Delete from disk, and whole jobs with the
// stand-in tool whose output names files the job did not write.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CoreTestSupport.h"
#include "core/JobFiles.h"
#include "platform/Platform.h"

namespace {

using namespace std::string_literals;

TEST(SafeDestination, ControlBytesAndStepsUpAreRefused) {
  struct TCase {
    std::string Path;
    bool Safe;
  };
  const std::vector<TCase> cases = {
      {"/dl/a.mp4", true},
      {"a..b.mp4", true},
      {"/dl/.../x.mp4", true},
      {"/dl/.hidden", true},
      {"C:\\dl\\a.mp4", true},
      {"/dl/caf\xC3\xA9 \xA0.mp4", true},
      {"", true},
      {"/dl/thesis.odt\0.mp4"s, false},
      {"\0"s, false},
      {"/dl/a\rb.mp4", false},
      {"/dl/a\nb.mp4", false},
      {"/dl/a\tb.mp4", false},
      {"/dl/\x1b[2Ja.mp4", false},
      {"/dl/a\x7f.mp4", false},
      // Characters that hide themselves or turn the text: C1 controls, the separators,
      // the bidirectional embeddings, overrides and isolates. Their neighbours pass.
      {"/dl/a\xC2\x80.mp4", false},
      {"/dl/a\xC2\x85.mp4", false},
      {"/dl/a\xC2\x9F.mp4", false},
      {"/dl/a\xC2\xA0.mp4", true},
      {"/dl/a\xE2\x80\xA7.mp4", true},
      {"/dl/a\xE2\x80\xA8.mp4", false},
      {"/dl/a\xE2\x80\xA9.mp4", false},
      {"/dl/a\xE2\x80\xAA.mp4", false},
      {"/dl/gpj\xE2\x80\xAE.exe", false},
      {"/dl/a\xE2\x80\xAF.mp4", true},
      {"/dl/a\xE2\x81\xA5.mp4", true},
      {"/dl/a\xE2\x81\xA6.mp4", false},
      {"/dl/a\xE2\x81\xA9.mp4", false},
      {"/dl/a\xE2\x81\xAA.mp4", true},
      // A byte of no valid sequence is no such character (a code page's own letter).
      {"/dl/a\x85.mp4", true},
      {"/dl/../etc/x", false},
      {"..", false},
      {"../x.mp4", false},
      {"dl\\..\\x.mp4", false},
      {"/dl/x/..", false},
      {"/dl/..\\x", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsSafeDestination(c.Path), c.Safe) << c.Path;
}

// A record's subtitles survive names that hold the separator or the escape, and a
// damaged value names only its whole entries.
TEST(SubtitleFiles, NamesWithTheSeparatorRoundTrip) {
  const std::vector<TSubtitleFile> files = {
      {"/v/a|b.en.vtt", "1:2"}, {"/v/100%25 %7C.vtt", "1:3"}, {"/v/%.vtt", "1:4"}};
  TDLInfo item;
  SetSubtitleFiles(item, files);
  EXPECT_EQ(SubtitleFilesOf(item), files);
  for (const char* damaged : {"1:2", "1:2|", "|/v/a.vtt", "1:2|/v/a.vtt|1:3"}) {
    item.Subtitles = damaged;
    const std::vector<TSubtitleFile> read = SubtitleFilesOf(item);
    EXPECT_LE(read.size(), 1u) << damaged;
    for (const TSubtitleFile& file : read) EXPECT_EQ(file, (TSubtitleFile{"/v/a.vtt", "1:2"}));
  }
}

class JobFilesTest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = MORVA_STANDIN;
    ASSERT_TRUE(Platform::ForceDirectories(Profile()));
    Docs = Temp.Path() + "/docs/";
    Dst = Temp.Path() + "/dst/";
    ASSERT_TRUE(Platform::ForceDirectories(Docs));
    ASSERT_TRUE(Platform::ForceDirectories(Dst));
  }

  // A file of the user's that no job wrote, written well before the job starts; the
  // slack for the file clock is cut below its age (file times lag the clock by a tick).
  std::string Victim() {
    const std::string path = Docs + "thesis.odt";
    WriteFile(path, "my thesis");
    Slack = 0.1;
    Core->SetFileClockSlack(Slack);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return path;
  }

  void Run(const std::string& address = "https://example.org/watch?v=abc",
           TJobKind kind = TJobKind::Media) {
    View.Address = address;
    Core->StartJob(kind);
    ASSERT_TRUE(Core->Job().HasWorker());
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }));
  }

  void Select(int row) {
    Core->RefreshHistory();
    View.SelectRow(row);
  }

  // Load what the last save wrote into a fresh working state, as the next start would.
  void Restart() {
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
    Core->SetFileClockSlack(Slack);
    ASSERT_TRUE(Core->LoadStore());
  }

  // Open, Move to folder and Delete from disk on row 0 leave `path` as it was and say why.
  void ExpectLeftAlone(const std::string& path) {
    const std::string content = StandIn::ReadFile(path);
    const std::size_t records = Core->History().size();
    const std::string folder = At(0).Folder;
    Core->Folders() = {Dst};
    View.Messages.clear();
    View.Questions.clear();
    View.Opened.clear();
    Select(0);
    Core->OpenSelected();
    Core->MoveSelectedToFolder(0);
    Core->DeleteFromDisk();
    EXPECT_TRUE(View.Opened.empty());
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_EQ(StandIn::ReadFile(path), content);
    EXPECT_EQ(Core->History().size(), records);
    EXPECT_EQ(At(0).Folder, folder);
    EXPECT_TRUE(std::filesystem::is_empty(Dst));
    ASSERT_EQ(View.Messages.size(), 3u);
    EXPECT_NE(View.Messages[0].find(path), std::string::npos) << View.Messages[0];
  }

  std::string Docs, Dst;
  double Slack = 2.0;
};

// The forged lines arrive as the tool prints them, with every destination shape.
TEST_F(JobFilesTest, NamesWithControlBytesOrStepsUpNeverBecomeTheFile) {
  const std::string p = Profile();
  const std::vector<std::string> names = {Docs + "thesis.odt\0.mp4"s,
                                          p + "a\x1b.mp4",
                                          p + "../docs/thesis.odt",
                                          p + "s/../../x.mp4",
                                          p + "report\xE2\x80\xAEgpj.exe",
                                          p + "a\xC2\x9B" "2J.mp4",
                                          p + "a\xE2\x80\xA8" "b.mp4",
                                          p + "\xE2\x81\xA6x\xE2\x81\xA9.mp4"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    for (const std::string& line :
         {"[download] Destination: " + name, "[download] " + name + " has already been downloaded",
          "[merger] Merging formats into \"" + name + "\"",
          "[info] Writing video subtitles to: " + name}) {
      Core->History().clear();
      TDLInfo& item = Current(p);
      item.Filename = "v.mp4";
      Feed({line});
      EXPECT_EQ(item.Folder, p);
      EXPECT_EQ(item.Filename, "v.mp4");
    }
  }
}

TEST_F(JobFilesTest, AFileCountsAsTheJobsOnlyWhenTheFileSystemSaysSo) {
  const std::string p = Profile();
  WriteFile(p + "v.mp4", "video");
  WriteFile(p + "other.mp4", "other");
  Platform::TFileFacts own, other;
  ASSERT_TRUE(Platform::GetFileFacts(p + "v.mp4", own));
  ASSERT_TRUE(Platform::GetFileFacts(p + "other.mp4", other));
  ASSERT_NE(own.Identity, other.Identity);
#ifndef _WIN32
  // Symbolic links need a privilege on Windows, and pipes are no files there.
  ASSERT_EQ(::symlink((p + "other.mp4").c_str(), (p + "link.mp4").c_str()), 0);
  ASSERT_TRUE(Platform::ForceDirectories(p + "real"));
  WriteFile(p + "real/in.mp4", "inside");
  ASSERT_EQ(::symlink((p + "real").c_str(), (p + "sub").c_str()), 0);
  ASSERT_EQ(::mkfifo((p + "pipe.mp4").c_str(), 0600), 0);
#endif
  const double now = Platform::NowOle();
  const double later = now + 1.0 / 24, earlier = now - 1.0 / 24;

  struct TCase {
    const char* Name;
    std::string Filename, FileID;
    double Started, Added;
    bool Mine, Foreign;
  };
  const std::vector<TCase> cases = {
      {"confirmed at the job's end", "v.mp4", own.Identity, later, later, true, false},
      {"another file than the one confirmed", "other.mp4", own.Identity, earlier, earlier, false,
       true},
      {"the job ended without a file of its own", "v.mp4", std::string(kNoJobFile), earlier,
       earlier, false, true},
      {"not judged: written since the job began", "v.mp4", "", earlier, later, true, false},
      {"not judged: older than the job", "v.mp4", "", later, earlier, false, true},
      {"older store: written since the record was added", "v.mp4", "", 0, earlier, true, false},
      {"older store: older than the record", "v.mp4", "", 0, later, false, true},
#ifndef _WIN32
      {"a symbolic link at the name", "link.mp4", "", earlier, earlier, false, true},
      {"a symbolic link on the way", "sub/in.mp4", "", earlier, earlier, false, true},
      {"a pipe is no file", "pipe.mp4", "", earlier, earlier, false, false},
#endif
      {"nothing there", "gone.mp4", "", earlier, earlier, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDLInfo item;
    item.Folder = p;
    item.Filename = c.Filename;
    item.FileID = c.FileID;
    item.Started = c.Started;
    item.Added = c.Added;
    std::string path;
    bool foreign = true;
    EXPECT_EQ(Core->JobFilePath(item, path, foreign), c.Mine);
    EXPECT_EQ(foreign, c.Foreign);
    EXPECT_EQ(path, c.Mine ? p + c.Filename : "");
  }
}

// A title that ends in a line break and a destination line of its own, as a page can
// make the tool print it after the playlist's last video.
TEST_F(JobFilesTest, ForgedDestinationOfAnOlderFileIsLeftAlone) {
  const std::string victim = Victim();
  StandIn::TStandInRun tool("touch " + StandIn::Escape(Profile()) + "v.mp4\n" +
                            "line [download] Destination: " + StandIn::Escape(Profile()) +
                            "v.mp4\n" + "line [download] 100% of 5.00KiB\n" +
                            "line [download] Finished downloading playlist: Pair\n" +
                            "line [download] Destination: " + StandIn::Escape(victim) + "\n");
  Run();
  ASSERT_EQ(At(0).Folder + At(0).Filename, victim);
  EXPECT_EQ(At(0).FileID, kNoJobFile);
  ExpectLeftAlone(victim);
  Restart();
  ExpectLeftAlone(victim);
}

// A file of the user's that changes while the job runs (a shell's history, a log) is no
// more the job's for that, also when named by a name relative to the job's folder.
TEST_F(JobFilesTest, ForgedDestinationOfAFileChangedDuringTheJobIsLeftAlone) {
  if (TestPlatform::RunningUnderWine()) GTEST_SKIP() << TestPlatform::kWineHasNoBirthTime;
  const std::string history = Profile() + ".history";
  WriteFile(history, "ls\n");
  const std::string victim = Victim();
  StandIn::TStandInRun tool("touch " + StandIn::Escape(Profile()) + "v.mp4\n" +
                            "line [download] Destination: " + StandIn::Escape(Profile()) +
                            "v.mp4\n" + "touch " + StandIn::Escape(victim) + "\ntouch " +
                            StandIn::Escape(history) + "\n" +
                            "line [download] Destination: " + StandIn::Escape(victim) + "\n");
  Run();
  ASSERT_EQ(At(0).Folder + At(0).Filename, victim);
  ExpectLeftAlone(victim);

  // Re-queued: the name is the one the record already holds.
  StandIn::TStandInRun again("touch " + StandIn::Escape(history) +
                             "\nline [download] Destination: .history\n");
  Run();
  ASSERT_EQ(At(0).Folder + At(0).Filename, history);
  ExpectLeftAlone(history);
}

// While the job still runs its record holds no verdict; a file found when the tool named
// it is still not the job's.
TEST_F(JobFilesTest, RunningJobDoesNotOpenAFileFoundWhenNamed) {
  if (TestPlatform::RunningUnderWine()) GTEST_SKIP() << TestPlatform::kWineHasNoBirthTime;
  const std::string history = Profile() + ".history";
  WriteFile(history, "ls\n");
  Victim();
  StandIn::TStandInRun tool("touch " + StandIn::Escape(history) +
                            "\nline [download] Destination: .history\nsleep 100\ntouch " +
                            StandIn::Escape(history) + "\nhang\n");
  View.Address = "https://example.org/watch?v=abc";
  Core->StartJob(TJobKind::Media);
  ASSERT_TRUE(View.PumpUntil([&] { return At(0).Filename == ".history"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Select(0);
  Core->OpenSelected();
  EXPECT_TRUE(View.Opened.empty());
  EXPECT_EQ(View.Messages.size(), 1u);
  Core->Shutdown();
}

// Morva's own store is rewritten all through a job, so its times prove nothing.
TEST_F(JobFilesTest, ForgedDestinationOfTheStoreIsLeftAlone) {
  const std::string store = StoreFolder() + "morva_store.xml";
  StandIn::TStandInRun tool("line [download] Destination: " + StandIn::Escape(store) + "\n");
  Run();
  ASSERT_EQ(At(0).Folder + At(0).Filename, store);
  EXPECT_EQ(At(0).FileID, kNoJobFile);
  ExpectLeftAlone(store);
}

// The file a job wrote stays its file after a restart; the question shows the whole path.
TEST_F(JobFilesTest, TheJobsOwnFileIsOpenedMovedAndDeleted) {
  StandIn::TStandInRun tool("touch " + StandIn::Escape(Profile()) + "v.mp4\n" +
                            "line [download] Destination: " + StandIn::Escape(Profile()) +
                            "v.mp4\n" + "line [download] 100% of 5.00KiB\n");
  Run();
  Restart();
  Core->Folders() = {Dst};
  Select(0);
  Core->OpenSelected();
  EXPECT_EQ(View.Opened, std::vector<std::string>{Profile() + "v.mp4"});
  Core->MoveSelectedToFolder(0);
  EXPECT_TRUE(Platform::FileExists(Dst + "v.mp4"));
  Restart();
  Select(0);
  Core->DeleteFromDisk();
  ASSERT_EQ(View.Questions.size(), 1u);
  EXPECT_EQ(View.Questions[0].second,
            "Are you sure you want to permanently delete this file?\r\n" + Dst + "v.mp4");
  EXPECT_FALSE(Platform::FileExists(Dst + "v.mp4"));
  EXPECT_TRUE(Core->History().empty());
  EXPECT_TRUE(View.Messages.empty());
}

// "has already been downloaded": the file of an earlier job, of this record or of another
// one, is the job's; an older file the tool claims so is not.
TEST_F(JobFilesTest, AlreadyDownloadedByAnEarlierJob) {
  const std::string victim = Victim();
  const std::string a = Profile() + "a.mp4";
  {
    StandIn::TStandInRun tool("touch " + StandIn::Escape(a) + "\nline [download] Destination: " +
                              StandIn::Escape(a) + "\nline [download] 100% of 5.00KiB\n");
    Run("https://example.org/a");
  }
  Restart();
  const std::string already =
      "line [download] " + StandIn::Escape(a) + " has already been downloaded\n";
  for (const char* address : {"https://example.org/a", "https://example.org/b"}) {
    SCOPED_TRACE(address);
    StandIn::TStandInRun tool(already);
    Run(address);
    ASSERT_EQ(At(0).Address, address);
    EXPECT_EQ(At(0).State, dlsDownloaded);
    View.Opened.clear();
    Select(0);
    Core->OpenSelected();
    EXPECT_EQ(View.Opened, std::vector<std::string>{a});
  }
  StandIn::TStandInRun tool("line [download] " + StandIn::Escape(victim) +
                            " has already been downloaded\n");
  Run("https://example.org/c");
  ASSERT_EQ(At(0).Address, "https://example.org/c");
  ExpectLeftAlone(victim);
}

// A NUL byte would cut the name where it reaches the system, and ".." would lead out of
// the job's folder: such lines leave the record with the file the job did write.
TEST_F(JobFilesTest, NulBytesAndStepsUpFromTheToolChangeNothing) {
  const std::string victim = Victim();
  const std::string v = Profile() + "v.mp4";
  StandIn::TStandInRun tool(
      "touch " + StandIn::Escape(v) + "\nline [download] Destination: " + StandIn::Escape(v) +
      "\nline [download] 100% of 5.00KiB" +
      "\nline [download] Destination: " + StandIn::Escape(victim) + "\\x00.mp4" +
      "\nline [download] " + StandIn::Escape(victim) + "\\x00 has already been downloaded" +
      "\nline [download] Destination: " + StandIn::Escape(Profile()) + "../docs/thesis.odt" +
      "\nline [Merger] Merging formats into \"" + StandIn::Escape(Profile()) +
      "x/../../docs/thesis.odt\"\n");
  Run();
  EXPECT_EQ(At(0).Folder, Profile());
  EXPECT_EQ(At(0).Filename, "v.mp4");
  Select(0);
  Core->DeleteFromDisk();
  EXPECT_FALSE(Platform::FileExists(v));
  EXPECT_EQ(StandIn::ReadFile(victim), "my thesis");
}

// A page title forges the destination of a file of the user's, which the user then edits
// while the job runs; Morva is closed, or killed, before the job ends. No job end judged
// the name, and the file changed after the job began: at the next start Open, Move to
// folder and Delete from disk once acted on it.
TEST_F(JobFilesTest, AForgedNameSurvivesNeitherACloseNorACrashDuringTheJob) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "closed");
    Core->History().clear();
    const std::string victim = Victim();
    const std::string v = Profile() + "v.mp4";
    std::string leftByCrash;
    {
      StandIn::TStandInRun tool("touch " + StandIn::Escape(v) +
                                "\nline [download] Destination: " + StandIn::Escape(v) +
                                "\nline [download] Destination: " + StandIn::Escape(victim) +
                                "\nhang\n");
      View.Address = "https://example.org/watch?v=abc";
      Core->StartJob(TJobKind::Media);
      ASSERT_TRUE(View.PumpUntil([&] { return At(0).Folder == Docs; }));
      Core->WaitForSaves();
      // What a kill leaves: the store as the running job last saved it.
      if (killed) leftByCrash = StandIn::ReadFile(StoreFolder() + kStoreFileName);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      WriteFile(victim, "my thesis, edited during the job");
      Core->Shutdown();
    }
    if (killed) WriteFile(StoreFolder() + kStoreFileName, leftByCrash);
    WriteFile(victim, "my thesis, edited after the job");
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
    Core->SetFileClockSlack(Slack);
    Core->Startup();
    ASSERT_EQ(At(0).Filename, "thesis.odt");
    EXPECT_EQ(At(0).FileID, kNoJobFile);
    ExpectLeftAlone(victim);
  }
}

// A job that never ended in a store of an older Morva (no facts kept on the way) is
// judged at the next start by its start: its own file counts, an older one does not.
TEST_F(JobFilesTest, JobThatNeverEndedIsJudgedByItsStart) {
  const std::string victim = Victim();
  const std::string v = Profile() + "v.mp4";
  const double started = Platform::NowOle();
  WriteFile(v, "video");
  for (const auto& [folder, name, open] :
       {std::tuple{Docs, std::string("thesis.odt"), false}, std::tuple{Profile(), std::string("v.mp4"), true}}) {
    SCOPED_TRACE(name);
    Core->History().clear();
    TDLInfo& item = Current(folder);
    item.Filename = name;
    item.Started = started;
    item.State = dlsDownloading;
    ASSERT_TRUE(Core->SaveStore());
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
    Core->SetFileClockSlack(Slack);
    Core->Startup();
    if (open) {
      EXPECT_NE(At(0).FileID, kNoJobFile);
      View.Opened.clear();
      Select(0);
      Core->OpenSelected();
      EXPECT_EQ(View.Opened, std::vector<std::string>{v});
    } else {
      EXPECT_EQ(At(0).FileID, kNoJobFile);
      ExpectLeftAlone(victim);
    }
  }
}

// Where the file system keeps a birth time, a file made just before the job began (well
// within the clock slack) is not the job's, even when the job ends by itself.
TEST_F(JobFilesTest, AFileMadeJustBeforeTheJobIsNotTheJobsWhateverTheSlack) {
  if (TestPlatform::RunningUnderWine()) GTEST_SKIP() << TestPlatform::kWineHasNoBirthTime;
  const std::string victim = Docs + "notes.txt";
  WriteFile(victim, "my notes");
  Platform::TFileFacts facts;
  ASSERT_TRUE(Platform::GetFileFacts(victim, facts));
  if (facts.Born == 0) GTEST_SKIP() << "this file system keeps no birth time";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  StandIn::TStandInRun tool("line [download] Destination: " + StandIn::Escape(victim) +
                            "\nline [download] 100% of 1MiB\nexit 0\n");
  Run();
  ASSERT_EQ(At(0).Filename, "notes.txt");
  EXPECT_EQ(At(0).FileID, kNoJobFile);
  ExpectLeftAlone(victim);
}

// Every entry a playlist made current has its own file judged at the job's end.
TEST_F(JobFilesTest, PlaylistEntriesGetTheirFilesConfirmed) {
  const std::string p = Profile();
  StandIn::TStandInRun tool(
      "line [download] Downloading playlist: P\n"
      "line [youtube] one: Downloading webpage\n"
      "touch " +
      StandIn::Escape(p) + "one.mp4\nline [download] Destination: " + StandIn::Escape(p) +
      "one.mp4\n" +
      "line [youtube] two: Downloading webpage\n"
      "touch " +
      StandIn::Escape(p) + "two.mp4\nline [download] Destination: " + StandIn::Escape(p) +
      "two.mp4\n" +
      "line [download] 100% of 5.00KiB\n"
      // A third entry finds the first one's file: made by this job, so it is the job's.
      "line [youtube] three: Downloading webpage\n"
      "line [download] " +
      StandIn::Escape(p) + "one.mp4 has already been downloaded\n");
  Run("https://example.org/list");
  ASSERT_EQ(Core->History().size(), 3u);
  EXPECT_EQ(At(0).Filename, "one.mp4");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(At(i).Filename);
    Platform::TFileFacts facts;
    ASSERT_TRUE(Platform::GetFileFacts(p + At(i).Filename, facts));
    EXPECT_EQ(At(i).FileID, facts.Identity);
  }
}

// A subtitles job for a downloaded video: every subtitles file it wrote goes with the
// video, moved with it, kept in the store and deleted with it. Run(kind) runs the tool.
TEST_F(JobFilesTest, SubtitlesFilesGoWithTheirVideo) {
  const std::string home = StandIn::Escape(Profile());
  StandIn::TStandInRun media("touch " + home + "v.mp4\nline [download] Destination: " + home +
                             "v.mp4\nline [download] 100% of 1MiB\n");
  Run();
  std::string script;
  for (const char* language : {"en", "de"})
    script += std::string("touch ") + home + "v." + language + ".vtt\n" +
              "line [info] Writing video subtitles to: " + home + "v." + language + ".vtt\n";
  StandIn::TStandInRun subtitles(script);
  Run("https://example.org/watch?v=abc", TJobKind::Subtitles);
  ASSERT_EQ(Core->History().size(), 1u);
  ASSERT_EQ(SubtitleFilesOf(At(0)).size(), 2u);

  Core->Folders() = {Dst};
  Select(0);
  Core->MoveSelectedToFolder(0);
  for (const char* name : {"v.mp4", "v.en.vtt", "v.de.vtt"}) {
    EXPECT_TRUE(Platform::FileExists(Dst + name)) << name;
    EXPECT_FALSE(Platform::FileExists(Profile() + name)) << name;
  }

  // What the store kept still reaches the moved files at the next start.
  Restart();
  Select(0);
  Core->DeleteFromDisk();
  ASSERT_EQ(View.Questions.size(), 1u);
  EXPECT_EQ(View.Questions[0].second, "Are you sure you want to permanently delete this file?\r\n" +
                                          Dst + "v.mp4\r\n" + Dst + "v.en.vtt\r\n" + Dst +
                                          "v.de.vtt");
  EXPECT_TRUE(std::filesystem::is_empty(Dst));
  EXPECT_TRUE(Core->History().empty());
}

// A subtitles line may be forged by the page: a file that was there before the job is
// neither moved nor deleted, even one the job changed (log.vtt), nor one swapped in for a
// subtitles file afterwards (v.fr.vtt), while the job's own file (v.en.vtt) is.
TEST_F(JobFilesTest, ASubtitlesNameThatIsNotTheJobsFileIsLeftAlone) {
  const std::string home = StandIn::Escape(Profile());
  const std::string log = Profile() + "log.vtt";
  WriteFile(log, "log");
  const std::string victim = Victim();  // both well older than the job
  StandIn::TStandInRun media("touch " + home + "v.mp4\nline [download] Destination: " + home +
                             "v.mp4\nline [download] 100% of 1MiB\n");
  Run();
  StandIn::TStandInRun subtitles(
      "touch " + home + "log.vtt\nline [info] Writing video subtitles to: " + home +
      "log.vtt\nline [info] Writing video subtitles to: " + StandIn::Escape(victim) +
      "\ntouch " + home + "v.en.vtt\nline [info] Writing video subtitles to: " + home +
      "v.en.vtt\ntouch " + home + "v.fr.vtt\nline [info] Writing video subtitles to: " + home +
      "v.fr.vtt\n");
  Run("https://example.org/watch?v=abc", TJobKind::Subtitles);
  // Another file takes its name; made before the old one goes, it cannot reuse its inode.
  WriteFile(Profile() + "other.tmp", "other");
  std::filesystem::rename(Profile() + "other.tmp", Profile() + "v.fr.vtt");

  Core->Folders() = {Dst};
  Select(0);
  Core->MoveSelectedToFolder(0);
  EXPECT_TRUE(Platform::FileExists(Dst + "v.en.vtt"));
  Core->DeleteFromDisk();
  EXPECT_TRUE(std::filesystem::is_empty(Dst));
  EXPECT_EQ(StandIn::ReadFile(victim), "my thesis");
  // An older file the job rewrote is told apart by its birth time only.
  if (!TestPlatform::RunningUnderWine()) {
    EXPECT_TRUE(Platform::FileExists(log));
  }
  EXPECT_EQ(StandIn::ReadFile(Profile() + "v.fr.vtt"), "other");
}

}  // namespace
