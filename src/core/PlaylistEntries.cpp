// A playlist's numbered entries: each entry the tool moves on to gets a record of its
// own, restarted when the history already holds one for the same video.

#include <algorithm>

#include "core/JobRunner.h"
#include "util/TextUtil.h"

namespace {

// An address the tool printed may become a record's address, and later the tool's last
// argument on a Re-queue: one line of visible text, nothing that hides itself.
bool PlausibleAddress(const std::string& address) {
  return !address.empty() &&
         std::none_of(address.begin(), address.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }) &&
         !Text::HoldsHiddenControl(address);
}

int IndexOf(const THistory& history, const TDLInfo* item) {
  const auto at = std::find_if(history.begin(), history.end(),
                               [item](const auto& record) { return record.get() == item; });
  return at == history.end() ? -1 : int(at - history.begin());
}

}  // namespace

TDLInfo* TJobRunner::CurrentEntry() const {
  const auto& entries = CurrentRun.EntryRecords();
  TDLInfo* current = CurrentRun.Current();
  return !entries.empty() && entries.back() == current ? current : nullptr;
}

void TJobRunner::StartEntry(int number, int count, bool& changed) {
  TDLInfo* owner = CurrentRun.Owner();
  CurrentRun.SetEntry(number, count);
  // A format listing lists each entry's formats; it makes no records of them.
  if (!owner || owner->Kind == TJobKind::Formats) return;
  if (CurrentRun.EntryRecords().empty() && !CurrentRun.Keeps(owner)) {
    // The playlist's own record names no file: its entries have theirs.
    owner->Filename.clear();
    owner->Progress = 0;
    owner->Title = CurrentRun.PlaylistTitle();
  }
  // The entry takes what the job was asked, never what the entry row shows by now.
  TJobRequest request = CurrentRun.Request();
  request.Kind = owner->Kind;
  const std::string address = owner->Address;
  NewItem(address, request);
  TDLInfo& entry = *HistoryItems.front();
  entry.Kind = request.Kind;
  entry.Title = "entry " + std::to_string(number) + " of " + std::to_string(count) + " of " + address;
  CurrentRun.AddRecord(entry, false);
  CurrentRun.AddEntryRecord(entry);
  CurrentRun.Files().NoteStart(entry);
  changed = true;
}

TDLInfo* TJobRunner::EarlierRecordOf(const TDLInfo& entry, const std::string& address,
                                    const std::string& id) const {
  int index = -1;
  const bool found = id.empty() ? FindItem(HistoryItems, address, index)
                                : FindItemByID(HistoryItems, address, id, index);
  if (!found) return nullptr;
  TDLInfo* earlier = HistoryItems[std::size_t(index)].get();
  if (earlier == &entry || CurrentRun.Holds(earlier) || Waiting.Holds(earlier)) return nullptr;
  return earlier;
}

void TJobRunner::EntryAddress(const std::string& address, bool& changed) {
  TDLInfo* entry = CurrentEntry();
  const TDLInfo* owner = CurrentRun.Owner();
  // Only the first address the entry's own extraction names, before its identifier.
  if (!entry || !owner || entry->Address != owner->Address || !entry->ID.empty() ||
      address == owner->Address || !PlausibleAddress(address))
    return;
  if (TDLInfo* earlier = EarlierRecordOf(*entry, address, std::string())) {
    AdoptEntry(*entry, *earlier);
  } else {
    entry->Address = address;
    entry->Title.clear();
  }
  changed = true;
}

void TJobRunner::EntryIdentified(bool& changed) {
  TDLInfo* entry = CurrentEntry();
  const TDLInfo* owner = CurrentRun.Owner();
  if (!entry || !owner || entry->ID.empty()) return;
  // Entries of earlier runs shared the playlist's address and were told apart by their
  // identifier; one with an address of its own is also found by that.
  TDLInfo* earlier = EarlierRecordOf(*entry, owner->Address, entry->ID);
  if (!earlier && entry->Address != owner->Address)
    earlier = EarlierRecordOf(*entry, entry->Address, entry->ID);
  if (!earlier) return;
  const std::string address = entry->Address;
  AdoptEntry(*entry, *earlier);
  earlier->Address = address;
  changed = true;
}

void TJobRunner::AdoptEntry(TDLInfo& fresh, TDLInfo& earlier) {
  // What the run learnt about the entry so far stays with it.
  const std::string id = fresh.ID, site = fresh.Site, title = fresh.Title;
  const TJobKind kind = fresh.Kind;
  TJobRequest request = CurrentRun.Request();
  request.Kind = kind;
  CurrentRun.ReplaceEntryRecord(&fresh, earlier);
  if (const int index = IndexOf(HistoryItems, &fresh); index >= 0) EraseRecord(index);
  ReuseItem(IndexOf(HistoryItems, &earlier), request);
  if (earlier.ID.empty()) earlier.ID = id;
  if (earlier.Site.empty()) earlier.Site = site;
  const TDLInfo* owner = CurrentRun.Owner();
  earlier.Title = owner && earlier.Address == owner->Address ? title : std::string();
  earlier.Kind = kind;
  CurrentRun.AddRecord(earlier, false);
  CurrentRun.Files().NoteStart(earlier);
}

void TJobRunner::EntryFailed(bool& changed) {
  TDLInfo* entry = CurrentEntry();
  if (!entry || entry->State != dlsDownloading) return;
  // The tool goes on with the next entry; this one ends here.
  entry->State = dlsFailed;
  changed = true;
}
