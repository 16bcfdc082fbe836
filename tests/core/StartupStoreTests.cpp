// Start-up's data steps and the store as the working state uses it.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "platform/Platform.h"
#include "store/StoreFile.h"

namespace {

const std::string D(1, Platform::PathDelim);
#ifdef _WIN32
const char* const kExe = ".exe";  // what the search adds to a bare name
#else
const char* const kExe = "";
#endif

class StartupStoreTest : public CoreFixture {};

TEST_F(StartupStoreTest, FirstRunWithoutStore) {
  StandIn::TScopedEnv path("PATH", Temp.Path());  // no downloader installed
  Core->Settings() = TOptions{};
  Core->Startup();
  TOptions defaults;
  defaults.SetDefaults();
  EXPECT_EQ(Core->Settings(), defaults);
  EXPECT_TRUE(Core->History().empty());
  EXPECT_EQ(View.FolderItems, std::vector<std::string>{"home" + D});
  EXPECT_EQ(View.FolderIdx, 0);
  EXPECT_EQ(View.FormatItems, kFormatPresets);
  EXPECT_EQ(View.Format, "best");
  EXPECT_GE(View.HistoryResets, 1);
  EXPECT_TRUE(View.Errors.empty());
  EXPECT_FALSE(std::filesystem::exists(StoreFolder()));  // nothing written at start-up
}

// Where only yt-dlp is installed, a first start takes it; a stored setting and the
// default elsewhere stay as they are.
TEST_F(StartupStoreTest, FirstStartTakesTheInstalledTool) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, mode_t>> Tools;  // in the search path
    bool StoreExists;
    std::string Want;
  };
  const std::vector<TCase> cases = {
      {"neither", {}, false, "youtube-dl"},
      {"only yt-dlp", {{"yt-dlp", 0755}}, false, "yt-dlp"},
      {"only youtube-dl", {{"youtube-dl", 0755}}, false, "youtube-dl"},
      {"both", {{"youtube-dl", 0755}, {"yt-dlp", 0755}}, false, "youtube-dl"},
      {"yt-dlp not executable", {{"yt-dlp", 0644}}, false, "youtube-dl"},
      {"youtube-dl not executable", {{"youtube-dl", 0644}, {"yt-dlp", 0755}}, false, "yt-dlp"},
      {"a store without the setting", {{"yt-dlp", 0755}}, true, "youtube-dl"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir bin;
    bool permissionBits = false;
    for (const auto& [name, mode] : c.Tools) {
      WriteFile(bin.File(name + kExe), "#!/bin/sh\n");
      ::chmod(bin.File(name + kExe).c_str(), mode);
      permissionBits = permissionBits || mode != 0755;
    }
    // Windows runs any file with the program extension: no bit says "not executable".
    if (permissionBits && kExe[0] != '\0') continue;
    StandIn::TScopedEnv path(
        "PATH", "/nonexistent" + std::string(1, TestPlatform::PathListSep) + bin.Path());
    std::filesystem::remove_all(StoreFolder());
    if (c.StoreExists) {
      std::filesystem::create_directories(StoreFolder());
      WriteFile(StoreFolder() + kStoreFileName,
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<store>\r\n\t<options>\r\n"
                "\t\t<LimitHistory type=\"1\">1</LimitHistory>\r\n\t</options>\r\n</store>");
    }
    TFakeView view;
    TMainCore core(view, StoreFolder(), Profile());
    core.Startup();
    EXPECT_EQ(core.Settings().Executable, c.Want);
    EXPECT_TRUE(view.Errors.empty());
  }
  // A stored choice wins.
  TTempDir bin;
  WriteFile(bin.File(std::string("yt-dlp") + kExe), "#!/bin/sh\n");
  ::chmod(bin.File(std::string("yt-dlp") + kExe).c_str(), 0755);
  StandIn::TScopedEnv path("PATH", bin.Path());
  Core->Settings().Executable = "/opt/my-tool";
  ASSERT_TRUE(Core->SaveStore());
  TFakeView view;
  TMainCore core(view, StoreFolder(), Profile());
  core.Startup();
  EXPECT_EQ(core.Settings().Executable, "/opt/my-tool");
}

TEST_F(StartupStoreTest, StartupReadsWhatWasSaved) {
  TDLInfo& item = Current(D + "dl" + D);
  item.Filename = "a.mp4";
  item.Progress = 42.5;
  Older("https://example.org/old", "id1");
  Core->Folders() = {D + "media" + D + "Films" + D, D + "x" + D + "Films" + D, "rel"};
  Core->Settings().Executable = "yt-dlp";
  Core->Settings().LimitHistoryCount = 7;
  ASSERT_TRUE(Core->SaveStore());

  TFakeView view;
  TMainCore again(view, StoreFolder(), Profile());
  again.Startup();
  EXPECT_EQ(again.Settings().Executable, "yt-dlp");
  EXPECT_EQ(again.Settings().LimitHistoryCount, 7);
  ASSERT_EQ(again.History().size(), 2u);
  EXPECT_EQ(again.History()[0]->Filename, "a.mp4");
  EXPECT_EQ(again.History()[0]->Progress, 42.5);
  EXPECT_EQ(again.History()[1]->ID, "id1");
  EXPECT_EQ(again.Folders(), Core->Folders());
  // Equal short names show a folder more, so they can be told apart.
  EXPECT_EQ(view.FolderItems, (std::vector<std::string>{"home" + D, "media" + D + "Films" + D,
                                                        "x" + D + "Films" + D, "rel" + D}));
  EXPECT_TRUE(view.Errors.empty());
}

// A store file that cannot be read is reported, nothing in memory is lost, and nothing is
// ever saved over it in this run.
TEST_F(StartupStoreTest, StoreErrorsAreShownAndMemoryKept) {
  std::filesystem::create_directories(StoreFolder() + kStoreFileName);
  Current().Filename = "keep.mp4";
  Core->Folders() = {D + "a" + D};

  EXPECT_FALSE(Core->LoadStore());
  ASSERT_EQ(View.Errors.size(), 1u);
  EXPECT_NE(View.Errors[0].find("saves nothing until the problem is mended"), std::string::npos);
  ASSERT_EQ(Core->History().size(), 1u);
  EXPECT_EQ(At(0).Filename, "keep.mp4");
  EXPECT_EQ(Core->Folders().size(), 1u);

  EXPECT_FALSE(Core->SaveStore());
  EXPECT_EQ(View.Errors.size(), 1u);
  EXPECT_EQ(At(0).Filename, "keep.mp4");

  // The settling of a job goes on while nothing is saved.
  At(0).Progress = 100;
  Core->Jobs().JobFinished();
  EXPECT_EQ(At(0).State, dlsDownloaded);
  EXPECT_EQ(View.Errors.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(StoreFolder() + kStoreFileName));
}

}  // namespace
