#include "core/StoreKeeper.h"

#include <memory>
#include <utility>

#include "platform/Platform.h"
#include "store/StoreFile.h"
#include "store/StoreIO.h"
#include "store/XMLFile.h"
#include "util/DateTime.h"

namespace {

const char* const kNothingSaved =
    "Morva leaves the history file as it is and saves nothing until the problem is mended "
    "and Morva is started again. Downloads still work, but this run's are not kept.";

// Keeps the last two decimal digits, padded with a zero: 7 gives "07", 12 gives "12".
std::string TwoDigits(int v) {
  return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10);
}

}  // namespace

std::string TStoreKeeper::Path() const {
  return StoreFolder + kStoreFileName;
}

void TStoreKeeper::SetNotHeld(std::string reason) {
  StoreHeld = false;
  SaveOff = true;
  NotHeldReason = std::move(reason);
}

void TStoreKeeper::Prepare() {
  if (StoreHeld) {
    // Only the holder clears these: otherwise one could belong to a save another Morva is still
    // writing.
    if (Platform::DirectoryExists(StoreFolder)) StoreIO::RemoveLeftoverTemps(Path());
  } else {
    View.ShowError(NotHeldReason);
  }
}

bool TStoreKeeper::Load(THistory& history, std::vector<std::string>& folders, TOptions& options) {
  // Load into copies so a file that cannot be read leaves memory exactly as it was.
  THistory newHistory;
  std::vector<std::string> newFolders = folders;
  TOptions newOptions = options;
  for (auto& item : history) newHistory.push_back(std::make_unique<TDLInfo>(*item));
  TStoreLoad load;
  try {
    load = ::LoadStore(StoreFolder, newHistory, newFolders, newOptions);
  } catch (const EStoreError& e) {
    LoadFailed(e.what());
    return false;
  }
  Adopt(std::move(newHistory), std::move(newFolders), newOptions, load.Damaged, history,
        folders, options);
  if (Writer) Writer->UseSeed(TStoreWriter::MakeSeed(history));
  return true;
}

void TStoreKeeper::LoadFailed(const std::string& error) {
  // Saving now would put an empty history over the one that could not be read.
  SaveOff = true;
  View.ShowError(error + "\r\n\r\n" + kNothingSaved);
}

void TStoreKeeper::Adopt(THistory newHistory, std::vector<std::string> newFolders,
                         const TOptions& newOptions, bool damaged, THistory& history,
                         std::vector<std::string>& folders, TOptions& options) {
  for (auto& item : newHistory)
    if (item->State == dlsDownloading) item->State = dlsStopped;
  history = std::move(newHistory);
  folders = std::move(newFolders);
  options = newOptions;
  // Only noted here, so a run that never saves makes no copy.
  DamagedStorePending = damaged;
}

bool TStoreKeeper::CopyDamagedStore() {
  const std::string path = Path();
  const TDateParts now = DecodeOleDate(Platform::NowOle());
  const std::string stem = StoreFolder + "morva_store.damaged-" + std::to_string(now.Year) + "-" +
                           TwoDigits(now.Month) + "-" + TwoDigits(now.Day);
  std::string copy = stem + ".xml";
  // The second copy of a day ends in "-2.xml", the third in "-3.xml"; a directory of that name
  // also counts as taken.
  for (int n = 2; Platform::FileExists(copy) || Platform::DirectoryExists(copy); ++n)
    copy = stem + "-" + std::to_string(n) + ".xml";
  try {
    StoreIO::CopyFile(path, copy);
  } catch (const EXMLFileError& e) {
    // Saving on would overwrite the only copy of the damaged file.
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

bool TStoreKeeper::Save(const THistory& history, const std::vector<std::string>& folders,
                        const TOptions& options, const TStoreWriter::TChanged* changed) {
  // Before the whole store is read, a save would drop what is not read yet.
  if (SaveOff || LoadRunning) return false;
  if (DamagedStorePending && !CopyDamagedStore()) return false;
  if (Writer) {
    Writer->Save(history, folders, options, changed);
    return true;
  }
  try {
    ::SaveStore(StoreFolder, history, folders, options);
  } catch (const EStoreError& e) {
    SaveOutcome(e.what());
    return false;
  }
  SaveOutcome("");
  return true;
}

void TStoreKeeper::SaveOutcome(const std::string& error) {
  if (error.empty()) {
    // Errors A, A, success, A show two boxes; A, B, A show three, since only the last message is
    // remembered.
    LastSaveError.clear();
  } else if (error != LastSaveError) {
    // Every job event saves: one box per failure, not one per event.
    LastSaveError = error;
    View.ShowError(error);
  }
}
