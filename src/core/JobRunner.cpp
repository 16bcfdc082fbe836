// Job start, cancel and settling, the worker's hand-overs and the frame work at a
// worker's end.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/JobRunner.h"
#include "core/ToolAdvice.h"
#include "platform/Platform.h"
#include "util/TextUtil.h"

namespace {

// A format listing, a playlist listing or a subtitles job leaves an existing record's
// outcome alone.
bool KeepsRecordOf(TJobKind kind) {
  return kind == TJobKind::Formats || kind == TJobKind::Subtitles || kind == TJobKind::Listing;
}

// A format listing or a playlist's listing fetches nothing into the record's folder.
bool ListsOnly(TJobKind kind) {
  return kind == TJobKind::Formats || kind == TJobKind::Listing;
}

}  // namespace

std::string WithTrailingDelim(std::string folder) {
  if (folder.empty() || (folder.back() != Platform::PathDelim && folder.back() != '/'))
    folder += Platform::PathDelim;
  return folder;
}

std::string SubtitlesWrittenText(const std::vector<std::string>& paths) {
  if (paths.empty()) return "No subtitles file was written";
  // Up to three by name, without their folder; more by their count.
  if (paths.size() > 3) return std::to_string(paths.size()) + " subtitles files written";
  std::string text = "Subtitles written: ";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::size_t cut = paths[i].find_last_of(Platform::PathDelim == '/' ? "/" : "\\/");
    if (i > 0) text += ", ";
    text += cut == std::string::npos ? paths[i] : paths[i].substr(cut + 1);
  }
  return text;
}

std::string ExecutableNotFoundMessage(const std::string& executable) {
  return "The executable " + executable +
         " could not be found.\r\n\r\nChoose the program to call under \xE2\x96\xBC More options "
         "\xE2\x86\x92 Options \xE2\x86\x92 Executable to call. yt-dlp is the usual choice; "
         "install it if it is missing.";
}

const std::vector<std::string> kFormatPresets = [] {
  std::vector<std::string> presets = {"best",      "18",        "22",
                                      "400",       "401",       "bestaudio",
                                      "bestvideo", "bestvideo+bestaudio"};
  presets.insert(presets.end(), kAudioChoices.begin(), kAudioChoices.end());
  return presets;
}();

TJobRunner::TJobRunner(IMainView& view, THistory& history, const TOptions& settings,
                       const TFileRules& rules, TOutputLog& output,
                       TRecordsChanged recordsChanged)
    : View(view),
      HistoryItems(history),
      Options(settings),
      FileRules(rules),
      OutputLines(output),
      RecordsChanged(std::move(recordsChanged)),
      Sync([&view](TSynchronizer::TTask task) { view.PostToGui(std::move(task)); }) {}

TJobRunner::~TJobRunner() {
  Shutdown();
}

bool TJobRunner::Shutdown() {
  // Closing first releases a worker that waits for the GUI thread, so the join below
  // cannot deadlock, and no hand-over runs once the lists are gone.
  Sync.Close();
  const bool unsettled = CurrentRun.HasWorker() && !CurrentRun.Settled();
  CurrentRun.Shutdown();
  if (!unsettled) return false;
  // The job's end will not come: its records are judged now, with what the job found,
  // so that a name its output forged never reaches a file at the next start.
  CurrentRun.Files().Confirm(
      HistoryItems, [this](const TDLInfo* item) { return CurrentRun.Decides(item); }, FileRules);
  CurrentRun.KeepSubtitles(FileRules);
  return true;
}

void TJobRunner::Changed(const std::vector<const TDLInfo*>& changed) {
  std::vector<const TDLInfo*> named = CurrentRun.Touched();
  named.insert(named.end(), changed.begin(), changed.end());
  named.insert(named.end(), Unsaved.begin(), Unsaved.end());
  // A save that is not made (saving off, the store still being read) leaves them noted.
  if (RecordsChanged(named)) Unsaved.clear();
}

bool TJobRunner::RunsNow(const TDLInfo* item) const {
  return CurrentRun.HasWorker() && !CurrentRun.Settled() &&
         (CurrentRun.Current() == item || CurrentRun.Holds(item));
}

void TJobRunner::StartOrQueue(const std::vector<std::string>& addresses, const TJobRequest& request) {
  const TJobKind kind = request.Kind;
  // A finished worker is released here so a new job need not wait for the next tick;
  // the frame work runs with it so the earlier job's failed start is still reported,
  // once, and not taken for this job's.
  WorkerEnded();
  // Asked anew: a start that fails again is worth a message again.
  ReportedLaunchError = {};

  const std::string& folder = request.Folder;
  // Every address's oldest record, as FindItem finds it: a pasted list of a thousand
  // must not scan the history a thousand times, so a list maps it in one pass.
  const bool list = addresses.size() > 1;
  std::unordered_map<std::string_view, TDLInfo*> oldest;
  if (list) {
    oldest.reserve(HistoryItems.size() + addresses.size());
    for (const auto& record : HistoryItems) oldest[record->Address] = record.get();
  }
  auto lookUp = [&](const std::string& address) -> TDLInfo* {
    if (list) {
      const auto found = oldest.find(address);
      return found == oldest.end() ? nullptr : found->second;
    }
    int index = -1;
    return FindItem(HistoryItems, address, index) ? HistoryItems[std::size_t(index)].get() : nullptr;
  };

  std::vector<TDLInfo*> queued;  // oldest first
  std::unordered_map<const TDLInfo*, std::unique_ptr<TDLInfo>> taken;
  bool created = false;
  const std::size_t altLength = std::strlen(kAltVideoPrefix);
  for (const std::string& given : addresses) {
    std::string address = Text::Trim(given);
    if (Text::StartsWithText(address, kAltVideoPrefix, altLength))
      address = kShortLinkPrefix + address.substr(altLength);
    TQueuedJob job;
    job.Request = request;
    if (TDLInfo* record = lookUp(address)) {
      // Twice in the queue, or queued while it runs, it would be the same download twice
      // over one record.
      if (Waiting.Holds(record) || RunsNow(record)) continue;
      job.Record = record;
      job.Before = record->State;
      job.KeepsRecord = KeepsRecordOf(kind);
      // The download the user starts now is the one the record describes.
      if (!job.KeepsRecord) record->Format = request.Format;
      // As a restarted record: a format listing keeps its folder, a subtitles job too when
      // the record names a file.
      if (!ListsOnly(kind) && !(kind == TJobKind::Subtitles && !record->Filename.empty()))
        record->Folder = folder;
      taken.emplace(record, nullptr);
    } else {
      auto item = std::make_unique<TDLInfo>();
      item->Address = address;
      item->Folder = folder;
      item->Format = request.Format;
      item->Added = Platform::NowOle();
      job.Record = item.get();
      if (list) oldest.emplace(item->Address, item.get());
      taken.emplace(item.get(), std::move(item));
      created = true;
    }
    job.Record->State = dlsQueued;
    job.Record->Kind = kind;
    queued.push_back(job.Record);
    Waiting.Add(std::move(job));
  }
  if (queued.empty()) return;

  // The queued records go to the top, the last one queued first; the others keep their
  // order. One record moves alone, so a job's start does not move a million of them.
  if (queued.size() == 1 && !taken.begin()->second) {
    const auto at = std::find_if(HistoryItems.begin(), HistoryItems.end(),
                                 [r = queued.front()](const auto& p) { return p.get() == r; });
    std::rotate(HistoryItems.begin(), at, at + 1);
  } else if (queued.size() == 1) {
    HistoryItems.insert(HistoryItems.begin(), std::move(taken.begin()->second));
  } else {
    // One pass, however many were queued.
    THistory rebuilt;
    rebuilt.reserve(HistoryItems.size() + taken.size());
    rebuilt.resize(queued.size());
    for (auto& record : HistoryItems) {
      const auto at = taken.find(record.get());
      if (at != taken.end())
        at->second = std::move(record);
      else
        rebuilt.push_back(std::move(record));
    }
    for (std::size_t i = 0; i < queued.size(); ++i)
      rebuilt[queued.size() - 1 - i] = std::move(taken[queued[i]]);
    HistoryItems = std::move(rebuilt);
  }
  if (created) View.SelectRow(-1);
  Unsaved.insert(Unsaved.end(), queued.begin(), queued.end());

  if (!CurrentRun.HasWorker()) {
    StartNextQueued();  // saves and shows
  } else {
    Changed();
    ShowQueueState();
  }
}

void TJobRunner::StartNextQueued() {
  if (CurrentRun.HasWorker()) return;
  TQueuedJob job;
  if (!Waiting.TakeOldest(job)) return;
  CurrentRun.Begin(Platform::NowOle(), job.Request);
  TDLInfo& item = *job.Record;
  item.Kind = job.Request.Kind;
  item.State = job.KeepsRecord ? job.Before : dlsDownloading;
  CurrentRun.AddRecord(item, job.KeepsRecord);
  // A record the job leaves alone keeps its file and what was found about it.
  if (!job.KeepsRecord) CurrentRun.Files().NoteStart(item);
  CurrentRun.SetCapturingFormats(false);
  LabelStopped = false;
  // Started before the records are shown: the list shows the running record whatever
  // its cap.
  CurrentRun.SetStarted(true);
  Changed();
  LaunchCurrent();
  ShowQueueState();
}

void TJobRunner::LaunchCurrent() {
  const TDLInfo* item = CurrentRun.Current();
  if (!item) return;
  const TJobRequest& request = CurrentRun.Request();
  TJobValues job;
  job.Kind = request.Kind;
  job.Format = request.Format;
  // A record kept by a format or subtitles job may hold another folder; the tool writes
  // to the one chosen for the job.
  job.Folder = request.Folder;
  job.Address = item->Address;
  job.Executable = Options.Executable;
  job.OutputFormat = Options.OutputFormat;
  job.Choices = TDownloadChoices::Of(Options);
  OutdatedSeen = FfmpegMissingSeen = false;
  // The user's own arguments are easy to forget once typed: the label says them.
  View.SetOutputHint(Options.ExtraArguments.empty()
                         ? std::string()
                         : "Extra arguments given to the downloader: " + Options.ExtraArguments);
  CurrentRun.Launch(
      std::move(job), Sync, [this] { ProcessLines(); }, [this] { JobFinished(); },
      [this] {
        if (OnWorkerEnded) OnWorkerEnded();
      });
}

void TJobRunner::ResumeStoredQueue() {
  for (TDLInfo* record : TJobQueue::StoredQueued(HistoryItems)) {
    // What kind a queued job was is not stored: it comes back as a download.
    record->Kind = TJobKind::Media;
    TQueuedJob job;
    job.Record = record;
    job.Request = {TJobKind::Media, record->Format, WithTrailingDelim(record->Folder)};
    Waiting.Add(std::move(job));
  }
  StartNextQueued();
}

void TJobRunner::CancelAll() {
  const std::vector<TQueuedJob> let = Waiting.TakeAll();
  for (const TQueuedJob& job : let) {
    job.Record->State = job.KeepsRecord ? job.Before : dlsStopped;
    Waiting.NoteEnded(dlsStopped);
    Unsaved.push_back(job.Record);
  }
  bool changed = !let.empty();
  bool stopped = !let.empty();
  if (Reap() && !CurrentRun.Settled()) {
    // The job's end tells the desktop about the whole run.
    if (StopRunning()) changed = true;
    stopped = true;
  } else if (!let.empty()) {
    Waiting.EndRun();
  }
  if (changed) Changed();
  if (stopped) ShowStopped("All downloads stopped");
  ShowQueueState();
}

void TJobRunner::ShowStopped(const std::string& text) {
  // The last progress line and its ETA would say the job goes on; the tool's last lines,
  // still to come, change neither the label nor the bar.
  LabelStopped = true;
  LabelText = text;
  View.SetProgressPosition(0);
  View.SetProgressVisible(false);
  ShowLabel();
}

void TJobRunner::ShowLabel() {
  std::string text = LabelText;
  if (!Waiting.Empty()) {
    if (text.find("\r\n") == std::string::npos) text += "\r\n";
    text += " (" + std::to_string(Waiting.Size()) + " queued)";
  }
  View.SetOutputText(text);
}

void TJobRunner::ShowQueueState() {
  ShowLabel();
  const TDLInfo* item = CurrentRun.Current();
  const bool running = item && CurrentRun.HasWorker() && !CurrentRun.Settled();
  View.ShowLauncherProgress(running, running ? item->Progress / 100.0 : 0.0,
                            int(Waiting.Size()));
}

void TJobRunner::TellJobEnd(const TDLInfo& item) {
  // A format listing or a subtitles job has done its job whatever became of the record.
  const TDLState state = item.Kind == TJobKind::Media ? item.State : dlsDownloaded;
  Waiting.NoteEnded(state);
  const bool last = Waiting.Empty();
  if (!View.WindowActive()) {
    if (last && Waiting.Ended() > 1) {
      // A failure is the one end the user must act on: the last job's is not folded
      // into the summary's count alone.
      if (state == dlsFailed)
        View.NotifyDesktop(StateName(state), item.Filename.empty() ? item.Address : item.Filename);
      std::string counts;
      for (TDLState s : {dlsDownloaded, dlsFailed, dlsStopped}) {
        if (Waiting.EndedIn(s) == 0) continue;
        if (!counts.empty()) counts += ", ";
        counts += std::to_string(Waiting.EndedIn(s)) + " " + StateName(s);
      }
      View.NotifyDesktop(std::to_string(Waiting.Ended()) + " downloads ended", counts);
    } else {
      View.NotifyDesktop(StateName(state), item.Filename.empty() ? item.Address : item.Filename);
    }
  }
  if (last) Waiting.EndRun();
}

void TJobRunner::AddOrReuseItem(const std::string& address, const TJobRequest& request,
                               bool playlistEntry) {
  const TJobKind kind = request.Kind;
  int index = -1;
  bool reused = false;
  if (!playlistEntry) {
    // The job's own address: its entries will take what it was asked.
    CurrentRun.SetRequest(request);
    reused = FindItem(HistoryItems, address, index);
    if (reused)
      ReuseItem(index, request);
    else
      NewItem(address, request);
  } else {
    // For a playlist entry `address` is the video's identifier; the entry shares the
    // playlist's address and site.
    const TDLInfo* current = CurrentRun.Current();
    if (!current) return;
    const std::string playlistAddress = current->Address;
    const std::string site = current->Site;
    reused = FindItemByID(HistoryItems, playlistAddress, address, index);
    if (reused) {
      ReuseItem(index, request);
    } else {
      NewItem(address, request);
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

void TJobRunner::NewItem(const std::string& address, const TJobRequest& request) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = request.Folder;
  item->Format = request.Format;
  item->State = dlsDownloading;
  item->Added = Platform::NowOle();
  HistoryItems.insert(HistoryItems.begin(), std::move(item));
  View.SelectRow(-1);
}

void TJobRunner::ReuseItem(int index, const TJobRequest& request) {
  if (index < 0 || std::size_t(index) >= HistoryItems.size()) return;
  TDLInfo& item = *HistoryItems[index];
  const TJobKind kind = request.Kind;
  // Listing formats or fetching subtitles must not make the record of a download forget
  // how it ended or point away from its file: Folder and Filename name it together.
  if (!KeepsRecordOf(kind)) {
    item.State = dlsDownloading;
    item.Format = request.Format;
  }
  if (!ListsOnly(kind) && !(kind == TJobKind::Subtitles && !item.Filename.empty()))
    item.Folder = request.Folder;
  std::rotate(HistoryItems.begin(), HistoryItems.begin() + index, HistoryItems.begin() + index + 1);
}

void TJobRunner::Cancel() {
  // Only a job that still runs is stopped: once it has been settled, even while its
  // worker is still being released, the record must not turn into "Stopped".
  if (!Reap() || CurrentRun.Settled()) return;
  if (StopRunning()) Changed();
  ShowStopped("Stopped");
}

bool TJobRunner::Stop(const TDLInfo* item) {
  if (item && item == Active() && CurrentRun.HasWorker() && !CurrentRun.Settled()) {
    Cancel();
    return true;
  }
  TQueuedJob job;
  if (!item || !Waiting.Take(item, job)) return false;
  job.Record->State = job.KeepsRecord ? job.Before : dlsStopped;
  Waiting.NoteEnded(dlsStopped);
  Unsaved.push_back(job.Record);
  if (Waiting.Empty() && !CurrentRun.HasWorker()) Waiting.EndRun();
  Changed();
  ShowQueueState();
  return true;
}

bool TJobRunner::CanMoveQueued(const TDLInfo* item, bool later) const {
  const int place = Waiting.Place(item);
  return place > 0 && (later ? std::size_t(place) < Waiting.Size() : place > 1);
}

bool TJobRunner::MoveQueued(const TDLInfo* item, bool later) {
  const TDLInfo* other = Waiting.Swap(item, later);
  if (!other) return false;
  // The later of two queued records is the higher in the history, so swapping their
  // places there keeps the stored order the queue's.
  auto at = [this](const TDLInfo* record) {
    return std::find_if(HistoryItems.begin(), HistoryItems.end(),
                        [record](const auto& p) { return p.get() == record; });
  };
  const auto mine = at(item), theirs = at(other);
  if (mine != HistoryItems.end() && theirs != HistoryItems.end()) std::iter_swap(mine, theirs);
  Changed({item, other});
  ShowQueueState();
  return true;
}

bool TJobRunner::StopRunning() {
  CurrentRun.RequestStop();
  TDLInfo* item = CurrentRun.Current();
  if (!item) return false;
  if (!CurrentRun.Keeps(item)) item->State = dlsStopped;
  return true;
}

void TJobRunner::JobFinished() {
  // Settling forgets the job's records; they are the ones it changes.
  const std::vector<const TDLInfo*> touched = CurrentRun.Touched();
  if (!CurrentRun.Settle(HistoryItems, FileRules)) return;
  Changed(touched);
  View.SetOutputHint({});
  // A playlist's run ends with its own record, which sums up the entries.
  const TDLInfo* ended = CurrentRun.EntryRecords().empty() ? nullptr : CurrentRun.Owner();
  if (!ended) ended = CurrentRun.Current();
  // Once per run: the label's second line points at the update after a failure that
  // usually means the site changed under the downloader.
  if (ended && OutdatedSeen && !OutdatedHinted && ended->State == dlsFailed) {
    OutdatedHinted = true;
    LabelText = ended->Filename + "\r\n" + kOutdatedHint;
  }
  // A subtitles job says what it wrote; the tool's last line seldom does.
  if (ended && ended->Kind == TJobKind::Subtitles)
    LabelText = SubtitlesWrittenText(CurrentRun.SubtitlesWritten());
  if (ended) TellJobEnd(*ended);
  ShowQueueState();
  if (FfmpegMissingSeen && !FfmpegTold) {
    FfmpegTold = true;
    View.ShowMessage(FfmpegMissingText());
  }
  if (CurrentRun.CapturingFormats()) {
    CurrentRun.SetCapturingFormats(false);
    FillFormatCombo();
    View.ShowFormats(CurrentRun.FormatLines());
  }
  ShowListing();
}

void TJobRunner::ShowListing() {
  const TDLInfo* listed = CurrentRun.Current();
  // A stopped listing shows nothing, and a failed start has a message of its own.
  if (!listed || listed->Kind != TJobKind::Listing || CurrentRun.StopAsked()) return;
  if (CurrentRun.Downloader() && CurrentRun.Downloader()->LaunchError() != -1) return;
  if (CurrentRun.ListingDone()) {
    View.ShowPlaylist(listed->Address, CurrentRun.Listing());
    return;
  }
  std::string text = "The entries of " + listed->Address + " could not be listed.";
  if (!OutputLines.Empty()) text += " The tool said: " + OutputLines.Last();
  View.ShowMessage(text);
}

void TJobRunner::ProcessLines() {
  const TDLInfo* item = CurrentRun.Current();
  if (!item || !CurrentRun.HasWorker()) return;
  const TDLInfo* first = item;
  const double firstProgress = item->Progress;
  bool changed = false;
  for (const std::string& line : CurrentRun.TakeLines()) InterpretLine(line, changed);
  // The record the tool works on now: a playlist's entry that began in the batch, and
  // never the one it began with, which an entry met again may have replaced.
  item = CurrentRun.Current();
  if (!LabelStopped) {
    LabelText = item ? item->Filename : std::string();
    if (!OutputLines.Empty()) LabelText += "\r\n" + OutputLines.Last();
  }
  ShowQueueState();
  // A finished playlist's own record has no progress of its own: the bar keeps its
  // last entry's.
  const bool summing = item && item == CurrentRun.Owner() && !CurrentRun.EntryRecords().empty();
  const bool visible = item && item->Progress > 0 && !LabelStopped;
  if (!summing && View.ProgressVisible() != visible) View.SetProgressVisible(visible);
  if (changed) {
    Changed();  // the whole list is shown anew
  } else if (OnProgressShown) {
    // Once per batch, however many per cent lines it held.
    if (first->Progress != firstProgress) OnProgressShown(first);
    if (item && item != first) OnProgressShown(item);
  }
}

void TJobRunner::InterpretLine(const std::string& line, bool& changed) {
  const TDLInfo* item = CurrentRun.Current();
  if (!item) return;
  const std::size_t subtitles = CurrentRun.SubtitlesWritten().size();
  const TLineEffect effect = Interpreter.Interpret(CurrentRun, line);
  if (CurrentRun.SubtitlesWritten().size() > subtitles)
    CurrentRun.Files().NoteSubtitleNamed(CurrentRun.SubtitlesWritten().back(), FileRules);
  // A listing's JSON is for the window that picks entries, not for the label.
  if (effect.Listing) return;
  if (effect.Changed) changed = true;
  // What is found when the tool names a file is kept in the record: saved, it still
  // counts after a crash.
  if (effect.Named && CurrentRun.Files().NoteNamed(*CurrentRun.Current(), FileRules))
    changed = true;
  if (effect.Progress && !LabelStopped) {
    View.SetProgressPosition(BarPosition(item->Progress));
    if (!View.ProgressVisible()) View.SetProgressVisible(true);
  }
  if (!effect.NextID.empty()) MoveToEntry(effect.NextID, changed);
  if (effect.EntryNumber > 0) StartEntry(effect.EntryNumber, effect.EntryCount, changed);
  if (!effect.Extracting.empty()) EntryAddress(effect.Extracting, changed);
  if (effect.Identified) EntryIdentified(changed);
  if (effect.Error) EntryFailed(changed);
  if (effect.PlaylistEnd && !CurrentRun.EntryRecords().empty() && CurrentRun.Owner())
    CurrentRun.MakeCurrent(CurrentRun.Owner());
  if (LooksOutdated(line)) OutdatedSeen = true;
  if (SaysFfmpegMissing(line)) FfmpegMissingSeen = true;
  OutputLines.Append(line);
}

void TJobRunner::MoveToEntry(const std::string& id, bool& changed) {
  TDLInfo* item = CurrentRun.Current();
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
    AddOrReuseItem(id, CurrentRun.Request(), true);
    changed = true;
  }
}

bool TJobRunner::WorkerEnded() {
  const bool running = Reap();
  if (CurrentRun.Started() && !running) {
    CurrentRun.SetStarted(false);
    const TLaunchError error = CurrentRun.TakeLaunchError();
    if (error.Kind == TLaunchError::leNone) {
      ReportedLaunchError = {};
    } else if (error != ReportedLaunchError || error.Kind == TLaunchError::leAddressTooLong) {
      // Set first: the message's own event loop may run the frame work again (another
      // worker's end), and the queue on.
      ReportedLaunchError = error;
      std::string message;
      switch (error.Kind) {
        case TLaunchError::leNotFound:
          message = "The executable " + Options.Executable + " could not be found";
          break;
        case TLaunchError::leAddressTooLong:
          message =
              "The address is too long to be passed to the executable " + Options.Executable;
          break;
        case TLaunchError::leRefusedByBatchFile:
          message = "The address cannot be passed to the batch file " + Options.Executable +
                    ": it holds a quotation mark, a line break or a %NAME% pair, which "
                    "cmd.exe would not pass on as it is";
          break;
        default:
          message = "The executable " + Options.Executable + " could not be started: " +
                    Platform::SystemErrorText(error.Code, Options.Executable);
          break;
      }
      // The label keeps nothing of the job before: no 100 % under a job that never ran.
      LabelText = message;
      View.SetProgressPosition(0);
      View.SetProgressVisible(false);
      ShowLabel();
      View.ShowMessage(error.Kind == TLaunchError::leNotFound
                           ? ExecutableNotFoundMessage(Options.Executable)
                           : message);
    }
  }
  // The oldest queued job starts once the last one's tool has ended, however it ended.
  if (!CurrentRun.HasWorker() && !Waiting.Empty()) StartNextQueued();
  return CurrentRun.HasWorker();
}

void TJobRunner::FillFormatCombo() {
  std::vector<std::string> items = kFormatPresets;
  CurrentRun.DropFormatHeader();
  for (const std::string& line : CurrentRun.FormatLines())
    items.push_back(line.substr(0, line.find(' ')));
  View.SetFormatItems(items);
}

bool TJobRunner::Protects(const TDLInfo* item) const {
  // While the worker runs, everything it reports lands on the job's current record;
  // removing that record would leave its output nowhere to go.
  return CurrentRun.Running() && CurrentRun.Current() == item;
}

void TJobRunner::Forget(const TDLInfo* item) {
  CurrentRun.Forget(item);
  if (Waiting.Forget(item)) ShowQueueState();
  if (OnForget) OnForget(item);
}

void TJobRunner::EraseRecord(int index) {
  Forget(HistoryItems[std::size_t(index)].get());
  HistoryItems.erase(HistoryItems.begin() + index);
}
