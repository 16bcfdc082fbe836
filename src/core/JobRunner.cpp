// Job start, cancel and settling, the workers' hand-overs and the frame work at a
// worker's end.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "core/JobRunner.h"
#include "core/HistoryList.h"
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
      RecordsChanged(std::move(recordsChanged)) {
  for (int i = 0; i < kMaxAtOnce; ++i)
    Slots.push_back(std::make_unique<TRunSlot>(
        i, [&view](TSynchronizer::TTask task) { view.PostToGui(std::move(task)); }));
}

TJobRunner::~TJobRunner() {
  Shutdown();
}

bool TJobRunner::Shutdown() {
  // Closing first releases a worker that waits for the GUI thread, so the join below
  // cannot deadlock, and no hand-over runs once the lists are gone.
  std::vector<TRunSlot*> unsettled;
  for (const auto& slot : Slots) {
    slot->Sync.Close();
    if (slot->Runs()) unsettled.push_back(slot.get());
    // Every tool is asked first, so that they end side by side.
    if (slot->Job.Downloader()) slot->Job.Downloader()->RequestStop();
  }
  for (const auto& slot : Slots) slot->Job.Shutdown();
  // Their ends will not come: their records are judged now, with what each job found,
  // so that a name its output forged never reaches a file at the next start.
  for (TRunSlot* slot : unsettled) {
    TJob& job = slot->Job;
    job.Files().Confirm(HistoryItems, job.DecidedRecords(HistoryItems), FileRules);
    job.KeepSubtitles(FileRules);
  }
  return !unsettled.empty();
}

int TJobRunner::RunningCount() const {
  return int(std::count_if(Slots.begin(), Slots.end(), [](const auto& s) { return s->Runs(); }));
}

bool TJobRunner::AnyWorker() const {
  return std::any_of(Slots.begin(), Slots.end(), [](const auto& s) { return s->Job.HasWorker(); });
}

bool TJobRunner::Reap() {
  bool any = false;
  for (const auto& slot : Slots)
    if (slot->Job.Reap()) any = true;
  return any;
}

int TJobRunner::ShownSlot() const {
  if (SelectedRecord) {
    if (const TDLInfo* selected = SelectedRecord()) {
      for (const auto& slot : Slots)
        if (slot->Runs() && (slot->Job.Current() == selected || slot->Job.Holds(selected)))
          return slot->Index;
    }
  }
  const TRunSlot* newest = nullptr;
  for (const auto& slot : Slots)
    if (slot->Runs() && (!newest || slot->StartOrder > newest->StartOrder)) newest = slot.get();
  return newest ? newest->Index : LastShown;
}

const TJob* TJobRunner::JobOf(const TDLInfo* item) const {
  for (const auto& slot : Slots)
    if (slot->Job.Holds(item)) return &slot->Job;
  return nullptr;
}

std::vector<const TDLInfo*> TJobRunner::ActiveRecords() const {
  std::vector<const TDLInfo*> active;
  for (const auto& slot : Slots)
    if (const TDLInfo* item = ActiveOf(*slot)) active.push_back(item);
  return active;
}

bool TJobRunner::Runs(const TDLInfo* item) const {
  return item && std::any_of(Slots.begin(), Slots.end(),
                             [item](const auto& s) { return ActiveOf(*s) == item; });
}

void TJobRunner::Changed(const std::vector<const TDLInfo*>& changed) {
  std::vector<const TDLInfo*> named;
  for (const auto& slot : Slots) {
    const std::vector<const TDLInfo*> touched = slot->Job.Touched();
    named.insert(named.end(), touched.begin(), touched.end());
  }
  named.insert(named.end(), changed.begin(), changed.end());
  named.insert(named.end(), Unsaved.begin(), Unsaved.end());
  // A save that is not made (saving off, the store still being read) leaves them noted.
  if (RecordsChanged(named)) Unsaved.clear();
}

bool TJobRunner::RunsNow(const TDLInfo* item) const {
  return std::any_of(Slots.begin(), Slots.end(), [item](const auto& s) {
    return s->Runs() && (s->Job.Current() == item || s->Job.Holds(item));
  });
}

bool TJobRunner::TakenElsewhere(const TRunSlot& slot, const TDLInfo* item) const {
  if (Waiting.Holds(item)) return true;
  return std::any_of(Slots.begin(), Slots.end(), [&](const auto& s) {
    return s.get() != &slot && s->Job.HasWorker() &&
           (s->Job.Current() == item || s->Job.Holds(item));
  });
}

TRunSlot* TJobRunner::FreeSlot() {
  // Fewer allowed than run: the running ones finish first.
  int busy = 0;
  TRunSlot* free = nullptr;
  for (const auto& slot : Slots) {
    if (slot->Job.HasWorker())
      ++busy;
    else if (!free)
      free = slot.get();
  }
  return busy < Options.AtOnce() ? free : nullptr;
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
  // Every address's oldest record, or the one made for it earlier in the same list.
  std::unordered_map<std::string_view, TDLInfo*> made;
  made.reserve(addresses.size());
  auto lookUp = [&](const std::string& address) -> TDLInfo* {
    if (TDLInfo* record = HistoryItems.Find(address)) return record;
    const auto found = made.find(address);
    return found == made.end() ? nullptr : found->second;
  };

  std::vector<TDLInfo*> queued;  // oldest first
  std::vector<std::unique_ptr<TDLInfo>> fresh;
  queued.reserve(addresses.size());
  Waiting.Reserve(addresses.size());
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
    } else {
      auto item = std::make_unique<TDLInfo>();
      item->Address = address;
      item->Folder = folder;
      item->Format = request.Format;
      item->Added = Platform::NowOle();
      job.Record = item.get();
      made.emplace(item->Address, item.get());
      fresh.push_back(std::move(item));
    }
    job.Record->State = dlsQueued;
    job.Record->Kind = kind;
    queued.push_back(job.Record);
    Waiting.Add(std::move(job));
  }
  if (queued.empty()) return;

  // The queued records go to the top, the last one queued first; the others keep their
  // order, and only those above the deepest one queued move.
  // The selection stays on its record: the rebuild finds that record's new row.
  HistoryItems.Lift(std::vector<TDLInfo*>(queued.rbegin(), queued.rend()), std::move(fresh));
  Unsaved.insert(Unsaved.end(), queued.begin(), queued.end());
  // Let go before a tool starts: its start forks Morva, and from then on each page the
  // GUI thread writes to, a free included, is first copied.
  made = {};

  if (FreeSlot()) {
    StartQueued();  // saves and shows
  } else {
    Changed();
    ShowQueueState();
  }
}

void TJobRunner::StartQueued() {
  while (TRunSlot* slot = FreeSlot()) {
    TQueuedJob queued;
    if (!Waiting.TakeOldest(queued)) return;
    TJob& job = slot->Job;
    job.Begin(Platform::NowOle(), queued.Request);
    TDLInfo& item = *queued.Record;
    item.Kind = queued.Request.Kind;
    item.State = queued.KeepsRecord ? queued.Before : dlsDownloading;
    // A run starts from nothing: an earlier run's 100 % must not settle a tool that fails
    // before its first per cent as Downloaded.
    if (!queued.KeepsRecord) item.Progress = 0;
    job.AddRecord(item, queued.KeepsRecord);
    // A record the job leaves alone keeps its file and what was found about it.
    if (!queued.KeepsRecord) job.Files().NoteStart(item);
    job.SetCapturingFormats(false);
    slot->LabelStopped = false;
    slot->LabelText.clear();
    slot->LastLine.clear();
    slot->StartOrder = ++Starts;
    // Started before the records are shown: the list shows the running record whatever
    // its cap.
    job.SetStarted(true);
    Changed();
    LaunchCurrent(*slot);
    ShowQueueState();
  }
}

void TJobRunner::LaunchCurrent(TRunSlot& slot) {
  TJob& run = slot.Job;
  const TDLInfo* item = run.Current();
  if (!item) return;
  const TJobRequest& request = run.Request();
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
  slot.OutdatedSeen = slot.FfmpegMissingSeen = false;
  // The user's own arguments are easy to forget once typed: the label says them.
  slot.Hint = Options.ExtraArguments.empty()
                  ? std::string()
                  : "Extra arguments given to the downloader: " + Options.ExtraArguments;
  TRunSlot* const at = &slot;
  run.Launch(
      std::move(job), slot.Sync, [this, at] { ProcessLines(*at); },
      [this, at] { JobFinished(*at); },
      [this] {
        if (OnWorkerEnded) OnWorkerEnded();
      });
  if (ShownSlot() == slot.Index) View.SetOutputHint(slot.Hint);
}

void TJobRunner::ResumeStoredQueue() {
  for (TDLInfo* record : TJobQueue::StoredQueued(HistoryItems)) {
    // A store written before the job's kind was kept holds none: a download, as it was.
    TQueuedJob job = TJobQueue::Stored(*record);
    job.Request.Folder = WithTrailingDelim(job.Request.Folder);
    record->Kind = job.Request.Kind;
    Waiting.Add(std::move(job));
  }
  StartQueued();
}

void TJobRunner::AtOnceChanged() {
  if (FreeSlot() && !Waiting.Empty()) StartQueued();
}

void TJobRunner::SelectionChanged() {
  if (ShownSlot() != LastShown) ShowQueueState();
}

void TJobRunner::CancelAll() {
  const std::vector<TQueuedJob> let = Waiting.TakeAll();
  for (const TQueuedJob& job : let) {
    job.Record->State = job.KeepsRecord ? job.Before : dlsStopped;
    Waiting.NoteEnded(dlsStopped);
    Unsaved.push_back(job.Record);
  }
  bool changed = !let.empty();
  std::vector<TRunSlot*> stopped;
  Reap();
  for (const auto& slot : Slots) {
    if (!slot->Job.HasWorker() || slot->Job.Settled()) continue;
    // The last job's end tells the desktop about the whole run.
    if (StopRunning(*slot)) changed = true;
    stopped.push_back(slot.get());
  }
  if (stopped.empty() && !let.empty()) Waiting.EndRun();
  if (changed) Changed();
  if (!let.empty() && stopped.empty()) stopped.push_back(Slots[std::size_t(ShownSlot())].get());
  for (TRunSlot* slot : stopped) ShowStopped(*slot, "All downloads stopped");
  ShowQueueState();
}

void TJobRunner::ShowStopped(TRunSlot& slot, const std::string& text) {
  // The last progress line and its ETA would say the job goes on; the tool's last lines,
  // still to come, change neither the label nor the bar.
  slot.LabelStopped = true;
  slot.LabelText = text;
  if (ShownSlot() != slot.Index) return;
  View.SetProgressPosition(0);
  View.SetProgressVisible(false);
  ShowLabel();
}

void TJobRunner::ShowLabel() {
  std::string text = Slots[std::size_t(ShownSlot())]->LabelText;
  // One job alone says only what waits, as it always did.
  const int running = RunningCount();
  std::string counts;
  if (running > 1) counts = std::to_string(running) + " running";
  if (!Waiting.Empty())
    counts += (counts.empty() ? "" : ", ") + std::to_string(Waiting.Size()) + " queued";
  if (!counts.empty()) {
    if (text.find("\r\n") == std::string::npos) text += "\r\n";
    text += " (" + counts + ")";
  }
  View.SetOutputText(text);
}

void TJobRunner::ShowQueueState() {
  const int shown = ShownSlot();
  TRunSlot& slot = *Slots[std::size_t(shown)];
  const TDLInfo* item = slot.Job.Current();
  const bool running = item && slot.Runs();
  if (shown != LastShown) {
    // Another job is shown now: the bar and the tooltip are its own.
    LastShown = shown;
    const bool visible = running && item->Progress > 0 && !slot.LabelStopped;
    View.SetProgressPosition(visible ? BarPosition(item->Progress) : 0);
    if (View.ProgressVisible() != visible) View.SetProgressVisible(visible);
    View.SetOutputHint(running ? slot.Hint : std::string());
  }
  ShowLabel();
  View.ShowLauncherProgress(running, running ? item->Progress / 100.0 : 0.0,
                            int(Waiting.Size()));
}

void TJobRunner::TellJobEnd(const TDLInfo& item) {
  // A format listing or a subtitles job has done its job whatever became of the record.
  const TDLState state = item.Kind == TJobKind::Media ? item.State : dlsDownloaded;
  Waiting.NoteEnded(state);
  // The run ends with the last job that ends while nothing waits.
  const bool last = Waiting.Empty() && RunningCount() == 0;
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

void TJobRunner::AddOrReuseItem(TRunSlot& slot, const std::string& address,
                                const TJobRequest& request, bool playlistEntry) {
  TJob& run = slot.Job;
  const TJobKind kind = request.Kind;
  int index = -1;
  bool reused = false;
  // A record another job works on, or one that waits for its own turn, is never
  // restarted for this one: two jobs would report into it.
  const auto free = [&] { return !TakenElsewhere(slot, HistoryItems[std::size_t(index)].get()); };
  if (!playlistEntry) {
    // The job's own address: its entries will take what it was asked.
    run.SetRequest(request);
    reused = FindItem(HistoryItems, address, index) && free();
    if (reused)
      ReuseItem(index, request);
    else
      NewItem(address, request);
  } else {
    // For a playlist entry `address` is the video's identifier; the entry shares the
    // playlist's address and site.
    const TDLInfo* current = run.Current();
    if (!current) return;
    const std::string playlistAddress = current->Address;
    const std::string site = current->Site;
    reused = FindItemByID(HistoryItems, playlistAddress, address, index) && free();
    if (reused) {
      ReuseItem(index, request);
    } else {
      NewItem(address, request);
      TDLInfo& entry = *HistoryItems.front();
      entry.Address = playlistAddress;
      entry.Site = site;
      entry.ID = address;
      HistoryItems.Rekey(entry, address, std::string());
    }
  }
  TDLInfo& item = *HistoryItems.front();
  item.Kind = kind;
  const bool keeps = reused && KeepsRecordOf(kind);
  run.AddRecord(item, keeps);
  // A record the job leaves alone keeps its file and what was found about it.
  if (!keeps) run.Files().NoteStart(item);
}

void TJobRunner::NewItem(const std::string& address, const TJobRequest& request) {
  auto item = std::make_unique<TDLInfo>();
  item->Address = address;
  item->Folder = request.Folder;
  item->Format = request.Format;
  item->State = dlsDownloading;
  item->Added = Platform::NowOle();
  HistoryItems.insert(HistoryItems.begin(), std::move(item));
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
    item.Progress = 0;
  }
  if (!ListsOnly(kind) && !(kind == TJobKind::Subtitles && !item.Filename.empty()))
    item.Folder = request.Folder;
  HistoryItems.MoveToFront(std::size_t(index));
}

void TJobRunner::Cancel() {
  // Only a job that still runs is stopped: once it has been settled, even while its
  // worker is still being released, the record must not turn into "Stopped".
  Reap();
  TRunSlot& slot = *Slots[std::size_t(ShownSlot())];
  if (!slot.Job.HasWorker() || slot.Job.Settled()) return;
  if (StopRunning(slot)) Changed();
  ShowStopped(slot, "Stopped");
}

bool TJobRunner::Stop(const TDLInfo* item) {
  if (!item) return false;
  for (const auto& slot : Slots) {
    if (item != ActiveOf(*slot) || !slot->Runs()) continue;
    // Settled meanwhile, the record keeps how it ended.
    Reap();
    if (!slot->Runs()) return true;
    if (StopRunning(*slot)) Changed();
    ShowStopped(*slot, "Stopped");
    return true;
  }
  TQueuedJob job;
  if (!Waiting.Take(item, job)) return false;
  job.Record->State = job.KeepsRecord ? job.Before : dlsStopped;
  Waiting.NoteEnded(dlsStopped);
  Unsaved.push_back(job.Record);
  if (Waiting.Empty() && !AnyWorker()) Waiting.EndRun();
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
  const int mine = HistoryItems.IndexOf(item), theirs = HistoryItems.IndexOf(other);
  if (mine >= 0 && theirs >= 0) HistoryItems.SwapPlaces(std::size_t(mine), std::size_t(theirs));
  Changed({item, other});
  ShowQueueState();
  return true;
}

bool TJobRunner::StopRunning(TRunSlot& slot) {
  slot.Job.RequestStop();
  TDLInfo* item = slot.Job.Current();
  if (!item) return false;
  if (!slot.Job.Keeps(item)) item->State = dlsStopped;
  return true;
}

void TJobRunner::JobFinished(TRunSlot& slot) {
  TJob& run = slot.Job;
  const bool shown = ShownSlot() == slot.Index;
  // Settling forgets the job's records; they are the ones it changes.
  const std::vector<const TDLInfo*> touched = run.Touched();
  if (!run.Settle(HistoryItems, FileRules)) return;
  Changed(touched);
  slot.Hint.clear();
  if (shown) View.SetOutputHint({});
  // A playlist's run ends with its own record, which sums up the entries.
  const TDLInfo* ended = run.EntryRecords().empty() ? nullptr : run.Owner();
  if (!ended) ended = run.Current();
  // Once per run: the label's second line points at the update after a failure that
  // usually means the site changed under the downloader.
  if (ended && slot.OutdatedSeen && !OutdatedHinted && ended->State == dlsFailed) {
    OutdatedHinted = true;
    slot.LabelText = ended->Filename + "\r\n" + kOutdatedHint;
  }
  // A subtitles job says what it wrote; the tool's last line seldom does.
  if (ended && ended->Kind == TJobKind::Subtitles)
    slot.LabelText = SubtitlesWrittenText(run.SubtitlesWritten());
  if (ended) TellJobEnd(*ended);
  ShowQueueState();
  if (slot.FfmpegMissingSeen && !FfmpegTold) {
    FfmpegTold = true;
    View.ShowMessage(FfmpegMissingText());
  }
  if (run.CapturingFormats()) {
    run.SetCapturingFormats(false);
    FormatsSlot = slot.Index;
    FillFormatCombo(run);
    View.ShowFormats(run.FormatLines());
  }
  ShowListing(slot);
}

void TJobRunner::ShowListing(TRunSlot& slot) {
  const TJob& run = slot.Job;
  const TDLInfo* listed = run.Current();
  // A stopped listing shows nothing, and a failed start has a message of its own.
  if (!listed || listed->Kind != TJobKind::Listing || run.StopAsked()) return;
  if (run.Downloader() && run.Downloader()->LaunchError() != -1) return;
  if (run.ListingDone()) {
    View.ShowPlaylist(listed->Address, run.Listing());
    return;
  }
  std::string text = "The entries of " + listed->Address + " could not be listed.";
  if (!slot.LastLine.empty()) text += " The tool said: " + slot.LastLine;
  View.ShowMessage(text);
}

void TJobRunner::ProcessLines(TRunSlot& slot) {
  TJob& run = slot.Job;
  const TDLInfo* item = run.Current();
  if (!item || !run.HasWorker()) return;
  const TDLInfo* first = item;
  const double firstProgress = item->Progress;
  bool changed = false;
  for (const std::string& line : run.TakeLines()) InterpretLine(slot, line, changed);
  // The record the tool works on now: a playlist's entry that began in the batch, and
  // never the one it began with, which an entry met again may have replaced.
  item = run.Current();
  if (!slot.LabelStopped) {
    slot.LabelText = item ? item->Filename : std::string();
    if (!slot.LastLine.empty()) slot.LabelText += "\r\n" + slot.LastLine;
  }
  const bool shown = ShownSlot() == slot.Index;
  // Shown first, as another job's lines may have been shown last.
  if (shown) ShowQueueState();
  // A finished playlist's own record has no progress of its own: the bar keeps its
  // last entry's.
  const bool summing = item && item == run.Owner() && !run.EntryRecords().empty();
  const bool visible = item && item->Progress > 0 && !slot.LabelStopped;
  if (shown && !summing && View.ProgressVisible() != visible) View.SetProgressVisible(visible);
  if (changed) {
    Changed();  // the whole list is shown anew
  } else if (OnProgressShown) {
    // Once per batch, however many per cent lines it held, and only when the whole per
    // cent the row shows moved: a large file's tenths add no repaint.
    if (ShownPercent(first->Progress) != ShownPercent(firstProgress)) OnProgressShown(first);
    if (item && item != first) OnProgressShown(item);
  }
}

void TJobRunner::InterpretLine(TRunSlot& slot, const std::string& line, bool& changed) {
  TJob& run = slot.Job;
  const TDLInfo* item = run.Current();
  if (!item) return;
  const std::size_t subtitles = run.SubtitlesWritten().size();
  // The interpreter may give the record its identifier.
  const std::string idBefore = item->ID;
  const TLineEffect effect = Interpreter.Interpret(run, line);
  if (item->ID != idBefore) HistoryItems.Rekey(*item, item->Address, idBefore);
  if (run.SubtitlesWritten().size() > subtitles)
    run.Files().NoteSubtitleNamed(run.SubtitlesWritten().back(), FileRules);
  // A listing's JSON is for the window that picks entries, not for the label.
  if (effect.Listing) return;
  if (effect.Changed) changed = true;
  // What is found when the tool names a file is kept in the record: saved, it still
  // counts after a crash.
  if (effect.Named && run.Files().NoteNamed(*run.Current(), FileRules)) changed = true;
  if (effect.Progress && !slot.LabelStopped && ShownSlot() == slot.Index) {
    View.SetProgressPosition(BarPosition(item->Progress));
    if (!View.ProgressVisible()) View.SetProgressVisible(true);
  }
  if (!effect.NextID.empty()) MoveToEntry(slot, effect.NextID, changed);
  if (effect.EntryNumber > 0) StartEntry(slot, effect.EntryNumber, effect.EntryCount, changed);
  if (!effect.Extracting.empty()) EntryAddress(slot, effect.Extracting, changed);
  if (effect.Identified) EntryIdentified(slot, changed);
  if (effect.Error) EntryFailed(slot, changed);
  if (effect.PlaylistEnd && !run.EntryRecords().empty() && run.Owner())
    run.MakeCurrent(run.Owner());
  if (LooksOutdated(line)) slot.OutdatedSeen = true;
  if (SaysFfmpegMissing(line)) slot.FfmpegMissingSeen = true;
  OutputLines.Append(line);
  slot.LastLine = line;
}

void TJobRunner::MoveToEntry(TRunSlot& slot, const std::string& id, bool& changed) {
  TJob& run = slot.Job;
  TDLInfo* item = run.Current();
  // An entry met before takes the current record's place at the top of the history,
  // unless another job works on it or it waits.
  int index = -1;
  if (FindItemByID(HistoryItems, item->Address, id, index) &&
      !TakenElsewhere(slot, HistoryItems[std::size_t(index)].get())) {
    if (const int at = HistoryItems.IndexOf(item); at >= 0) {
      HistoryItems.SwapPlaces(std::size_t(index), std::size_t(at));
      run.MakeCurrent(HistoryItems[std::size_t(at)].get());
    }
    changed = true;
  }
  // A playlist moves on to its next video: that entry becomes the job's current record.
  if (run.Playlist()) {
    AddOrReuseItem(slot, id, run.Request(), true);
    changed = true;
  }
}

bool TJobRunner::WorkerEnded() {
  Reap();
  for (const auto& slot : Slots) {
    TJob& run = slot->Job;
    if (!run.Started() || run.HasWorker()) continue;
    run.SetStarted(false);
    const TLaunchError error = run.TakeLaunchError();
    if (error.Kind == TLaunchError::leNone) {
      ReportedLaunchError = {};
      continue;
    }
    if (error == ReportedLaunchError && error.Kind != TLaunchError::leAddressTooLong) continue;
    // Set first: the message's own event loop may run the frame work again (another
    // worker's end), and the queue on.
    ReportedLaunchError = error;
    std::string message;
    switch (error.Kind) {
      case TLaunchError::leNotFound:
        message = "The executable " + Options.Executable + " could not be found";
        break;
      case TLaunchError::leAddressTooLong:
        message = "The address is too long to be passed to the executable " + Options.Executable;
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
    slot->LabelText = message;
    LastShown = slot->Index;
    View.SetProgressPosition(0);
    View.SetProgressVisible(false);
    ShowLabel();
    View.ShowMessage(error.Kind == TLaunchError::leNotFound
                         ? ExecutableNotFoundMessage(Options.Executable)
                         : message);
  }
  // The oldest queued jobs start once tools have ended, however they ended.
  if (!Waiting.Empty() && FreeSlot()) StartQueued();
  return AnyWorker();
}

void TJobRunner::FillFormatCombo() {
  FillFormatCombo(Slots[std::size_t(FormatsSlot)]->Job);
}

void TJobRunner::FillFormatCombo(TJob& job) {
  std::vector<std::string> items = kFormatPresets;
  job.DropFormatHeader();
  for (const std::string& line : job.FormatLines())
    items.push_back(line.substr(0, line.find(' ')));
  View.SetFormatItems(items);
}

bool TJobRunner::Protects(const TDLInfo* item) const {
  // While a worker runs, everything it reports lands on its job's current record;
  // removing that record would leave its output nowhere to go.
  return std::any_of(Slots.begin(), Slots.end(), [item](const auto& s) {
    return s->Job.Running() && s->Job.Current() == item;
  });
}

void TJobRunner::Forget(const TDLInfo* item) {
  for (const auto& slot : Slots) slot->Job.Forget(item);
  if (Waiting.Forget(item)) ShowQueueState();
  if (OnForget) OnForget(item);
}

void TJobRunner::EraseRecord(int index) {
  Forget(HistoryItems[std::size_t(index)].get());
  HistoryItems.erase(HistoryItems.begin() + index);
}
