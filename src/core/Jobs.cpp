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
  job.Folder = item->Folder;
  job.Address = item->Address;
  job.Executable = Options.Executable;
  job.OutputFormat = Options.OutputFormat;
  JobSettled = false;
  Downloader = std::make_unique<TDownloader>(
      std::move(job), Sync, [this] { ProcessLines(); }, [this] { JobFinished(); });
}

void TMainCore::AddOrReuseItem(const std::string& address, int32_t kind, bool playlistEntry) {
  int index = -1;
  if (!playlistEntry) {
    if (FindItem(HistoryItems, address, index))
      ReuseItem(index);
    else
      NewItem(address);
  } else {
    // For a playlist entry `address` is the video's identifier; the entry shares the
    // playlist's address and site.
    TDLInfo* current = nullptr;
    if (!CurrentJob(HistoryItems, current)) return;
    const std::string playlistAddress = current->Address;
    const std::string site = current->Site;
    if (FindItemByID(HistoryItems, playlistAddress, address, index)) {
      ReuseItem(index);
    } else {
      NewItem(address);
      TDLInfo& entry = *HistoryItems.front();
      entry.Address = playlistAddress;
      entry.Site = site;
      entry.ID = address;
    }
  }
  HistoryItems.front()->Kind = kind;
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

void TMainCore::ReuseItem(int index) {
  if (index < 0 || std::size_t(index) >= HistoryItems.size()) return;
  TDLInfo& item = *HistoryItems[index];
  item.State = dlsDownloading;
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
    item->State = dlsStopped;
    SaveStore();
  }
}

void TMainCore::JobFinished() {
  JobSettled = true;
  TDLInfo* item = nullptr;
  if (!CurrentJob(HistoryItems, item)) return;
  if (item->Kind == kindMedia && item->Progress < 99.9) {
    if (item->State == dlsDownloading) item->State = dlsFailed;
  } else {
    item->State = dlsDownloaded;
  }
  SaveStore();
  RefreshHistory();
  if (CapturingFormats) {
    CapturingFormats = false;
    FillFormatCombo();
    View.ShowFormats(FormatLines);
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
      LaunchError = -1;
    }
  }
  return running;
}
