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

}  // namespace

TDLInfo* TJobRunner::CurrentEntry(const TJob& job) {
  const auto& entries = job.EntryRecords();
  TDLInfo* current = job.Current();
  return !entries.empty() && entries.back() == current ? current : nullptr;
}

void TJobRunner::StartEntry(TRunSlot& slot, int number, int count, bool& changed) {
  TJob& run = slot.Job;
  TDLInfo* owner = run.Owner();
  run.SetEntry(number, count);
  // A format listing lists each entry's formats; it makes no records of them.
  if (!owner || owner->Kind == TJobKind::Formats) return;
  if (run.EntryRecords().empty() && !run.Keeps(owner)) {
    // The playlist's own record names no file: its entries have theirs.
    owner->Filename.clear();
    owner->Progress = 0;
    owner->Title = run.PlaylistTitle();
  }
  // The entry takes what the job was asked, never what the entry row shows by now.
  TJobRequest request = run.Request();
  request.Kind = owner->Kind;
  const std::string address = owner->Address;
  NewItem(address, request);
  TDLInfo& entry = *HistoryItems.front();
  entry.Kind = request.Kind;
  entry.Title = "entry " + std::to_string(number) + " of " + std::to_string(count) + " of " + address;
  run.AddRecord(entry, false);
  run.AddEntryRecord(entry);
  run.Files().NoteStart(entry);
  changed = true;
}

TDLInfo* TJobRunner::EarlierRecordOf(const TRunSlot& slot, const TDLInfo& entry,
                                     const std::string& address, const std::string& id) const {
  int index = -1;
  const bool found = id.empty() ? FindItem(HistoryItems, address, index)
                                : FindItemByID(HistoryItems, address, id, index);
  if (!found) return nullptr;
  TDLInfo* earlier = HistoryItems[std::size_t(index)].get();
  if (earlier == &entry || slot.Job.Holds(earlier) || TakenElsewhere(slot, earlier)) return nullptr;
  return earlier;
}

void TJobRunner::EntryAddress(TRunSlot& slot, const std::string& address, bool& changed) {
  TDLInfo* entry = CurrentEntry(slot.Job);
  const TDLInfo* owner = slot.Job.Owner();
  // Only the first address the entry's own extraction names, before its identifier.
  if (!entry || !owner || entry->Address != owner->Address || !entry->ID.empty() ||
      address == owner->Address || !PlausibleAddress(address))
    return;
  if (TDLInfo* earlier = EarlierRecordOf(slot, *entry, address, std::string())) {
    AdoptEntry(slot, *entry, *earlier);
  } else {
    HistoryItems.SetAddress(*entry, address);
    entry->Title.clear();
  }
  changed = true;
}

void TJobRunner::EntryIdentified(TRunSlot& slot, bool& changed) {
  TDLInfo* entry = CurrentEntry(slot.Job);
  const TDLInfo* owner = slot.Job.Owner();
  if (!entry || !owner || entry->ID.empty()) return;
  // Entries of earlier runs shared the playlist's address and were told apart by their
  // identifier; one with an address of its own is also found by that.
  TDLInfo* earlier = EarlierRecordOf(slot, *entry, owner->Address, entry->ID);
  if (!earlier && entry->Address != owner->Address)
    earlier = EarlierRecordOf(slot, *entry, entry->Address, entry->ID);
  if (!earlier) return;
  const std::string address = entry->Address;
  AdoptEntry(slot, *entry, *earlier);
  HistoryItems.SetAddress(*earlier, address);
  changed = true;
}

void TJobRunner::AdoptEntry(TRunSlot& slot, TDLInfo& fresh, TDLInfo& earlier) {
  TJob& run = slot.Job;
  // What the run learnt about the entry so far stays with it.
  const std::string id = fresh.ID, site = fresh.Site, title = fresh.Title;
  const TJobKind kind = fresh.Kind;
  TJobRequest request = run.Request();
  request.Kind = kind;
  run.ReplaceEntryRecord(&fresh, earlier);
  if (const int index = HistoryItems.IndexOf(&fresh); index >= 0) EraseRecord(index);
  ReuseItem(HistoryItems.IndexOf(&earlier), request);
  if (earlier.ID.empty()) HistoryItems.SetID(earlier, id);
  if (earlier.Site.empty()) earlier.Site = site;
  const TDLInfo* owner = run.Owner();
  earlier.Title = owner && earlier.Address == owner->Address ? title : std::string();
  earlier.Kind = kind;
  run.AddRecord(earlier, false);
  run.Files().NoteStart(earlier);
}

void TJobRunner::EntryFailed(TRunSlot& slot, bool& changed) {
  TDLInfo* entry = CurrentEntry(slot.Job);
  if (!entry || entry->State != dlsDownloading) return;
  // The tool goes on with the next entry; this one ends here.
  entry->State = dlsFailed;
  changed = true;
}
