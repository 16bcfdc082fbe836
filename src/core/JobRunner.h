#pragma once
// TJobRunner is job control: it owns the running job (its worker, records and flags), the
// jobs waiting their turn, the output interpreter, the synchroniser the worker hands its
// lines over with, the label's text and the launch error last reported. It is given the
// history, the settings, the file rules, the output log and the view, and whenever it
// changed records it reports so through one callback, on which its owner saves them
// (naming the records that changed) and shows them. A playlist's numbered entries are
// its too (core/PlaylistEntries.cpp).
//
// GUI thread only. The job owns its worker and joins it before releasing it.

#include <cstdint>
#include <functional>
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
  TJob& Job() { return CurrentRun; }
  const TJob& Job() const { return CurrentRun; }
  // The jobs waiting for the running one; change it through the operations below.
  const TJobQueue& Queue() const { return Waiting; }

  // ---- Jobs ----
  // Addresses handed in: each gets its record at the top of the history, found or created,
  // with the request's format and folder; the first starts when no job runs, the others
  // are Queued. An address whose record already runs or waits is not queued again.
  void StartOrQueue(const std::vector<std::string>& addresses, const TJobRequest& request);
  // Stops the running job and lets every queued one go as Stopped.
  void CancelAll();
  // Stops the running job; its record is Stopped unless the job keeps it.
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
  // the first starts.
  void ResumeStoredQueue();
  // Makes the record of `address` (a video identifier for a playlist entry) the job's
  // current record, restarted or new, at the top of the history, with the request's
  // kind, format and folder. For the job's own address the request becomes the job's.
  void AddOrReuseItem(const std::string& address, const TJobRequest& request,
                      bool playlistEntry);
  void NewItem(const std::string& address, const TJobRequest& request);
  // Restarts the record at `index` for `request` and moves it to the top: a download
  // takes the request's format and folder. A format listing keeps the record's folder
  // and state, a subtitles job its state, and its folder too when the record names a file.
  void ReuseItem(int index, const TJobRequest& request);
  // The worker's end settles the job.
  void JobFinished();
  // The work due whenever a worker has ended. Returns whether a worker exists
  // (Cancel's visibility); shows the launch-error message when a job's end reveals one,
  // and starts the next queued job.
  bool WorkerEnded();
  // Releases the worker once its thread body has returned. True while a worker exists.
  bool Reap() { return CurrentRun.Reap(); }
  // Closes the synchroniser (a worker waiting for the GUI thread goes on, and no hand-over
  // runs afterwards), stops the running job and joins it; ends the tool's tree. A job
  // stopped so is judged (which of its files are its own, core/JobFiles.h); true then,
  // and the owner saves.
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
  // The worker's hand-over: its queued lines, the label and the bar, records changed.
  void ProcessLines();
  // One line for the job's current record (nothing without one); `changed` is set when
  // the line changed what is saved.
  void InterpretLine(const std::string& line, bool& changed);
  // The format choice: the presets, then the codes of the captured format rows.
  void FillFormatCombo();

  // ---- What the history's commands ask ----
  // Whether `item` is the running job's current record, which must not be removed.
  bool Protects(const TDLInfo* item) const;
  // `item` leaves the history: the job and the queue forget it, and OnForget hears of it.
  void Forget(const TDLInfo* item);
  // Whoever keeps a record's address besides the history drops it here.
  std::function<void(const TDLInfo*)> OnForget;
  // The record the running job works on, from its start until the frame work has seen
  // its end; null while none runs.
  const TDLInfo* Active() const {
    return CurrentRun.Started() || (CurrentRun.HasWorker() && !CurrentRun.Settled())
               ? CurrentRun.Current()
               : nullptr;
  }
  // Whether `item` waits in the queue.
  bool Queued(const TDLInfo* item) const { return Waiting.Holds(item); }

 private:
  // Whether `item` is a record of the job that runs now.
  bool RunsNow(const TDLInfo* item) const;
  // Starts the oldest queued job when no worker exists.
  void StartNextQueued();
  // Starts the worker for the job's current record, with the job's request.
  void LaunchCurrent();
  // Asks the running job to stop; true when it had a current record, now changed.
  bool StopRunning();
  // Records changed: the callback, naming the job's records, `changed` and what waits.
  void Changed(const std::vector<const TDLInfo*>& changed = {});
  // Removes the record at `index` from the history; the job and the queue forget it.
  void EraseRecord(int index);
  // The label: the last text shown, with the queue's count on its second line.
  void ShowLabel();
  // After Cancel or Cancel all: `text` in the label, the bar empty and hidden, until the
  // next job starts.
  void ShowStopped(const std::string& text);
  // The launcher entry and the label after the queue or the running job changed.
  void ShowQueueState();
  // A job ended: a word to the desktop when the window is not the active one.
  void TellJobEnd(const TDLInfo& item);
  // A listing's end: its entries for the user to pick from, or why there are none.
  void ShowListing();
  // The interpreter found a new video identifier: the entry becomes current.
  void MoveToEntry(const std::string& id, bool& changed);
  // ---- A playlist's numbered entries (core/PlaylistEntries.cpp) ----
  // The tool moved on to entry `number` of `count`: a record of its own becomes current.
  void StartEntry(int number, int count, bool& changed);
  // The tool named the address of the entry it works on: the entry's own address.
  void EntryAddress(const std::string& address, bool& changed);
  // The current entry got its identifier: an earlier record of the video takes its place.
  void EntryIdentified(bool& changed);
  // The tool reported an error: the entry it works on failed.
  void EntryFailed(bool& changed);
  // The entry the tool works on now: the current record when it is a numbered entry.
  TDLInfo* CurrentEntry() const;
  // An earlier record of the entry's video, if one may be restarted for it: neither the
  // entry itself nor a record of this run or of the queue.
  TDLInfo* EarlierRecordOf(const TDLInfo& entry, const std::string& address,
                           const std::string& id) const;
  // `earlier` is restarted in place of the fresh entry record, which goes.
  void AdoptEntry(TDLInfo& fresh, TDLInfo& earlier);

  IMainView& View;
  THistory& HistoryItems;
  const TOptions& Options;
  const TFileRules& FileRules;
  TOutputLog& OutputLines;
  TRecordsChanged RecordsChanged;
  TJob CurrentRun;
  TJobQueue Waiting;
  // Records changed by the runner and not saved yet: the next save names them.
  std::vector<const TDLInfo*> Unsaved;
  // What the label shows besides the queue's count: the file name and the tool's line.
  std::string LabelText;
  // The label says the job was stopped; the tool's last lines leave it so.
  bool LabelStopped = false;
  // The failed start last reported while the queue ran on: the next jobs fail the same
  // way, and one message says it. None once a job started or the user asked anew.
  TLaunchError ReportedLaunchError;
  // What the running job's lines said of the tool (core/ToolAdvice.h), and whether this
  // run has said so already.
  bool OutdatedSeen = false, OutdatedHinted = false;
  bool FfmpegMissingSeen = false, FfmpegTold = false;
  TOutputInterpreter Interpreter;
  TSynchronizer Sync;
};
