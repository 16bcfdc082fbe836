// Windows cases of the store file: the replace while another program has the file open
// (a virus scanner or the search indexer does that after every write), and a store
// folder given with a drive letter and backslashes.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "StoreState.h"
#include "TempDir.h"
#include "store/StoreFile.h"

namespace {

// Everything except the address is fixed, so two states differ only by it and a load shows which
// save reached the disk.
TStoreState State(const std::string& address) {
  TStoreState s;
  s.Options.SetDefaults();
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = "C:\\Users\\u\\Videos\\";
  item->Filename = "clip.mp4";
  item->State = dlsDownloaded;
  s.History.push_back(std::move(item));
  s.Folders = {"D:\\Media\\Tom & Jerry\\"};
  return s;
}

TStoreState Load(const std::string& folder) {
  TStoreState s;
  s.Options.SetDefaults();
  LoadStore(folder, s.History, s.Folders, s.Options);
  return s;
}

// Opens the file as another program would, for reading, with the given sharing.
HANDLE Hold(const std::string& path, DWORD share) {
  // The share flags say what other openers may do while this handle is open; 0 shuts them all out,
  // and without FILE_SHARE_DELETE the file cannot be renamed or deleted.
  return ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(StoreFileWindows, SaveWaitsOutAProgramThatHoldsTheFileForAMoment) {
  // The casts give all three values the type DWORD, which the braced list needs to have a single
  // element type.
  for (DWORD share : {kShareAll, DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE), DWORD(0)}) {
    SCOPED_TRACE("share " + std::to_string(share));
    TTempDir dir;
    const TStoreState before = State("https://example.org/before");
    SaveStore(dir.Folder(), before.History, before.Folders, before.Options);
    const std::string path = dir.File(kStoreFileName);

    // The file is held before the second save starts, so that save is certain to meet the open
    // handle.
    HANDLE h = Hold(path, share);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The handle is closed after 250 ms, so the save has to keep trying for longer than that.
    std::thread release([h] {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      ::CloseHandle(h);
    });
    const TStoreState after = State("https://example.org/after");
    // A check that does not leave the test is needed here, because destroying a thread that was
    // not joined ends the program.
    EXPECT_NO_THROW(SaveStore(dir.Folder(), after.History, after.Folders, after.Options));
    release.join();
    EXPECT_EQ(StateDifference(Load(dir.Folder()), after), "");
    EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{kStoreFileName});
  }
}

TEST(StoreFileWindows, FileHeldThroughoutFailsTheSaveAndStaysIntact) {
  TTempDir dir;
  const TStoreState before = State("https://example.org/before");
  SaveStore(dir.Folder(), before.History, before.Folders, before.Options);
  const std::string path = dir.File(kStoreFileName);
  const std::string bytes = ReadBytes(path);

  // Even the most generous sharing has to make the save fail when the handle stays open
  // throughout.
  HANDLE h = Hold(path, kShareAll);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const TStoreState after = State("https://example.org/after");
  std::string message;
  try {
    SaveStore(dir.Folder(), after.History, after.Folders, after.Options);
  } catch (const EStoreError& e) {
    message = e.what();
  }
  ::CloseHandle(h);
  // The message has to give the path in double quotes.
  EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
  EXPECT_EQ(ReadBytes(path), bytes);
  EXPECT_EQ(FolderEntries(dir.Folder()), std::vector<std::string>{kStoreFileName});
  EXPECT_EQ(StateDifference(Load(dir.Folder()), before), "");
}

TEST(StoreFileWindows, FolderWithDriveLetterAndBackslashes) {
  TTempDir dir;
  const std::string folder = dir.Folder() + "Brambleway\\nested\\";
  ASSERT_EQ(folder.substr(1, 2), ":\\") << folder;
  ASSERT_EQ(folder.find('/'), std::string::npos) << folder;
  const TStoreState s = State("https://example.org/v");
  SaveStore(folder, s.History, s.Folders, s.Options);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{kStoreFileName});
  EXPECT_EQ(StateDifference(Load(folder), s), "");
  // The same folder written with forward slashes and another letter case is the same file.
  std::string other = folder;
  for (char& c : other)
    if (c == '\\') c = '/';
  // Flipping bit 0x20 switches the case of an ASCII letter, so C (0x43) becomes c (0x63).
  other[0] = char(other[0] ^ 0x20);
  EXPECT_EQ(StateDifference(Load(other), s), "");
}

}  // namespace
