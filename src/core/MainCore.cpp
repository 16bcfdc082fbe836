/*
 * Connects the window's view, the stored history, the list of visible rows and the job runner. A
 * start request is read from the entry row and passed to the runner, which reports changed records
 * through a callback that saves them and then rebuilds the list. The selection is kept as a record
 * pointer together with the row it was selected at, so it survives records moving in the history.
 * Startup either loads at once or leaves the rest to HistoryLoaded; both judge unended jobs before
 * the stored queue resumes.
 */
#include "core/MainCore.h"

#include <utility>

#include "core/AddressList.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// Ends the view's reset however the rebuild is left; `resetting` is true meanwhile.
class TResetGuard {
 public:
  // The flag spans both view calls, so a selection change reported from inside either one is
  // ignored by SelectionChanged.
  TResetGuard(IMainView& view, bool& resetting) : View(view), Resetting(resetting) {
    Resetting = true;
    View.BeginHistoryReset();
  }
  ~TResetGuard() {
    View.EndHistoryReset();
    Resetting = false;
  }
  TResetGuard(const TResetGuard&) = delete;
  TResetGuard& operator=(const TResetGuard&) = delete;

 private:
  IMainView& View;
  bool& Resetting;
};

}  // namespace

TMainCore::TMainCore(IMainView& view, std::string storeFolder, std::string profileFolder)
    : View(view),
      Store(view, std::move(storeFolder)),
      Profile(std::move(profileFolder)),
      Runner(view, HistoryItems, Options, FileRules, OutputLines,
             [this](const std::vector<const TDLInfo*>& named) {
               const bool saved = SaveChanges(named);
               RefreshHistory();
               return saved;
             }) {
  Options.SetDefaults();
  FileRules.StoreFolder = Store.Folder();
  List.QueuePlace = [this](const TDLInfo* item) { return Runner.Queue().Place(item); };
  // SelectedAt stays as it is: GetSelectedItem then answers "none" for that row instead of taking
  // the record that moved into it.
  Runner.OnForget = [this](const TDLInfo* item) {
    if (item == SelectedRecord) SelectedRecord = nullptr;
  };
  List.Running = [this](const TDLInfo* item) { return Runner.Runs(item); };
  Runner.OnProgressShown = [this](const TDLInfo* item) {
    if (const int row = List.RowOfRecord(item); row >= 0) View.HistoryCellChanged(row, hcStatus);
  };
  Runner.SelectedRecord = [this]() -> const TDLInfo* {
    TDLInfo* item = nullptr;
    return GetSelectedItem(item) ? item : nullptr;
  };
}

TMainCore::~TMainCore() {
  Shutdown();
}

void TMainCore::Startup() {
  Options.SetDefaults();
  Store.Prepare();
  // On true the records are not complete yet, so judging and resuming the queue wait for
  // HistoryLoaded.
  if (Store.StartLoad(HistoryItems, Options, [this] { HistoryLoaded(); })) {
    FillFolderCombo();
    RefreshHistory();
    FillFormatCombo();
    return;
  }
  // Asked before the load, so the answer describes the disk as this start found it.
  const bool firstStart = !Platform::FileExists(Store.Path());
  if (LoadStore() && firstStart) Options.Executable = InstalledDefaultExecutable();
  JudgeUnendedJobs();
  FillFolderCombo();
  RefreshHistory();
  FillFormatCombo();
  ResumeStoredQueue();
}

void TMainCore::HistoryLoaded() {
  // The selection crosses the load as an address, because DropSelection lets go of the record
  // pointer.
  std::string selected;
  GetSelectedAddress(selected);
  Store.TakeLoad(HistoryItems, FolderList, Options);
  DropSelection();
  JudgeUnendedJobs();
  FillFolderCombo();
  RefreshHistory();
  // Needs the rebuilt list, since the address is looked up among its rows.
  if (!selected.empty()) SelectItemByAddress(selected);
  ResumeStoredQueue();
  if (OnHistoryComplete) OnHistoryComplete();
}

bool TMainCore::LoadStore() {
  const bool loaded = Store.Load(HistoryItems, FolderList, Options);
  DropSelection();
  return loaded;
}

bool TMainCore::SaveStore() {
  const bool saved = Store.Save(HistoryItems, FolderList, Options);
  // Only a successful whole save clears the runner's unsaved records; after a failed one they are
  // still named next time.
  if (saved) Runner.Saved();
  return saved;
}

bool TMainCore::SaveChanges(const std::vector<const TDLInfo*>& named) {
  return Store.Save(HistoryItems, FolderList, Options, &named);
}

void TMainCore::Shutdown() {
  // Stopping jobs can change records, so they are saved before the store is finished.
  if (Runner.Shutdown()) SaveStore();
  Store.Finish();
}

void TMainCore::JudgeUnendedJobs() {
  // Before anything can start a job: what a killed Morva left unjudged is judged by the
  // facts as they are now, before a file it named can change again.
  if (JudgeUnended(HistoryItems, FileRules) > 0) SaveStore();
}


void TMainCore::FillFolderCombo() {
  std::vector<std::string> locations;
  locations.reserve(FolderList.size() + 1);
  // The profile folder takes index 0, which puts FolderList[i] at i + 1; SelectedFolder undoes
  // this shift.
  locations.push_back(Profile);
  locations.insert(locations.end(), FolderList.begin(), FolderList.end());
  // Two folders of the same name show enough of their locations to be told apart.
  View.SetFolderItems(Text::DistinctFolderNames(locations, Platform::PathDelim));
  View.SetFolderTips(locations);
}

void TMainCore::FillFormatCombo() {
  Runner.FillFormatCombo();
}

void TMainCore::StartJob(TJobKind kind) {
  if (const std::vector<std::string>* held = View.HeldAddresses()) {
    StartOrQueue(*held, kind);
    return;
  }
  std::vector<std::string> addresses = AddressList::Split(View.AddressText());
  if (addresses.empty()) {
    // An empty box starts a job for an empty address, as it always did; while a job runs
    // there is nothing to queue.
    if (Runner.WorkerEnded()) return;
    addresses.emplace_back();
  }
  StartOrQueue(addresses, kind);
}

void TMainCore::StartOrQueue(const std::vector<std::string>& addresses, TJobKind kind) {
  // The entry row is read once: every job of this start keeps what it showed now.
  StartOrQueue(addresses, EntryRequest(kind));
}

void TMainCore::StartOrQueue(const std::vector<std::string>& addresses,
                             const TJobRequest& request) {
  Runner.StartOrQueue(addresses, request);
}

void TMainCore::QueueEntries(const std::vector<std::string>& addresses,
                             const TJobRequest& request) {
  // The copy keeps the format and folder of the request and changes only its kind, so picked
  // entries are downloaded.
  TJobRequest download = request;
  download.Kind = TJobKind::Media;
  StartOrQueue(addresses, download);
}

TJobRequest TMainCore::EntryRequest(TJobKind kind) {
  return {kind, Text::Trim(View.FormatText()), WithTrailingDelim(SelectedFolder())};
}

void TMainCore::ResumeStoredQueue() {
  if (SavingOff()) return;
  Runner.ResumeStoredQueue();
}

std::string TMainCore::SelectedFolder() {
  const int index = View.FolderIndex();
  // With two stored folders, index 2 gives FolderList[1]; index 0, -1 or 3 falls back to the
  // profile folder.
  if (index >= 1 && std::size_t(index - 1) < FolderList.size()) return FolderList[index - 1];
  return Profile;
}

void TMainCore::RefreshHistory() {
  TDLInfo* selected = nullptr;
  // Resolved before the rebuild, while the view's row still matches the rows it was chosen from.
  GetSelectedItem(selected);
  const std::string filter = View.FilterText();
  {
    // The inner scope ends the reset before Select runs, so the view is told the new row with
    // Rebuilding already false.
    TResetGuard reset(View, Rebuilding);
    List.Rebuild(filter, Options, Runner.ActiveRecords(), Runner.Queue().Size());
  }
  if (selected)
    Select(List.RowOfRecord(selected));
  else
    SelectedAt = -1;
}

void TMainCore::SelectionChanged() {
  if (Rebuilding) return;
  const int row = View.SelectedRow();
  SelectedAt = row;
  SelectedRecord = nullptr;
  if (row >= 0) GetItem(List.RecordIndex(row), SelectedRecord);
}

void TMainCore::Select(int row) {
  // Row and record are set before the view is told, so a query made during SelectRow already finds
  // the new pair.
  SelectedAt = row;
  SelectedRecord = nullptr;
  if (row >= 0) GetItem(List.RecordIndex(row), SelectedRecord);
  View.SelectRow(row);
}

void TMainCore::DropSelection() {
  SelectedRecord = nullptr;
  SelectedAt = -1;
  View.SelectRow(-1);
}

bool TMainCore::GetItem(int index, TDLInfo*& item) {
  item = (index >= 0 && std::size_t(index) < HistoryItems.size()) ? HistoryItems[index].get()
                                                                  : nullptr;
  return item != nullptr;
}

bool TMainCore::GetSelectedItem(TDLInfo*& item) {
  item = nullptr;
  const int row = View.SelectedRow();
  if (row < 0) return false;
  // The row the kept record was selected at names it even after records moved; a record
  // that left the history leaves its row naming none.
  if (row == SelectedAt) {
    // If row 3 was selected and its record has since moved to the top, Rows()[3] may lead to
    // another record, while the kept pointer still names the right one.
    item = SelectedRecord;
    return item != nullptr;
  }
  if (std::size_t(row) >= List.Rows().size()) return false;
  return GetItem(List.Rows()[row], item);
}

// Leaves `address` untouched when nothing is selected; HistoryLoaded relies on its string staying
// empty then.
bool TMainCore::GetSelectedAddress(std::string& address) {
  TDLInfo* item = nullptr;
  if (!GetSelectedItem(item)) return false;
  address = item->Address;
  return true;
}

void TMainCore::SelectItemByAddress(const std::string& address) {
  Select(List.RowOfAddress(address));
}
