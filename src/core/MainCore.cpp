#include "core/MainCore.h"

#include <utility>

#include "platform/Platform.h"
#include "store/StoreFile.h"
#include "store/StoreIO.h"
#include "store/XMLFile.h"
#include "util/DateTime.h"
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

namespace {

const char* const kNothingSaved =
    "Morva leaves the history file as it is and saves nothing until the problem is mended "
    "and Morva is started again. Downloads still work, but this run's are not kept.";

std::string TwoDigits(int v) {
  return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

}  // namespace

void TMainCore::Startup() {
  Options.SetDefaults();
  if (StoreHeld) {
    if (Platform::DirectoryExists(StoreFolder))
      StoreIO::RemoveLeftoverTemps(StoreFolder + kStoreFileName);
  } else {
    View.ShowError(NotHeldReason);
  }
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

void TMainCore::SetStoreNotHeld(std::string reason) {
  StoreHeld = false;
  SaveOff = true;
  NotHeldReason = std::move(reason);
}

bool TMainCore::LoadStore() {
  // Load into copies so a file that cannot be read leaves memory exactly as it was.
  THistory history;
  std::vector<std::string> folders = FolderList;
  TOptions options = Options;
  for (auto& item : HistoryItems) history.push_back(std::make_unique<TDLInfo>(*item));
  TStoreLoad load;
  try {
    load = ::LoadStore(StoreFolder, history, folders, options);
  } catch (const EStoreError& e) {
    // Saving now would put an empty history over the one that could not be read.
    SaveOff = true;
    View.ShowError(std::string(e.what()) + "\r\n\r\n" + kNothingSaved);
    return false;
  }
  for (auto& item : history)
    if (item->State == dlsDownloading) item->State = dlsStopped;
  HistoryItems = std::move(history);
  FolderList = std::move(folders);
  Options = options;
  DamagedStorePending = load.Damaged;
  return true;
}

bool TMainCore::CopyDamagedStore() {
  const std::string path = StoreFolder + kStoreFileName;
  const TDateParts now = DecodeOleDate(Platform::NowOle());
  const std::string stem = StoreFolder + "morva_store.damaged-" + std::to_string(now.Year) + "-" +
                           TwoDigits(now.Month) + "-" + TwoDigits(now.Day);
  std::string copy = stem + ".xml";
  for (int n = 2; Platform::FileExists(copy) || Platform::DirectoryExists(copy); ++n)
    copy = stem + "-" + std::to_string(n) + ".xml";
  try {
    StoreIO::CopyFile(path, copy);
  } catch (const EXMLFileError& e) {
    SaveOff = true;
    View.ShowError(std::string(e.what()) + "\r\n\r\nThe history file was read with damage and " +
                   "could not be copied aside. " + kNothingSaved);
    return false;
  }
  DamagedStorePending = false;
  View.ShowMessage("The history file " + path +
                   " was damaged; Morva read what it could of it and saves the history anew."
                   "\r\n\r\nThe file as it was is kept as " +
                   copy + ".");
  return true;
}

bool TMainCore::SaveStore() {
  if (SaveOff) return false;
  if (DamagedStorePending && !CopyDamagedStore()) return false;
  try {
    ::SaveStore(StoreFolder, HistoryItems, FolderList, Options);
  } catch (const EStoreError& e) {
    // Every job event saves: one box per failure, not one per event.
    if (e.what() != LastSaveError) {
      LastSaveError = e.what();
      View.ShowError(e.what());
    }
    return false;
  }
  LastSaveError.clear();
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
