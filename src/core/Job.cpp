#include "core/Job.h"

#include <algorithm>
#include <utility>

namespace {

// A job's end for one record: Downloaded or Failed by its progress and the tool's exit.
// A format or playlist listing fetches no file, so a record it made says nothing about one.
void SettleRecord(TDLInfo& item, bool succeeded) {
  if (item.Kind == TJobKind::Formats || item.Kind == TJobKind::Listing) {
    item.State = dlsNone;
  } else if (item.Kind == TJobKind::Media && item.Progress < 99.9 && !succeeded) {
    if (item.State == dlsDownloading) item.State = dlsFailed;
  } else {
    item.State = dlsDownloaded;
  }
}

}  // namespace

TJob::~TJob() {
  Shutdown();
}

void TJob::Begin(double startedAt, TJobRequest request) {
  Asked = std::move(request);
  Records.clear();
  RecordBits.fill(0);
  Met.clear();
  CurrentRecord = nullptr;
  IsPlaylist = false;
  SubtitleFile.clear();
  InSubtitleTransfer = false;
  WrittenSubtitles.clear();
  Title.clear();
  Entry = Entries = 0;
  OwnerRecord = nullptr;
  EntryList.clear();
  Stopping = false;
  ListingText.clear();
  ListingDepth = 0;
  ListingInString = ListingEscape = false;
  JobFiles.Begin(startedAt);
}

void TJob::AddRecord(TDLInfo& item, bool keeps) {
  if (Records.empty() && !OwnerRecord) OwnerRecord = &item;
  Records[&item] = keeps;
  const std::size_t slot = RecordSlot(&item);
  RecordBits[slot / 64] |= uint64_t(1) << (slot % 64);
  CurrentRecord = &item;
}

bool TJob::Keeps(const TDLInfo* item) const {
  if (!MayHold(item)) return false;
  const auto found = Records.find(item);
  return found != Records.end() && found->second;
}

bool TJob::Decides(const TDLInfo* item) const {
  if (!MayHold(item)) return false;
  const auto found = Records.find(item);
  return found != Records.end() && !found->second;
}

std::vector<TDLInfo*> TJob::DecidedRecords(const THistory& history) const {
  std::size_t wanted = 0;
  for (const auto& [record, keeps] : Records) wanted += keeps ? 0 : 1;
  std::vector<TDLInfo*> decided;
  decided.reserve(wanted);
  for (auto at = history.begin(); at != history.end() && decided.size() < wanted; ++at)
    if (Decides(at->get())) decided.push_back(at->get());
  return decided;
}

std::vector<const TDLInfo*> TJob::Touched() const {
  std::vector<const TDLInfo*> touched;
  touched.reserve(Records.size() + Met.size() + 1);
  for (const auto& [record, keeps] : Records) touched.push_back(record);
  touched.insert(touched.end(), Met.begin(), Met.end());
  if (CurrentRecord) touched.push_back(CurrentRecord);
  return touched;
}

void TJob::Forget(const TDLInfo* item) {
  Records.erase(item);
  Met.erase(item);
  if (CurrentRecord == item) CurrentRecord = nullptr;
  if (OwnerRecord == item) OwnerRecord = nullptr;
  EntryList.erase(std::remove(EntryList.begin(), EntryList.end(), item), EntryList.end());
}

void TJob::ReplaceEntryRecord(const TDLInfo* fresh, TDLInfo& earlier) {
  std::replace_if(
      EntryList.begin(), EntryList.end(), [fresh](const TDLInfo* e) { return e == fresh; },
      &earlier);
}

bool TJob::Settle(THistory& history, const TFileRules& rules) {
  IsSettled = true;
  TDLInfo* item = CurrentRecord;
  if (!item) return false;
  // A tool that ended by itself with success has done its job even when it printed no
  // progress (a user's configuration may silence it).
  const bool succeeded = Succeeded();
  // A playlist's own record sums up its numbered entries below, so nothing settles it
  // by a progress it never had.
  TDLInfo* summed = !EntryList.empty() && OwnerRecord && Decides(OwnerRecord) ? OwnerRecord : nullptr;
  // Earlier entries of a playlist are settled too, each by its own progress; a record
  // that was removed from the list meanwhile is no longer known.
  const std::vector<TDLInfo*> decided = DecidedRecords(history);
  for (TDLInfo* entry : decided) {
    if (entry != item && entry != summed && entry->State == dlsDownloading)
      SettleRecord(*entry, succeeded);
  }
  if (!Keeps(item) && item != summed) SettleRecord(*item, succeeded);
  if (summed) SumUpEntries(*summed);
  JobFiles.Confirm(history, decided, rules);
  KeepSubtitles(rules);
  Records.clear();
  RecordBits.fill(0);
  return true;
}

void TJob::KeepSubtitles(const TFileRules& rules) {
  TDLInfo* item = CurrentRecord;
  if (!item || item->Kind != TJobKind::Subtitles || !EntryList.empty() || IsPlaylist) return;
  JobFiles.ConfirmSubtitles(*item, Asked.Folder, WrittenSubtitles, rules);
}

void TJob::SumUpEntries(TDLInfo& owner) const {
  int downloaded = 0;
  bool failed = false;
  for (const TDLInfo* entry : EntryList) {
    if (entry->State == dlsDownloaded) ++downloaded;
    if (entry->State == dlsFailed) failed = true;
  }
  // The tool's count, which also holds the entries it never reached.
  const int total = std::max(Entries, int(EntryList.size()));
  owner.Title = Title;
  if (downloaded == total) {
    owner.State = dlsDownloaded;
    return;
  }
  owner.State = Stopping && !failed ? dlsStopped : dlsFailed;
  const std::string counts =
      std::to_string(downloaded) + " of " + std::to_string(total) + " downloaded";
  owner.Title = Title.empty() ? counts : Title + " (" + counts + ")";
}

void TJob::Launch(TJobValues values, TSynchronizer& sync, TDownloader::TCallback processLines,
                  TDownloader::TCallback jobFinished, TDownloader::TCallback ended) {
  IsSettled = false;
  Worker = std::make_unique<TDownloader>(std::move(values), sync, std::move(processLines),
                                         std::move(jobFinished), std::move(ended));
}

bool TJob::Reap() {
  if (Worker && Worker->Finished()) {
    // The worker wrote its code before it settled the job; keep it for the frame work.
    const int32_t code = Worker->LaunchError();
    if (code != -1) LaunchErr = TLaunchError::Of(code);
    Worker->Join();
    Worker.reset();
  }
  return Worker != nullptr;
}

void TJob::RequestStop() {
  if (!Worker) return;
  Stopping = true;
  Worker->RequestStop();
}

void TJob::Shutdown() {
  if (!Worker) return;
  Worker->RequestStop();
  Worker->Join();
  Worker.reset();
}

std::vector<std::string> TJob::TakeLines() {
  return Worker ? Worker->TakeLines() : std::vector<std::string>();
}

TLaunchError TJob::TakeLaunchError() {
  return std::exchange(LaunchErr, TLaunchError());
}

void TJob::AddListingPiece(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (ListingInString) {
      if (ListingEscape)
        ListingEscape = false;
      else if (c == '\\')
        ListingEscape = true;
      else if (c == '"')
        ListingInString = false;
    } else if (c == '"') {
      ListingInString = true;
    } else if (c == '{' || c == '[') {
      ++ListingDepth;
    } else if ((c == '}' || c == ']') && --ListingDepth <= 0) {
      // Whatever follows the outermost close is no part of the document.
      ListingDepth = 0;
      ListingText.append(piece.substr(0, i + 1));
      return;
    }
  }
  ListingText.append(piece);
}

void TJob::BeginFormatTable() {
  Capturing = true;
  FormatRows.clear();
}

void TJob::DropFormatHeader() {
  if (!FormatRows.empty() && FormatRows.front().compare(0, 3, "ID ") == 0) {
    FormatRows.erase(FormatRows.begin());
    if (!FormatRows.empty()) FormatRows.erase(FormatRows.begin());
  }
}
