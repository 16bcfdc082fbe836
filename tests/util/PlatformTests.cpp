/*
 * Checks folder lookup and file operations against the real process environment and disk, so what
 * a test changes has to be undone afterwards. Tests of environment variables go through a guard
 * object that restores them when the test's scope ends. The file tests at the end share a fixture
 * that gives each one a fresh temporary folder. Expectations about store folders are split by
 * platform, while the fixture's tests are built everywhere.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "TestPlatform.h"
#include "platform/Platform.h"

namespace {

// Sets or removes environment variables for one test and restores them afterwards.
class TEnv {
 public:
  // Runs even when a failed ASSERT returns early. A variable that did not exist is removed again
  // by the null pointer, not left behind as an empty one.
  ~TEnv() {
    for (auto& [name, value] : FSaved)
      TestPlatform::SetEnv(name, value.second ? value.first.c_str() : nullptr);
  }
  void Set(const std::string& name, const char* value) {
    // Only the first Set of a name saves anything; a later one would otherwise record the test's
    // own value as the original.
    if (!FSaved.count(name)) {
      const char* old = std::getenv(name.c_str());
      // Copied before SetEnv below, since changing the environment may invalidate the pointer from
      // getenv. The flag tells an unset variable from an empty one.
      FSaved[name] = {old ? old : "", old != nullptr};
    }
    TestPlatform::SetEnv(name, value);
  }

 private:
  std::map<std::string, std::pair<std::string, bool>> FSaved;
};

#ifdef _WIN32
// Windows names of variables ignore case themselves, so one name stands for every spelling.
TEST(Platform, StoreFolderFromLocalAppData) {
  TEnv env;
  env.Set("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "C:\\Users\\u\\AppData\\Local\\Brambleway\\");
  env.Set("LOCALAPPDATA", "D:\\with blank\\");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "D:\\with blank\\Brambleway\\");
  EXPECT_EQ(Platform::GetEnvIgnoreCase("localAppData"), "D:\\with blank\\");
  // With the variable gone the base is empty, yet the delimiter is still put in front of the
  // folder name.
  env.Set("LOCALAPPDATA", nullptr);
  EXPECT_EQ(Platform::ComputeStoreFolder(), "\\Brambleway\\");
}

// A "portable" file beside the program keeps the store beside it; only a plain file of
// that name counts.
TEST(Platform, PortableFileBesideTheProgramKeepsTheStoreBesideIt) {
  const std::string dir = TestPlatform::MakeTempFolder() + "\\";
  EXPECT_EQ(Platform::PortableStoreFolder(dir), "");
  ASSERT_TRUE(Platform::ForceDirectories(dir + "portable"));
  EXPECT_EQ(Platform::PortableStoreFolder(dir), "");  // a folder of that name
  // The folder has to go first, or the file could not take its name.
  std::filesystem::remove(dir + "portable");
  {
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // check and not held open during removal.
    std::ofstream(dir + "portable").put('\n');
  }
  EXPECT_EQ(Platform::PortableStoreFolder(dir), dir + "Brambleway\\");
  EXPECT_EQ(Platform::PortableStoreFolder(""), "");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  // The test program itself carries none.
  const std::string own = Platform::ProgramFolder();
  // Fatal on purpose: back() on an empty string is undefined.
  ASSERT_FALSE(own.empty());
  EXPECT_EQ(own.back(), '\\');
  EXPECT_TRUE(Platform::FileExists(own + "morva_util_tests.exe")) << own;
}

TEST(Platform, ProfileFolderExistsAndEndsWithABackslash) {
  const std::string profile = Platform::ProfileFolder();
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(profile.back(), '\\');
  EXPECT_EQ(profile[1], ':') << profile;
  EXPECT_TRUE(Platform::DirectoryExists(profile)) << profile;
}
#else
TEST(Platform, StoreFolderFromTheEnvironment) {
  TEnv env;
  // Names are case-sensitive here, so each spelling is a separate variable, and one set on the
  // machine could override the values under test.
  for (const char* n : {"localAppData", "LOCALAPPDATA", "LocalAppData", "localappdata"})
    env.Set(n, nullptr);
  env.Set("XDG_DATA_HOME", "/xdg/data");
  env.Set("HOME", "/home/u");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "/xdg/data/Brambleway/");

  // An empty value counts as unset, so the result falls back to HOME plus .local/share.
  env.Set("XDG_DATA_HOME", "");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "/home/u/.local/share/Brambleway/");
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(Platform::ComputeStoreFolder(), "/home/u/.local/share/Brambleway/");

  // The local application-data variable wins, in any letter case, with or without a
  // trailing delimiter.
  env.Set("LOCALAPPDATA", "/appdata/local/");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "/appdata/local/Brambleway/");
  // Removed first, so that the mixed-case spelling is the one found next.
  env.Set("LOCALAPPDATA", nullptr);
  env.Set("LocalAppData", "/appdata/mixed");
  EXPECT_EQ(Platform::ComputeStoreFolder(), "/appdata/mixed/Brambleway/");
  EXPECT_EQ(Platform::GetEnvIgnoreCase("LOCALappDATA"), "/appdata/mixed");
  EXPECT_EQ(Platform::GetEnvIgnoreCase("LOCALAPPDAT"), "");
}
#endif

class PlatformFiles : public ::testing::Test {
 protected:
  // Dir ends with the delimiter, so tests append names to it directly.
  void SetUp() override { Dir = TestPlatform::MakeTempFolder("morva-util-") + TestPlatform::Delim; }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, which is why the tests write non-empty
  // text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string Dir;
};

TEST_F(PlatformFiles, MoveFileRefusesAnExistingTarget) {
  Write(Dir + "a", "A");
  Write(Dir + "b", "B");
  EXPECT_FALSE(Platform::MoveFile(Dir + "a", Dir + "b"));
  EXPECT_EQ(Read(Dir + "a"), "A");
  EXPECT_EQ(Read(Dir + "b"), "B");
  std::filesystem::create_directory(Dir + "d");
  // A folder as target is refused too; the file is not moved into it under its old name.
  EXPECT_FALSE(Platform::MoveFile(Dir + "a", Dir + "d"));
  EXPECT_EQ(Read(Dir + "a"), "A");

  EXPECT_TRUE(Platform::MoveFile(Dir + "a", Dir + "d/c"));
  EXPECT_FALSE(Platform::FileExists(Dir + "a"));
  EXPECT_EQ(Read(Dir + "d/c"), "A");
  EXPECT_FALSE(Platform::MoveFile(Dir + "missing", Dir + "e"));
  EXPECT_FALSE(Platform::MoveFile(Dir + "d", Dir + "e"));  // a folder is not a file
}

TEST_F(PlatformFiles, FoldersAndFilesAreToldApart) {
  EXPECT_TRUE(Platform::ForceDirectories(Dir + "x/y/z/"));
  EXPECT_TRUE(Platform::DirectoryExists(Dir + "x/y/z"));
  EXPECT_FALSE(Platform::FileExists(Dir + "x/y/z"));
  EXPECT_TRUE(Platform::ForceDirectories(Dir + "x/y/z"));  // already there
  Write(Dir + "f", "F");
  // A plain file cannot be a parent folder, so creation fails and "f" stays a file.
  EXPECT_FALSE(Platform::ForceDirectories(Dir + "f/sub"));
  EXPECT_FALSE(Platform::DirectoryExists(Dir + "f"));
  EXPECT_FALSE(Platform::DeleteFile(Dir + "x"));
  EXPECT_TRUE(Platform::DeleteFile(Dir + "f"));
  EXPECT_FALSE(Platform::FileExists(Dir + "f"));
}

}  // namespace
