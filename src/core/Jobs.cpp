// Job start, cancel and settling, the worker's hand-overs and the frame timer's part in
// them.

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/MainCore.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// A format or subtitles job leaves an existing record's outcome alone.
bool KeepsRecordOf(TJobKind kind) {
  return kind == TJobKind::Formats || kind == TJobKind::Subtitles;
}

// Folders are kept with a trailing delimiter so the output template joins as a path.
std::string WithTrailingDelim(std::string folder) {
  if (folder.empty() || (folder.back() != Platform::PathDelim && folder.back() != '/'))
    folder += Platform::PathDelim;
  return folder;
}

}  // namespace

void TMainCore::StartJob(TJobKind kind) {
  // A finished worker is released here so a new job need not wait for the next tick;
  // the frame timer's work runs with it so the earlier job's failed start is still
  // reported, once, and not taken for this job's.
  if (FrameTick()) return;
  CurrentRun.Begin(Platform::NowOle());

  std::string address = Text::Trim(View.AddressText());
  const std::size_t altLength = std::strlen(kAltVideoPrefix);
  if (Text::StartsWithText(address, kAltVideoPrefix, altLength))
    address = kShortLinkPrefix + address.substr(altLength);

  AddOrReuseItem(address, kind, false);
  CurrentRun.SetCapturingFormats(false);
  SaveStore();
  RefreshHistory();
  CurrentRun.SetStarted(true);

  const TDLInfo* item = CurrentRun.Current();
  if (!item) return;
  TJobValues job;
  job.Kind = item->Kind;
  job.Format = item->Format;
  // A record kept by a format or subtitles job may hold another folder; the tool writes
  // to the one chosen now.
  job.Folder = WithTrailingDelim(SelectedFolder());
  job.Address = item->Address;
  job.Executable = Options.Executable;
  job.OutputFormat = Options.OutputFormat;
  CurrentRun.Launch(
      std::move(job), Sync, [this] { ProcessLines(); }, [this] { JobFinished(); });
}

void TMainCore::AddOrReuseItem(const std::string& address, TJobKind kind, bool playlistEntry) {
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
    const TDLInfo* current = CurrentRun.Current();
    if (!current) return;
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
  TDLInfo& item = *HistoryItems.front();
  item.Kind = kind;
  const bool keeps = reused && KeepsRecordOf(kind);
  CurrentRun.AddRecord(item, keeps);
  // A record the job leaves alone keeps its file and what was found about it.
  if (!keeps) CurrentRun.Files().NoteStart(item);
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

void TMainCore::ReuseItem(int index, TJobKind kind) {
  if (index < 0 || std::size_t(index) >= HistoryItems.size()) return;
  TDLInfo& item = *HistoryItems[index];
  // Listing formats or fetching subtitles must not make the record of a download forget
  // how it ended or point away from its file: Folder and Filename name it together.
  if (!KeepsRecordOf(kind)) item.State = dlsDownloading;
  if (kind != TJobKind::Formats && !(kind == TJobKind::Subtitles && !item.Filename.empty()))
    item.Folder = WithTrailingDelim(SelectedFolder());
  std::rotate(HistoryItems.begin(), HistoryItems.begin() + index, HistoryItems.begin() + index + 1);
}

void TMainCore::Cancel() {
  // Only a job that still runs is stopped: once it has been settled, even while its
  // worker is still being released, the record must not turn into "Stopped".
  if (!ReapDownloader() || CurrentRun.Settled()) return;
  CurrentRun.RequestStop();
  if (TDLInfo* item = CurrentRun.Current()) {
    if (!CurrentRun.Keeps(item)) item->State = dlsStopped;
    SaveStore();
  }
}

void TMainCore::JobFinished() {
  if (!CurrentRun.Settle(HistoryItems, FileRules)) return;
  SaveStore();
  RefreshHistory();
  if (CurrentRun.CapturingFormats()) {
    CurrentRun.SetCapturingFormats(false);
    FillFormatCombo();
    View.ShowFormats(CurrentRun.FormatLines());
  }
}

void TMainCore::ProcessLines() {
  const TDLInfo* item = CurrentRun.Current();
  if (!item || !CurrentRun.HasWorker()) return;
  bool changed = false;
  for (const std::string& line : CurrentRun.TakeLines()) InterpretLine(line, changed);
  // The record current when the batch began, also when a playlist moved on during it.
  std::string label = item->Filename;
  if (!OutputLines.Empty()) label += "\r\n" + OutputLines.Last();
  View.SetOutputText(label);
  const bool visible = item->Progress > 0;
  if (View.ProgressVisible() != visible) View.SetProgressVisible(visible);
  if (changed) {
    SaveStore();
    RefreshHistory();
  }
}

void TMainCore::InterpretLine(const std::string& line, bool& changed) {
  const TDLInfo* item = CurrentRun.Current();
  if (!item) return;
  const TLineEffect effect = Interpreter.Interpret(CurrentRun, line);
  if (effect.Changed) changed = true;
  if (effect.Named) CurrentRun.Files().NoteNamed(*item, FileRules.ClockSlack);
  if (effect.Progress) {
    View.SetProgressPosition(BarPosition(item->Progress));
    if (!View.ProgressVisible()) View.SetProgressVisible(true);
  }
  if (!effect.NextID.empty()) MoveToEntry(effect.NextID, changed);
  OutputLines.Append(line);
}

void TMainCore::MoveToEntry(const std::string& id, bool& changed) {
  TDLInfo* item = CurrentRun.Current();
  const TJobKind kind = item->Kind;
  // An entry met before takes the current record's place at the top of the history.
  int index = -1;
  if (FindItemByID(HistoryItems, item->Address, id, index)) {
    const auto at = std::find_if(HistoryItems.begin(), HistoryItems.end(),
                                 [item](const auto& record) { return record.get() == item; });
    if (at != HistoryItems.end()) {
      std::swap(HistoryItems[index], *at);
      CurrentRun.MakeCurrent(at->get());
    }
    changed = true;
  }
  // A playlist moves on to its next video: that entry becomes the job's current record.
  if (CurrentRun.Playlist()) {
    AddOrReuseItem(id, kind, true);
    changed = true;
  }
}

bool TMainCore::FrameTick() {
  const bool running = ReapDownloader();
  if (CurrentRun.Started() && !running) {
    CurrentRun.SetStarted(false);
    if (const int32_t code = CurrentRun.TakeLaunchError(); code != -1) {
      if (code == -2 || code == 2)
        View.ShowMessage(std::string("The executable ") + Options.Executable +
                         " could not be found");
      else if (code == TDownloader::kAddressTooLong)
        View.ShowMessage("The address is too long to be passed to the executable " +
                         Options.Executable);
      else
        View.ShowMessage(std::string("The executable ") + Options.Executable +
                         " could not be started: " +
                         Platform::SystemErrorText(code, Options.Executable));
    }
  }
  return running;
}
