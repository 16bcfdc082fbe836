// Job start, cancel and settling, and the frame timer's part in them.

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/MainCore.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// Folders are kept with a trailing delimiter so the output template joins as a path.
std::string WithTrailingDelim(std::string folder) {
  if (folder.empty() || (folder.back() != Platform::PathDelim && folder.back() != '/'))
    folder += Platform::PathDelim;
  return folder;
}

}  // namespace

void TMainCore::StartJob(int32_t kind) {
  // A finished worker is released here so a new job need not wait for the next tick;
  // the frame timer's work runs with it so the earlier job's failed start is still
  // reported, once, and not taken for this job's.
  if (FrameTick()) return;
  IsPlaylist = false;
  JobRecords.clear();
  SubtitlePath.clear();
  SubtitleTransfer = false;
  JobStartedAt = Platform::NowOle();
  EarlierJobFiles.clear();
  FoundWhenNamed.clear();

  std::string address = Text::Trim(View.AddressText());
  const std::size_t altLength = std::strlen(kAltVideoPrefix);
  if (Text::StartsWithText(address, kAltVideoPrefix, altLength))
    address = kShortLinkPrefix + address.substr(altLength);

  AddOrReuseItem(address, kind, false);
  CapturingFormats = false;
  SaveStore();
  RefreshHistory();
  JobStarted = true;

  TDLInfo* item = nullptr;
  if (!CurrentJob(HistoryItems, item)) return;
  TJobValues job;
  job.Kind = item->Kind;
  job.Format = item->Format;
  // A record kept by a format or subtitles job may hold another folder; the tool writes
  // to the one chosen now.
  job.Folder = WithTrailingDelim(SelectedFolder());
  job.Address = item->Address;
  job.Executable = Options.Executable;
  job.OutputFormat = Options.OutputFormat;
  JobSettled = false;
  Downloader = std::make_unique<TDownloader>(
      std::move(job), Sync, [this] { ProcessLines(); }, [this] { JobFinished(); });
}

void TMainCore::AddOrReuseItem(const std::string& address, int32_t kind, bool playlistEntry) {
  int index = -1;
  bool reused = false;
  if (!playlistEntry) {
    reused = FindItem(HistoryItems, address, index);
    if (reused)
      ReuseItem(index, kind);
    else
      NewItem(address);
  } else {
    // For a playlist entry `address` is the video's identifier; the entry shares the
    // playlist's address and site.
    TDLInfo* current = nullptr;
    if (!CurrentJob(HistoryItems, current)) return;
    const std::string playlistAddress = current->Address;
    const std::string site = current->Site;
    reused = FindItemByID(HistoryItems, playlistAddress, address, index);
    if (reused) {
      ReuseItem(index, kind);
    } else {
      NewItem(address);
      TDLInfo& entry = *HistoryItems.front();
      entry.Address = playlistAddress;
      entry.Site = site;
      entry.ID = address;
    }
  }
  HistoryItems.front()->Kind = kind;
  const bool keeps = reused && KeepsRecordOf(kind);
  NoteJobRecord(HistoryItems.front().get(), keeps);
  // A record the job leaves alone keeps its file and what was found about it.
  if (!keeps) NoteJobStart(*HistoryItems.front());
}

bool TMainCore::KeepsRecordOf(int32_t kind) {
  return kind == kindFormats || kind == kindSubtitles;
}

void TMainCore::NoteJobRecord(TDLInfo* item, bool keeps) {
  JobRecords[item] = keeps;
}

bool TMainCore::KeepsRecord(const TDLInfo* item) const {
  const auto found = JobRecords.find(item);
  return found != JobRecords.end() && found->second;
}

void TMainCore::NewItem(const std::string& address) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = WithTrailingDelim(SelectedFolder());
  item->Format = Text::Trim(View.FormatText());
  item->State = dlsDownloading;
  item->Added = Platform::NowOle();
  HistoryItems.insert(HistoryItems.begin(), std::move(item));
  View.SelectRow(-1);
}

void TMainCore::ReuseItem(int index, int32_t kind) {
  if (index < 0 || std::size_t(index) >= HistoryItems.size()) return;
  TDLInfo& item = *HistoryItems[index];
  // Listing formats or fetching subtitles must not make the record of a download forget
  // how it ended or point away from its file: Folder and Filename name it together.
  if (!KeepsRecordOf(kind)) item.State = dlsDownloading;
  if (kind != kindFormats && !(kind == kindSubtitles && !item.Filename.empty()))
    item.Folder = WithTrailingDelim(SelectedFolder());
  std::rotate(HistoryItems.begin(), HistoryItems.begin() + index, HistoryItems.begin() + index + 1);
}

void TMainCore::Cancel() {
  // Only a job that still runs is stopped: once it has been settled, even while its
  // worker is still being released, the record must not turn into "Stopped".
  if (!ReapDownloader() || JobSettled) return;
  Downloader->RequestStop();
  TDLInfo* item = nullptr;
  if (CurrentJob(HistoryItems, item)) {
    if (!KeepsRecord(item)) item->State = dlsStopped;
    SaveStore();
  }
}

void TMainCore::JobFinished() {
  JobSettled = true;
  TDLInfo* item = nullptr;
  if (!CurrentJob(HistoryItems, item)) return;
  // A tool that ended by itself with success has done its job even when it printed no
  // progress (a user's configuration may silence it).
  const bool succeeded = Downloader && Downloader->ExitCode() == 0;
  // Earlier entries of a playlist are settled too, each by its own progress; a record
  // that was removed from the list meanwhile is skipped.
  for (const auto& record : HistoryItems) {
    TDLInfo* entry = record.get();
    const auto found = JobRecords.find(entry);
    if (entry != item && found != JobRecords.end() && !found->second &&
        entry->State == dlsDownloading)
      SettleRecord(*entry, succeeded);
  }
  if (!KeepsRecord(item)) SettleRecord(*item, succeeded);
  ConfirmJobFiles();
  JobRecords.clear();
  SaveStore();
  RefreshHistory();
  if (CapturingFormats) {
    CapturingFormats = false;
    FillFormatCombo();
    View.ShowFormats(FormatLines);
  }
}

void TMainCore::SettleRecord(TDLInfo& item, bool succeeded) {
  if (item.Kind == kindMedia && item.Progress < 99.9 && !succeeded) {
    if (item.State == dlsDownloading) item.State = dlsFailed;
  } else {
    item.State = dlsDownloaded;
  }
}

bool TMainCore::FrameTick() {
  const bool running = ReapDownloader();
  if (JobStarted && !running) {
    JobStarted = false;
    if (LaunchError != -1) {
      if (LaunchError == -2 || LaunchError == 2)
        View.ShowMessage(std::string("The executable ") + Options.Executable +
                         " could not be found");
      else if (LaunchError == TDownloader::kAddressTooLong)
        View.ShowMessage("The address is too long to be passed to the executable " +
                         Options.Executable);
      else
        View.ShowMessage(std::string("The executable ") + Options.Executable +
                         " could not be started: " + Platform::SystemErrorText(LaunchError));
      LaunchError = -1;
    }
  }
  return running;
}
