#include "core/MainCore.h"

#include <utility>

#include "platform/Platform.h"
#include "store/StoreFile.h"
#include "util/TextUtil.h"

const std::vector<std::string> kFormatPresets = {
    "best", "18", "22", "400", "401", "bestaudio", "bestvideo", "bestvideo+bestaudio",
};

TMainCore::TMainCore(IMainView& view, std::string storeFolder, std::string profileFolder)
    : StoreFolder(std::move(storeFolder)),
      ProfileFolder(std::move(profileFolder)),
      View(view),
      Sync([&view](TSynchronizer::TTask task) { view.PostToGui(std::move(task)); }) {}

TMainCore::~TMainCore() {
  Shutdown();
}

void TMainCore::Startup() {
  Options.SetDefaults();
  const bool firstStart = !Platform::FileExists(StoreFolder + kStoreFileName);
  // Some systems package only yt-dlp: a new user's first download must not fail for a
  // default name that is not there.
  if (LoadStore() && firstStart && !Platform::ProgramOnSearchPath(kDefaultExecutable) &&
      Platform::ProgramOnSearchPath(kAlternativeExecutable))
    Options.Executable = kAlternativeExecutable;
  FillFolderCombo();
  RefreshHistory();
  FillFormatCombo();
}

bool TMainCore::LoadStore() {
  // Load into copies so a file that cannot be read leaves memory exactly as it was.
  THistory history;
  std::vector<std::string> folders = FolderList;
  TOptions options = Options;
  for (auto& item : HistoryItems) history.push_back(std::make_unique<TDLInfo>(*item));
  try {
    ::LoadStore(StoreFolder, history, folders, options);
  } catch (const EStoreError& e) {
    View.ShowError(e.what());
    return false;
  }
  HistoryItems = std::move(history);
  FolderList = std::move(folders);
  Options = options;
  return true;
}

bool TMainCore::SaveStore() {
  try {
    ::SaveStore(StoreFolder, HistoryItems, FolderList, Options);
  } catch (const EStoreError& e) {
    View.ShowError(e.what());
    return false;
  }
  return true;
}

void TMainCore::Shutdown() {
  // Closing first releases a worker that waits for the GUI thread, so the join below
  // cannot deadlock, and no hand-over runs once the lists are gone.
  Sync.Close();
  if (!Downloader) return;
  Downloader->RequestStop();
  Downloader->Join();
  Downloader.reset();
}

bool TMainCore::ReapDownloader() {
  if (Downloader && Downloader->Finished()) {
    // The worker wrote its code before it settled the job; keep it for the frame timer.
    const int32_t code = Downloader->LaunchError();
    if (code != -1) LaunchError = code;
    Downloader->Join();
    Downloader.reset();
  }
  return Downloader != nullptr;
}

void TMainCore::FillFolderCombo() {
  std::vector<std::string> items;
  items.reserve(FolderList.size() + 1);
  items.push_back(Text::FolderShortName(ProfileFolder, Platform::PathDelim));
  for (const std::string& location : FolderList)
    items.push_back(Text::FolderShortName(location, Platform::PathDelim));
  View.SetFolderItems(items);
}

void TMainCore::FillFormatCombo() {
  std::vector<std::string> items = kFormatPresets;
  // The table's header and its dashes; once removed they stay removed.
  if (!FormatLines.empty() && FormatLines.front().compare(0, 3, "ID ") == 0) {
    FormatLines.erase(FormatLines.begin());
    if (!FormatLines.empty()) FormatLines.erase(FormatLines.begin());
  }
  for (const std::string& line : FormatLines) items.push_back(line.substr(0, line.find(' ')));
  View.SetFormatItems(items);
}

std::string TMainCore::SelectedFolder() {
  const int index = View.FolderIndex();
  if (index >= 1 && std::size_t(index - 1) < FolderList.size()) return FolderList[index - 1];
  return ProfileFolder;
}
