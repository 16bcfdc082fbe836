#pragma once
// TMainCore is the main window's working state and every decision about it. It owns the
// records, the folder list, the settings and the tool's output log, and the parts that
// work on them: the job (core/Job.h), the output interpreter (core/OutputInterpreter.h),
// the history list (core/HistoryList.h) and the store's keeper (core/StoreKeeper.h).
// It ties them to the window (IMainView):
// job start / cancel / settle, the history commands and the store's load and save.
// GUI thread only. Its job owns the worker and joins it before releasing it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/HistoryList.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/JobRequest.h"
#include "core/MainView.h"
#include "core/OutputInterpreter.h"
#include "core/OutputLog.h"
#include "core/StoreKeeper.h"
#include "engine/DLInfo.h"
#include "engine/Options.h"
#include "engine/Synchronizer.h"
#include "engine/ToolChoices.h"

// The two address prefixes of StartJob: the alternate one is rewritten to the short link.
inline constexpr const char* kAltVideoPrefix = "https://m.youtube.com/v/";  // 24 characters
inline constexpr const char* kShortLinkPrefix = "https://youtu.be/";        // 17 characters

// The presets of the format choice, in order: eight format codes, then the audio-only
// choices (engine/ToolChoices.h).
extern const std::vector<std::string> kFormatPresets;

// An entry of the "Move to folder" submenu.
struct TMoveMenuEntry {
  std::string Caption;  // FolderShortName of the location
  std::string Hint;     // the full location
  int32_t Tag = 0;      // index in the folder list
};

// What Re-queue puts back into the entry row. FolderIndex -1 keeps cbFolder's choice.
struct TRequeueValues {
  std::string Address;
  std::string Format;
  int FolderIndex = -1;
};

enum TCopyWhat { cwID, cwAddress, cwFilename, cwPath };

class TMainCore {
 public:
  // storeFolder ends with the path delimiter; profileFolder is the default destination
  // (with its delimiter, or empty). The settings start at their defaults.
  TMainCore(IMainView& view, std::string storeFolder, std::string profileFolder);
  // Shutdown(), then releases the lists.
  ~TMainCore();
  TMainCore(const TMainCore&) = delete;
  TMainCore& operator=(const TMainCore&) = delete;

  // ---- What it owns ----
  // The records, newest first. The history commands and the job keep it consistent;
  // whoever else removes a record tells the job (Job().Forget).
  THistory& History() { return HistoryItems; }
  const THistory& History() const { return HistoryItems; }
  // The destination folders besides the profile folder, in the folder box's order.
  std::vector<std::string>& Folders() { return FolderList; }
  const std::vector<std::string>& Folders() const { return FolderList; }
  // The settings; who changes them refreshes and saves.
  TOptions& Settings() { return Options; }
  const TOptions& Settings() const { return Options; }
  // The tool's output lines since the start.
  const TOutputLog& Output() const { return OutputLines; }
  TJob& Job() { return CurrentRun; }
  const TJob& Job() const { return CurrentRun; }
  // The jobs waiting for the running one; change it through the jobs' operations below.
  const TJobQueue& Queue() const { return Waiting; }
  const std::string& StoreFolder() const { return Store.Folder(); }
  const std::string& ProfileFolder() const { return Profile; }
  // See TFileRules::ClockSlack (core/JobFiles.h).
  void SetFileClockSlack(double seconds) { FileRules.ClockSlack = seconds; }

  // ---- Start-up, store, shutdown ----
  // FormShow's data steps: defaults, the store's preparation (TStoreKeeper::Prepare),
  // LoadStore, FillFolderCombo, RefreshHistory, FillFormatCombo, ResumeStoredQueue.
  void Startup();
  // TStoreKeeper::Load and Save with the core's lists. SaveStore compares every record
  // with what was saved last; whoever changes records outside the job's own work saves
  // with it.
  bool LoadStore();
  bool SaveStore();
  // The save after the job's own work: only the job's records (TJob::Touched) and those
  // `changed` names, with what the core noted as changed and not yet saved, are compared;
  // records that moved or are new are found without a name. Every other record must be
  // as the last save left it.
  bool SaveChanges(const std::vector<const TDLInfo*>& changed = {});
  // Another Morva holds the store (TStoreKeeper::SetNotHeld). Before Startup.
  void SetStoreNotHeld(std::string reason) { Store.SetNotHeld(std::move(reason)); }
  bool SavingOff() const { return Store.SavingOff(); }
  // Stops a running job, drops its pending hand-overs and joins it; ends the tool's tree.
  // A job stopped so is judged (which of its files are its own, core/JobFiles.h) and
  // saved. Then waits for the last save to be written.
  void Shutdown();

  // ---- The store off the GUI thread ----
  // From now on saves are written by a thread of their own, and Startup shows the newest
  // records of a large store at once and reads the whole of it in the background
  // (TStoreKeeper). The program calls it once, before Startup.
  void SaveInBackground() { Store.SaveInBackground(); }
  // The store's head read ahead by the program (TStoreHeadRead) serves Startup, and the
  // whole store is read from FirstRowsShown on. Before Startup.
  void UseHeadRead(std::unique_ptr<TStoreHeadRead> ahead) { Store.UseHeadRead(std::move(ahead)); }
  void FirstRowsShown() { Store.WholeLoadMayRun(); }
  // Startup will not hold the window: with a head read ahead that is there, or a store
  // that is small or missing (TStoreKeeper::QuickStart).
  bool QuickStart() { return Store.QuickStart(); }
  // True from such a Startup until the whole store is read: meanwhile nothing is saved,
  // and nothing that changes the history, the folders or the settings may run.
  bool HistoryLoading() const { return Store.Loading(); }
  // Runs on the GUI thread once the whole store has been read after such a Startup.
  std::function<void()> OnHistoryComplete;
  // Waits until every save handed over is written; a failure is shown now.
  void WaitForSaves() { Store.WaitForSaves(); }
  // Releases the worker once its thread body has returned. True while a worker exists.
  bool ReapDownloader();

  // ---- Entry row ----
  void FillFolderCombo();
  void FillFormatCombo();
  std::string SelectedFolder();

  // ---- Jobs ----
  // Download, Download formats, Download subtitles: every address of the address box
  // (one, or a pasted list) becomes a job of `kind`, started at once when none runs and
  // queued otherwise, in order (StartOrQueue).
  void StartJob(TJobKind kind);
  // Addresses handed in (the address box, a drop, the command line): each gets its record
  // at the top of the history, found or created as a started job's is, with the format
  // and folder the entry row shows now; the first starts when no job runs, the others
  // are Queued. An address whose record already runs or waits is not queued again.
  void StartOrQueue(const std::vector<std::string>& addresses, TJobKind kind);
  // The same with a request taken earlier.
  void StartOrQueue(const std::vector<std::string>& addresses, const TJobRequest& request);
  // The entries picked from a playlist's listing: each a download of its own address,
  // with the format and folder of `request` (what the entry row showed when the window
  // opened), queued in the given order behind whatever runs or waits.
  void QueueEntries(const std::vector<std::string>& addresses, const TJobRequest& request);
  // Stops the running job and lets every queued one go as Stopped.
  void CancelAll();
  // The records the last start of Morva left Queued, oldest first, are queued again and
  // the first starts. Part of Startup, or of the end of its reading in the background;
  // nothing while this window may not save the store (another Morva's queue is that
  // Morva's to run).
  void ResumeStoredQueue();
  // What the entry row asks of a job of `kind` now: its format and folder.
  TJobRequest EntryRequest(TJobKind kind);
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
  void Cancel();
  void JobFinished();
  // The frame work, due whenever a worker has ended. Returns whether a worker exists
  // (Cancel's visibility); shows the launch-error message when a job's end reveals one,
  // and starts the next queued job.
  bool FrameTick();
  // Runs on the GUI thread once after each worker's thread body has returned, unless the
  // core was shut down first. The window runs its frame work there; without it the owner
  // calls FrameTick itself.
  std::function<void()> OnWorkerEnded;

  // ---- The tool's output ----
  // The worker's hand-over: its queued lines, the label and the bar, a save on change.
  void ProcessLines();
  // One line for the job's current record (nothing without one); `changed` is set when
  // the line changed what is saved.
  void InterpretLine(const std::string& line, bool& changed);

  // ---- History list ----
  void RefreshHistory();
  const std::vector<int32_t>& Rows() const { return List.Rows(); }
  bool GetItem(int index, TDLInfo*& item);
  bool GetSelectedItem(TDLInfo*& item);
  bool GetSelectedAddress(std::string& address);
  void SelectItemByAddress(const std::string& address);
  // The text of one cell of a shown row.
  std::string CellText(int row, int column) const { return List.CellText(row, column); }

  // ---- History commands (act on the selected row) ----
  TRequeueValues Requeue();
  void CopyItemText(TCopyWhat what);
  void OpenSelected();
  std::vector<TMoveMenuEntry> MoveMenuEntries() const;
  void MoveSelectedToFolder(int folderIndex);
  void DeleteFromList();
  void DeleteFromDisk();
  void RemoveMissing();

  // JobFilePath (core/JobFiles.h) with this core's clock slack.
  bool JobFilePath(const TDLInfo& item, std::string& path, bool& foreign) const;

 private:
  // Judges the records of jobs a killed Morva left running (JudgeUnended), once the whole
  // store is read, and saves what it found.
  void JudgeUnendedJobs();
  // Whether the running job's current record must be kept out of removals.
  bool IsProtected(const TDLInfo* item) const;
  // Removes the record at `index` from the history; the job and the queue forget it.
  void EraseItem(int index);
  // Whether `item` is a record of the job that runs now.
  bool RunsNow(const TDLInfo* item) const;
  // Starts the oldest queued job when no worker exists.
  void StartNextQueued();
  // Starts the worker for the job's current record, with the job's request.
  void LaunchCurrent();
  // The label: the last text shown, with the queue's count on its second line.
  void ShowLabel();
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
  // The background load has ended: the whole store replaces what was shown.
  void HistoryLoaded();

  IMainView& View;
  TStoreKeeper Store;
  std::string Profile;
  THistory HistoryItems;
  std::vector<std::string> FolderList;
  TOptions Options;
  TOutputLog OutputLines;
  TFileRules FileRules;
  TJob CurrentRun;
  TJobQueue Waiting;
  // Records changed by the core's own job work and not saved yet: SaveChanges names them.
  std::vector<const TDLInfo*> Unsaved;
  // What the label shows besides the queue's count: the file name and the tool's line.
  std::string LabelText;
  // The failed start last reported while the queue ran on: the next jobs fail the same
  // way, and one message says it. -1 once a job started or the user asked anew.
  int32_t ReportedLaunchError = -1;
  // What the running job's lines said of the tool (core/ToolAdvice.h), and whether this
  // run has said so already.
  bool OutdatedSeen = false, OutdatedHinted = false;
  bool FfmpegMissingSeen = false, FfmpegTold = false;
  TOutputInterpreter Interpreter;
  THistoryList List{HistoryItems};
  TSynchronizer Sync;
};
