#include "core/MainCore.h"

#include <utility>

#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// Ends the view's reset however the rebuild is left.
class TResetGuard {
 public:
  explicit TResetGuard(IMainView& view) : View(view) { View.BeginHistoryReset(); }
  ~TResetGuard() { View.EndHistoryReset(); }
  TResetGuard(const TResetGuard&) = delete;
  TResetGuard& operator=(const TResetGuard&) = delete;

 private:
  IMainView& View;
};

}  // namespace

const std::vector<std::string> kFormatPresets = [] {
  std::vector<std::string> presets = {"best",      "18",        "22",
                                      "400",       "401",       "bestaudio",
                                      "bestvideo", "bestvideo+bestaudio"};
  presets.insert(presets.end(), kAudioChoices.begin(), kAudioChoices.end());
  return presets;
}();

TMainCore::TMainCore(IMainView& view, std::string storeFolder, std::string profileFolder)
    : View(view),
      Store(view, std::move(storeFolder)),
      Profile(std::move(profileFolder)),
      Sync([&view](TSynchronizer::TTask task) { view.PostToGui(std::move(task)); }) {
  Options.SetDefaults();
  FileRules.StoreFolder = Store.Folder();
}

TMainCore::~TMainCore() {
  Shutdown();
}

void TMainCore::Startup() {
  Options.SetDefaults();
  Store.Prepare();
  if (Store.StartLoad(HistoryItems, Options, [this] { HistoryLoaded(); })) {
    FillFolderCombo();
    RefreshHistory();
    FillFormatCombo();
    return;
  }
  const bool firstStart = !Platform::FileExists(Store.Path());
  if (LoadStore() && firstStart) Options.Executable = InstalledDefaultExecutable();
  JudgeUnendedJobs();
  FillFolderCombo();
  RefreshHistory();
  FillFormatCombo();
  ResumeStoredQueue();
}

void TMainCore::HistoryLoaded() {
  std::string selected;
  GetSelectedAddress(selected);
  Store.TakeLoad(HistoryItems, FolderList, Options);
  JudgeUnendedJobs();
  FillFolderCombo();
  RefreshHistory();
  if (!selected.empty()) SelectItemByAddress(selected);
  ResumeStoredQueue();
  if (OnHistoryComplete) OnHistoryComplete();
}

bool TMainCore::LoadStore() {
  return Store.Load(HistoryItems, FolderList, Options);
}

bool TMainCore::SaveStore() {
  const bool saved = Store.Save(HistoryItems, FolderList, Options);
  if (saved) Unsaved.clear();
  return saved;
}

bool TMainCore::SaveChanges(const std::vector<const TDLInfo*>& changed) {
  std::vector<const TDLInfo*> named = CurrentRun.Touched();
  named.insert(named.end(), changed.begin(), changed.end());
  named.insert(named.end(), Unsaved.begin(), Unsaved.end());
  // A save that is not made (saving off, the store still being read) leaves them noted.
  const bool saved = Store.Save(HistoryItems, FolderList, Options, &named);
  if (saved) Unsaved.clear();
  return saved;
}

void TMainCore::Shutdown() {
  // Closing first releases a worker that waits for the GUI thread, so the join below
  // cannot deadlock, and no hand-over runs once the lists are gone.
  Sync.Close();
  const bool unsettled = CurrentRun.HasWorker() && !CurrentRun.Settled();
  CurrentRun.Shutdown();
  if (unsettled) {
    // The job's end will not come: its records are judged now, with what the job found,
    // so that a name its output forged never reaches a file at the next start.
    CurrentRun.Files().Confirm(
        HistoryItems, [this](const TDLInfo* item) { return CurrentRun.Decides(item); },
        FileRules);
    SaveStore();
  }
  Store.Finish();
}

void TMainCore::JudgeUnendedJobs() {
  // Before anything can start a job: what a killed Morva left unjudged is judged by the
  // facts as they are now, before a file it named can change again.
  if (JudgeUnended(HistoryItems, FileRules) > 0) SaveStore();
}

bool TMainCore::ReapDownloader() {
  return CurrentRun.Reap();
}

void TMainCore::FillFolderCombo() {
  std::vector<std::string> items;
  items.reserve(FolderList.size() + 1);
  items.push_back(Text::FolderShortName(Profile, Platform::PathDelim));
  for (const std::string& location : FolderList)
    items.push_back(Text::FolderShortName(location, Platform::PathDelim));
  View.SetFolderItems(items);
}

void TMainCore::FillFormatCombo() {
  std::vector<std::string> items = kFormatPresets;
  CurrentRun.DropFormatHeader();
  for (const std::string& line : CurrentRun.FormatLines())
    items.push_back(line.substr(0, line.find(' ')));
  View.SetFormatItems(items);
}

std::string TMainCore::SelectedFolder() {
  const int index = View.FolderIndex();
  if (index >= 1 && std::size_t(index - 1) < FolderList.size()) return FolderList[index - 1];
  return Profile;
}

void TMainCore::RefreshHistory() {
  std::string selected;
  GetSelectedAddress(selected);
  const std::string filter = View.FilterText();
  {
    TResetGuard reset(View);
    List.Rebuild(filter, Options);
  }
  if (!selected.empty()) SelectItemByAddress(selected);
}

bool TMainCore::GetItem(int index, TDLInfo*& item) {
  item = (index >= 0 && std::size_t(index) < HistoryItems.size()) ? HistoryItems[index].get()
                                                                  : nullptr;
  return item != nullptr;
}

bool TMainCore::GetSelectedItem(TDLInfo*& item) {
  item = nullptr;
  const int row = View.SelectedRow();
  if (row < 0 || std::size_t(row) >= List.Rows().size()) return false;
  return GetItem(List.Rows()[row], item);
}

bool TMainCore::GetSelectedAddress(std::string& address) {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return false;
  address = item->Address;
  return true;
}

void TMainCore::SelectItemByAddress(const std::string& address) {
  View.SelectRow(List.RowOfAddress(address));
}
