// The commands of the history menu and of the list's gestures. All but Remove missing
// act on the record of the selected row; a command whose file is gone, or whose move or
// deletion the system refuses, ends quietly without a change. Opening, moving and deleting
// touch only a file that the record's job wrote (core/JobFiles.h); any other file at the
// record's path is left alone, with a message saying so.

#include <algorithm>
#include <string>
#include <vector>

#include "core/JobFiles.h"
#include "core/MainCore.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// The name after the last delimiter (a slash counts on every system).
std::string NameWithoutFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of(std::string{Platform::PathDelim, '/'});
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Where `item` is now; a modal question lets queued work of the worker run, which may
// insert records, so an index taken before it cannot be trusted afterwards.
int IndexOf(const THistory& history, const TDLInfo* item) {
  for (std::size_t i = 0; i < history.size(); ++i)
    if (history[i].get() == item) return int(i);
  return -1;
}

// Says why an existing file is not acted on; the path shows where the name led.
void ReportForeignFile(IMainView& view, const TDLInfo& item) {
  view.ShowMessage("This download did not write the file\r\n" + item.Folder + item.Filename +
                   "\r\nso Morva leaves it alone.");
}

// The subtitles files `item`'s job wrote besides its own file at `path`.
std::vector<TSubtitleFile> OtherSubtitles(const TDLInfo& item, const std::string& path,
                                          const TFileRules& rules) {
  std::vector<TSubtitleFile> files = JobSubtitleFiles(item, rules);
  files.erase(std::remove_if(files.begin(), files.end(),
                             [&path](const TSubtitleFile& f) { return f.Path == path; }),
              files.end());
  return files;
}

}  // namespace

bool TMainCore::IsProtected(const TDLInfo* item) const {
  return Runner.Protects(item);
}

void TMainCore::EraseItem(int index) {
  Runner.Forget(HistoryItems[index].get());
  HistoryItems.erase(HistoryItems.begin() + index);
}

bool TMainCore::JobFilePath(const TDLInfo& item, std::string& path, bool& foreign) const {
  const TJob* job = Runner.JobOf(&item);
  return ::JobFilePath(item, FileRules, job ? &job->Files() : nullptr, path, foreign);
}

void TMainCore::StopSelected() {
  TDLInfo* item = nullptr;
  if (GetSelectedItem(item)) Runner.Stop(item);
}

bool TMainCore::SelectedRunsOrWaits() {
  TDLInfo* item = nullptr;
  return GetSelectedItem(item) && (Runner.Runs(item) || Runner.Queued(item));
}

bool TMainCore::CanMoveSelected(bool up) {
  TDLInfo* item = nullptr;
  return GetSelectedItem(item) && Runner.CanMoveQueued(item, up);
}

void TMainCore::MoveSelected(bool up) {
  TDLInfo* item = nullptr;
  if (GetSelectedItem(item)) Runner.MoveQueued(item, up);
}

TRequeueValues TMainCore::Requeue() {
  TRequeueValues values;
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return values;
  values.Address = item->Address;
  values.Format = item->Format;
  for (std::size_t i = 0; i < FolderList.size(); ++i) {
    if (Platform::SameTextLocale(item->Folder, FolderList[i])) {
      values.FolderIndex = int(i) + 1;  // entry 0 of the folder box is the default folder
      break;
    }
  }
  return values;
}

void TMainCore::CopyItemText(TCopyWhat what) {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return;
  switch (what) {
    case cwID:
      View.CopyToClipboard(item->ID);
      break;
    case cwAddress:
      View.CopyToClipboard(item->Address);
      break;
    case cwFilename:
      View.CopyToClipboard(item->Filename);
      break;
    case cwPath:
      View.CopyToClipboard(item->Folder + item->Filename);
      break;
  }
}

bool TMainCore::SelectedJobFile(std::string& path) {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return false;
  bool foreign = false;
  if (JobFilePath(*item, path, foreign)) return true;
  if (foreign) ReportForeignFile(View, *item);
  return false;
}

void TMainCore::OpenSelected() {
  if (std::string path; SelectedJobFile(path)) View.OpenDocument(path);
}

void TMainCore::OpenSelectedFolder() {
  if (std::string path; SelectedJobFile(path)) View.ShowInFolder(path);
}

std::vector<TMoveMenuEntry> TMainCore::MoveMenuEntries() const {
  std::vector<TMoveMenuEntry> entries;
  entries.reserve(FolderList.size());
  const std::vector<std::string> names = Text::DistinctFolderNames(FolderList, Platform::PathDelim);
  for (std::size_t i = 0; i < FolderList.size(); ++i)
    entries.push_back({names[i], FolderList[i], int32_t(i)});
  return entries;
}

void TMainCore::MoveSelectedToFolder(int folderIndex) {
  if (folderIndex < 0 || std::size_t(folderIndex) >= FolderList.size()) return;
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return;
  // The running tool still writes the file and renames its ".part" where it started.
  if (IsProtected(item)) return;
  std::string path;
  bool foreign = false;
  if (!JobFilePath(*item, path, foreign)) {
    if (foreign) ReportForeignFile(View, *item);
    return;
  }
  // The file is looked for directly in Folder, so a name with subfolders fails to move.
  const std::string name = NameWithoutFolder(path);
  const std::string target = FolderList[folderIndex];
  const std::vector<TSubtitleFile> subtitles = JobSubtitleFiles(*item, FileRules);
  if (!Platform::MoveFile(item->Folder + name, target + name)) return;
  item->Folder = target;
  // A move to another drive makes a new file: that one is the job's now.
  Platform::TFileFacts facts;
  if (Platform::GetFileFacts(target + name, facts) && facts.Regular) item->FileID = facts.Identity;
  // The subtitles go with the video; one that will not move stays known where it is. A
  // subtitles file the record names as its own file has moved already.
  std::vector<TSubtitleFile> kept = SubtitleFilesOf(*item);
  for (const TSubtitleFile& file : subtitles) {
    const auto at = std::find(kept.begin(), kept.end(), file);
    if (at == kept.end()) continue;
    const std::string moved = target + NameWithoutFolder(file.Path);
    const bool along =
        file.Path == path || (!Platform::FileExists(moved) && Platform::MoveFile(file.Path, moved));
    if (!along) continue;
    at->Path = moved;
    if (Platform::GetFileFacts(moved, facts) && facts.Regular) at->Identity = facts.Identity;
  }
  SetSubtitleFiles(*item, kept);
  SaveStore();
  RefreshHistory();
}

void TMainCore::DeleteFromList() {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item) || IsProtected(item)) return;
  const int index = IndexOf(HistoryItems, item);
  if (index < 0) return;
  const int row = List.RowOfRecord(item);
  EraseItem(index);
  RefreshHistory();
  SelectInPlaceOf(row);
  SaveStore();
}

void TMainCore::SelectInPlaceOf(int row) {
  // The row that took the removed one's place, so that the keyboard goes on from there.
  const int rows = int(List.Rows().size());
  Select(rows == 0 ? -1 : std::min(row, rows - 1));
}

void TMainCore::DeleteFromDisk() {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item) || IsProtected(item)) return;
  std::string path;
  bool foreign = false;
  if (!JobFilePath(*item, path, foreign)) {
    if (foreign) ReportForeignFile(View, *item);
    return;
  }
  // The whole path, so that the user sees where the file is, and every subtitles file
  // that goes with it.
  std::string question = "Are you sure you want to permanently delete this file?\r\n" + path;
  const std::vector<TSubtitleFile> subtitles = OtherSubtitles(*item, path, FileRules);
  for (const TSubtitleFile& file : subtitles) question += "\r\n" + file.Path;
  if (!View.AskYesNo("Confirm delete", question)) return;
  // The question ran an event loop: find the record again and re-check it and its files.
  const int now = IndexOf(HistoryItems, item);
  if (now < 0 || IsProtected(item)) return;
  std::string again;
  if (!JobFilePath(*item, again, foreign) || again != path) return;
  if (!Platform::DeleteFile(path)) return;
  // Only the subtitles asked about, and only while they are still the job's files.
  for (const TSubtitleFile& file : OtherSubtitles(*item, path, FileRules))
    if (std::find(subtitles.begin(), subtitles.end(), file) != subtitles.end())
      Platform::DeleteFile(file.Path);
  const int row = List.RowOfRecord(item);
  EraseItem(now);
  RefreshHistory();
  SelectInPlaceOf(row);
  SaveStore();
}

void TMainCore::RemoveMissing() {
  // Decided from the last record up to the first and removed in the same pass, so a
  // large history does not shift its tail once per removed record.
  std::string path;
  const std::size_t count = HistoryItems.RemoveIf(
      [&](const TDLInfo& item) {
        // A queued record's file is still to come.
        if (item.Filename.empty() || IsProtected(&item) || Runner.Queued(&item)) return false;
        return !ItemFilePath(item, path);
      },
      [this](const TDLInfo* item) { Runner.Forget(item); });
  if (count == 0) return;
  SaveStore();
  RefreshHistory();
  View.ShowMessage(std::to_string(count) + " removed.");
}
