#pragma once
// TJobRunner is job control: it owns the running jobs (each with its worker, records and
// flags), the jobs waiting their turn, the output interpreter, the synchronisers the
// workers hand their lines over with, the label's text and the launch error last
// reported. Up to the settings' Downloads at once jobs run side by side, each in a slot
// of its own; the oldest queued job starts whenever a slot frees. It is given the
// history, the settings, the file rules, the output log and the view, and whenever it
// changed records it reports so through one callback, on which its owner saves them
// (naming the records that changed) and shows them. A playlist's numbered entries are
// its too (core/PlaylistEntries.cpp).
//
// GUI thread only. Each job owns its worker and joins it before releasing it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Job.h"
#include "core/JobFiles.h"
#include "core/JobQueue.h"
#include "core/JobRequest.h"
#include "core/MainView.h"
#include "core/OutputInterpreter.h"
#include "core/OutputLog.h"
#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "engine/Synchronizer.h"
#include "engine/ToolChoices.h"

// The two address prefixes of a job start: the alternate one is rewritten to the short link.
inline constexpr const char* kAltVideoPrefix = "https://m.youtube.com/v/";  // 24 characters
inline constexpr const char* kShortLinkPrefix = "https://youtu.be/";        // 17 characters

// Folders are kept with a trailing delimiter so the output template joins as a path.
std::string WithTrailingDelim(std::string folder);

// What the label says at the end of a subtitles job that wrote `paths`: up to three file
// names, or their count.
std::string SubtitlesWrittenText(const std::vector<std::string>& paths);

// The message after a job whose downloader could not be found: what happened, where to
// choose another program, and which one is the usual choice.
std::string ExecutableNotFoundMessage(const std::string& executable);

// The presets of the format choice, in order: eight format codes, then the audio-only
// choices (engine/ToolChoices.h).
extern const std::vector<std::string> kFormatPresets;

// One place for a running job: the job, the synchroniser its worker hands over with, and
// what the label and the tooltip show of it.
struct TRunSlot {
  explicit TRunSlot(int index, TSynchronizer::TPoster post) : Index(index), Sync(std::move(post)) {}
  const int Index;
  TJob Job;
  TSynchronizer Sync;
  // The file name and the tool's last line of this job, or what ended it.
  std::string LabelText;
  // The label says the job was stopped; the tool's last lines leave it so.
  bool LabelStopped = false;
  // The tool's last line of this job (the output log holds every job's).
  std::string LastLine;
  // The tooltip while the job runs.
  std::string Hint;
  // When the job started, in starts: the newest running job is the one shown.
  uint64_t StartOrder = 0;
  // What the job's lines said of the tool (core/ToolAdvice.h).
  bool OutdatedSeen = false, FfmpegMissingSeen = false;
  // Its worker is running, not yet settled.
  bool Runs() const { return Job.HasWorker() && !Job.Settled(); }
};

class TJobRunner {
 public:
  // Runs after the runner changed records: the owner saves them, comparing only the
  // records named and those that moved or are new (TStoreKeeper::Save), and shows them.
  // Returns whether the save was made.
  using TRecordsChanged = std::function<bool(const std::vector<const TDLInfo*>& named)>;

  // Everything given must outlive the runner.
  TJobRunner(IMainView& view, THistory& history, const TOptions& settings,
             const TFileRules& rules, TOutputLog& output, TRecordsChanged recordsChanged);
  // Shutdown().
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // ---- What it owns ----
  // The job of the first slot: with one download at a time, the only one.
  TJob& Job() { return Slots[0]->Job; }
  const TJob& Job() const { return Slots[0]->Job; }
  // The job of slot `index`, 0 to kMaxAtOnce - 1.
  TJob& Job(int index) { return Slots[std::size_t(index)]->Job; }
  const TJob& Job(int index) const { return Slots[std::size_t(index)]->Job; }
  // The jobs waiting for a slot; change it through the operations below.
  const TJobQueue& Queue() const { return Waiting; }
  // How many jobs run now (a worker that has not been settled yet).
  int RunningCount() const;
  // Whether any slot holds a worker, running or winding down (Cancel's visibility).
  bool AnyWorker() const;
  // The slot whose job the label, the bar and Cancel follow: the running job of the
  // selected record, else the newest running one, else the one shown last.
  int ShownSlot() const;
  // The running job that `item` is a record of; null when none.
  const TJob* JobOf(const TDLInfo* item) const;

  // ---- Jobs ----
  // Addresses handed in: each gets its record at the top of the history, found or created,
  // with the request's format and folder; as many start as slots are free, the others
  // are Queued. An address whose record already runs or waits is not queued again.
  void StartOrQueue(const std::vector<std::string>& addresses, const TJobRequest& request);
  // Stops every running job and lets every queued one go as Stopped.
  void CancelAll();
  // Stops the job the label shows (ShownSlot); its record is Stopped unless the job
  // keeps it.
  void Cancel();
  // Stops the job of `item`: the running one as Cancel does, a queued one is taken out of
  // the queue as Stopped (a record the job would have kept gets its state back). False
  // when `item` neither runs nor waits.
  bool Stop(const TDLInfo* item);
  // Moves the queued job of `item` one place later in the queue (`later`) or one sooner,
  // swapping it with its neighbour there. The history takes the swap of their records too:
  // a restart queues the Queued records in history order, so the move is what is stored.
  // False when `item` does not wait, or waits at that end.
  bool MoveQueued(const TDLInfo* item, bool later);
  bool CanMoveQueued(const TDLInfo* item, bool later) const;
  // The records the last start of Morva left Queued, oldest first, are queued again and
  // the oldest start, as many as slots are free.
  void ResumeStoredQueue();
  // Downloads at once changed: free slots start queued jobs; with fewer, running jobs
  // finish and no new one starts until fewer than that run.
  void AtOnceChanged();
  // The selected row changed: the label and the bar may follow another running job.
  void SelectionChanged();
  // The record of the selected row, asked for the label; unset, none is selected.
  std::function<const TDLInfo*()> SelectedRecord;
  // Makes the record of `address` (a video identifier for a playlist entry) the first
  // slot's job's current record, restarted or new, at the top of the history, with the
  // request's kind, format and folder. For the job's own address the request becomes the
  // job's. A record that another job holds or that waits is not restarted.
  void AddOrReuseItem(const std::string& address, const TJobRequest& request,
                      bool playlistEntry) {
    AddOrReuseItem(*Slots[0], address, request, playlistEntry);
  }
  void NewItem(const std::string& address, const TJobRequest& request);
  // Restarts the record at `index` for `request` and moves it to the top: a download
  // takes the request's format and folder. A format listing keeps the record's folder
  // and state, a subtitles job its state, and its folder too when the record names a file.
  void ReuseItem(int index, const TJobRequest& request);
  // The worker's end settles the first slot's job.
  void JobFinished() { JobFinished(*Slots[0]); }
  // The work due whenever a worker has ended. Returns whether a worker exists
  // (Cancel's visibility); shows the launch-error message when a job's end reveals one,
  // and starts the oldest queued jobs in the slots that are free.
  bool WorkerEnded();
  // Releases every worker whose thread body has returned. True while a worker exists.
  bool Reap();
  // Closes the synchronisers (a worker waiting for the GUI thread goes on, and no
  // hand-over runs afterwards), stops every running job and joins it; ends the tools'
  // trees. A job stopped so is judged (which of its files are its own,
  // core/JobFiles.h); true then, and the owner saves.
  bool Shutdown();
  // A whole save was made: nothing the runner changed waits to be named any more.
  void Saved() { Unsaved.clear(); }
  // Runs on the GUI thread once after each worker's thread body has returned, unless the
  // runner was shut down first. The window runs its WorkerEnded there; without it the
  // owner calls WorkerEnded itself.
  std::function<void()> OnWorkerEnded;
  // A record's progress changed and nothing else that is shown: its row's Status cell
  // is drawn again, not the whole list.
  std::function<void(const TDLInfo* item)> OnProgressShown;

  // ---- The tool's output ----
  // The first slot's worker's hand-over: its queued lines, the label and the bar.
  void ProcessLines() { ProcessLines(*Slots[0]); }
  // One line for the first slot's job's current record (nothing without one); `changed`
  // is set when the line changed what is saved.
  void InterpretLine(const std::string& line, bool& changed) {
    InterpretLine(*Slots[0], line, changed);
  }
  // The format choice: the presets, then the codes of the format rows captured last.
  void FillFormatCombo();

  // ---- What the history's commands ask ----
  // Whether `item` is a running job's current record, which must not be removed.
  bool Protects(const TDLInfo* item) const;
  // `item` leaves the history: the jobs and the queue forget it, and OnForget hears of it.
  void Forget(const TDLInfo* item);
  // Whoever keeps a record's address besides the history drops it here.
  std::function<void(const TDLInfo*)> OnForget;
  // The record the shown job works on, from its start until the frame work has seen
  // its end; null while none runs.
  const TDLInfo* Active() const { return ActiveOf(*Slots[std::size_t(ShownSlot())]); }
  // The records every job works on so, one per job.
  std::vector<const TDLInfo*> ActiveRecords() const;
  // Whether a job works on `item` so.
  bool Runs(const TDLInfo* item) const;
  // Whether `item` waits in the queue.
  bool Queued(const TDLInfo* item) const { return Waiting.Holds(item); }

 private:
  static const TDLInfo* ActiveOf(const TRunSlot& slot) {
    return slot.Job.Started() || slot.Runs() ? slot.Job.Current() : nullptr;
  }
  // Whether `item` is a record of a job that runs now.
  bool RunsNow(const TDLInfo* item) const;
  // Whether `item` is held by a job other than `slot`'s, or waits: no job may restart it.
  bool TakenElsewhere(const TRunSlot& slot, const TDLInfo* item) const;
  // A slot for the next job: none while as many jobs as allowed have workers.
  TRunSlot* FreeSlot();
  // Starts the oldest queued jobs while a slot is free.
  void StartQueued();
  // Starts the worker for the slot's current record, with the job's request.
  void LaunchCurrent(TRunSlot& slot);
  // Asks the slot's job to stop; true when it had a current record, now changed.
  bool StopRunning(TRunSlot& slot);
  // Records changed: the callback, naming every job's records, `changed` and what waits.
  void Changed(const std::vector<const TDLInfo*>& changed = {});
  // Removes the record at `index` from the history; the jobs and the queue forget it.
  void EraseRecord(int index);
  // The label: the shown job's text, with the counts of running and queued jobs on its
  // second line.
  void ShowLabel();
  // After Cancel or Cancel all: `text` in the slot's label, the bar empty and hidden,
  // until its next job starts.
  void ShowStopped(TRunSlot& slot, const std::string& text);
  // The launcher entry and the label after the queue or a running job changed; the bar
  // and the tooltip when another job is shown now.
  void ShowQueueState();
  // A job ended: a word to the desktop when the window is not the active one.
  void TellJobEnd(const TDLInfo& item);
  // A listing's end: its entries for the user to pick from, or why there are none.
  void ShowListing(TRunSlot& slot);
  void AddOrReuseItem(TRunSlot& slot, const std::string& address, const TJobRequest& request,
                      bool playlistEntry);
  void JobFinished(TRunSlot& slot);
  void ProcessLines(TRunSlot& slot);
  void InterpretLine(TRunSlot& slot, const std::string& line, bool& changed);
  void FillFormatCombo(TJob& job);
  // The interpreter found a new video identifier: the entry becomes current.
  void MoveToEntry(TRunSlot& slot, const std::string& id, bool& changed);
  // ---- A playlist's numbered entries (core/PlaylistEntries.cpp) ----
  // The tool moved on to entry `number` of `count`: a record of its own becomes current.
  void StartEntry(TRunSlot& slot, int number, int count, bool& changed);
  // The tool named the address of the entry it works on: the entry's own address.
  void EntryAddress(TRunSlot& slot, const std::string& address, bool& changed);
  // The current entry got its identifier: an earlier record of the video takes its place.
  void EntryIdentified(TRunSlot& slot, bool& changed);
  // The tool reported an error: the entry it works on failed.
  void EntryFailed(TRunSlot& slot, bool& changed);
  // The entry the tool works on now: the current record when it is a numbered entry.
  static TDLInfo* CurrentEntry(const TJob& job);
  // An earlier record of the entry's video, if one may be restarted for it: neither the
  // entry itself nor a record of a running job or of the queue.
  TDLInfo* EarlierRecordOf(const TRunSlot& slot, const TDLInfo& entry,
                           const std::string& address, const std::string& id) const;
  // `earlier` is restarted in place of the fresh entry record, which goes.
  void AdoptEntry(TRunSlot& slot, TDLInfo& fresh, TDLInfo& earlier);

  IMainView& View;
  THistory& HistoryItems;
  const TOptions& Options;
  const TFileRules& FileRules;
  TOutputLog& OutputLines;
  TRecordsChanged RecordsChanged;
  // kMaxAtOnce slots, made once: a worker's callbacks hold on to its slot.
  std::vector<std::unique_ptr<TRunSlot>> Slots;
  TJobQueue Waiting;
  // Records changed by the runner and not saved yet: the next save names them.
  std::vector<const TDLInfo*> Unsaved;
  // The slot the label showed last, and the number of starts so far.
  int LastShown = 0;
  uint64_t Starts = 0;
  // The job whose format rows the format choice shows.
  int FormatsSlot = 0;
  // The failed start last reported while the queue ran on: the next jobs fail the same
  // way, and one message says it. None once a job started or the user asked anew.
  TLaunchError ReportedLaunchError;
  // Whether this run has said so already (core/ToolAdvice.h).
  bool OutdatedHinted = false;
  bool FfmpegTold = false;
  TOutputInterpreter Interpreter;
};
