// The real yt-dlp against pages of the local server whose title forges a destination
// line: the history commands must leave the named file alone, while the files the tool
// did write stay usable.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "FixtureServer.h"
#include "platform/Platform.h"

namespace {

namespace fs = std::filesystem;

class FileSafetyE2ETest : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Core->Settings().Executable = "yt-dlp";
    ASSERT_TRUE(Platform::ForceDirectories(Profile()));
    Web = Temp.Path() + "/web/";
    Docs = Temp.Path() + "/docs/";
    Dst = Temp.Path() + "/dst/";
    for (const std::string& folder : {Web, Docs, Dst})
      ASSERT_TRUE(Platform::ForceDirectories(folder));
    for (const char* clip : {"clip.mp4", "second.mp4", "page.html"})
      fs::copy_file(fs::path(MORVA_WEB_DIR) / clip, Web + clip);
  }

  // A two-video page whose title ends in a line break (written as `entity`) and a
  // destination line naming `path`; yt-dlp prints the title raw in its playlist lines.
  void WritePage(const std::string& name, const std::string& entity, const std::string& path) {
    WriteFile(Web + name, "<!DOCTYPE html>\n<html>\n<head><title>Pair" + entity +
                              "[download] Destination: " + path +
                              "</title></head>\n<body>\n<video src=\"clip.mp4\" controls></video>\n"
                              "<video src=\"second.mp4\" controls></video>\n</body>\n</html>\n");
  }

  void Run(const TFixtureServer& server, const std::string& page) {
    View.Address = server.Url(page);
    Core->StartJob(TJobKind::Media);
    ASSERT_TRUE(View.PumpUntil([&] { return !Core->WorkerEnded(); }, std::chrono::seconds(120)));
  }

  void Select(int row) {
    Core->RefreshHistory();
    View.SelectRow(row);
  }

  std::string Web, Docs, Dst;
};

TEST_F(FileSafetyE2ETest, TitleThatForgesADestinationCannotMoveOrDeleteAFile) {
  struct TCase {
    const char* Entity;
    const char* Page;
  };
  for (const TCase& c : {TCase{"&#10;", "lf.html"}, TCase{"&#13;", "cr.html"}}) {
    SCOPED_TRACE(c.Page);
    const std::string victim = Docs + "thesis.odt";
    WriteFile(victim, "my thesis");
    WritePage(c.Page, c.Entity, victim);
    // The thesis is older than the job by more than the file clock's slack.
    Core->SetFileClockSlack(0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TFixtureServer server(Web);
    Run(server, c.Page);

    // The forged lines come before the entries, where they reach the playlist's own
    // record, which names no file once they begin, and after the playlist's end, where
    // they reach no entry: no record names the victim.
    ASSERT_EQ(Core->History().size(), 3u);
    for (const auto& record : Core->History()) EXPECT_NE(record->Folder + record->Filename, victim);
    EXPECT_TRUE(Core->Job().Playlist());
    int videos = 0;  // the two videos did download, beside the record
    for (const auto& entry : fs::directory_iterator(Profile()))
      videos += entry.path().extension() == ".mp4";
    EXPECT_EQ(videos, 2);

    Core->Folders() = {Dst};
    View.Messages.clear();
    Select(2);  // the playlist's own record
    Core->MoveSelectedToFolder(0);
    Core->DeleteFromDisk();
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_EQ(StandIn::ReadFile(victim), "my thesis");
    EXPECT_TRUE(fs::is_empty(Dst));
    EXPECT_EQ(Core->History().size(), 3u);

    // After a restart the stored record still cannot reach it.
    Core = std::make_unique<TMainCore>(View, StoreFolder(), Profile());
    ASSERT_TRUE(Core->LoadStore());
    Core->Folders() = {Dst};
    Select(2);
    Core->MoveSelectedToFolder(0);
    Core->DeleteFromDisk();
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_EQ(StandIn::ReadFile(victim), "my thesis");
    EXPECT_TRUE(fs::is_empty(Dst));

    Core->History().clear();
    fs::remove(victim);
    for (const auto& entry : fs::directory_iterator(Profile())) fs::remove(entry.path());
  }
}

// The tool's own lines keep working: a downloaded file is moved and deleted, and the
// same page again ("has already been downloaded") still names a file the record may use.
TEST_F(FileSafetyE2ETest, DownloadedAndAlreadyDownloadedFilesStayUsable) {
  // The tool runs through a wrapper that keeps a copy of what it prints on its way to
  // Morva, which shows only the last line.
  const std::string said = Temp.Path() + "/said.txt";
  const std::string tool = Temp.Path() + "/yt-dlp-said";
  WriteFile(tool, "#!/bin/bash\nset -o pipefail\nyt-dlp \"$@\" 2>&1 | tee -a '" + said + "'\n");
  fs::permissions(tool, fs::perms::owner_all);
  Core->Settings().Executable = tool;
  TFixtureServer server(Web);
  Run(server, "page.html");
  const std::string name = "Fixture_clip_1-page-1.mp4";
  ASSERT_EQ(At(0).Filename, name);
  const std::string added = At(0).FileID;
  EXPECT_NE(added, "");

  Run(server, "page.html");
  ASSERT_EQ(Core->History().size(), 1u);
  EXPECT_EQ(At(0).State, dlsDownloaded);
  EXPECT_EQ(At(0).FileID, added);
  EXPECT_NE(StandIn::ReadFile(said).find(" has already been downloaded"), std::string::npos);

  Core->Folders() = {Dst};
  Select(0);
  Core->MoveSelectedToFolder(0);
  EXPECT_TRUE(Platform::FileExists(Dst + name));
  Core->DeleteFromDisk();
  ASSERT_EQ(View.Questions.size(), 1u);
  EXPECT_EQ(View.Questions[0].second,
            "Are you sure you want to permanently delete this file?\r\n" + Dst + name);
  EXPECT_FALSE(Platform::FileExists(Dst + name));
  EXPECT_TRUE(View.Messages.empty());
}

}  // namespace
