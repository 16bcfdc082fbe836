#pragma once
// TMainCore is the main window's working state and every decision about it. It owns the
// records, the folder list, the settings and the tool's output log, and the parts that
// work on them: job control (core/JobRunner.h: the running jobs, the queue, the output
// interpreter), the history list (core/HistoryList.h) and the store's keeper
// (core/StoreKeeper.h). It ties them to the window (IMainView): the job commands, the
// history commands and the store's load and save.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/HistoryList.h"
#include "core/Job.h"
#include "core/JobQueue.h"
#include "core/JobRequest.h"
#include "core/JobRunner.h"
#include "core/MainView.h"
#include "core/OutputLog.h"
#include "core/StoreKeeper.h"
#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "engine/ToolChoices.h"

// An entry of the "Move to folder" submenu.
struct TMoveMenuEntry {
  std::string Caption;  // the location's short name, longer where two are alike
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
  // whoever else removes a record tells job control (Jobs().Forget).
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
  // Job control: the running jobs, the queue, the interpreter.
  TJobRunner& Jobs() { return Runner; }
  const TJobRunner& Jobs() const { return Runner; }
  TJob& Job() { return Runner.Job(); }
  const TJob& Job() const { return Runner.Job(); }
  // The jobs waiting for the running one; change it through the jobs' operations below.
  const TJobQueue& Queue() const { return Runner.Queue(); }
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
  // The save after the job's own work: only the records `named` (TJobRunner::Changed)
  // are compared; records that moved or are new are found without a name. Every other
  // record must be as the last save left it.
  bool SaveChanges(const std::vector<const TDLInfo*>& named);
  // Another Morva holds the store (TStoreKeeper::SetNotHeld). Before Startup.
  void SetStoreNotHeld(std::string reason) { Store.SetNotHeld(std::move(reason)); }
  bool SavingOff() const { return Store.SavingOff(); }
  // Stops the running jobs, drops their pending hand-overs and joins them; ends the tools'
  // trees. A job stopped so is judged (which of its files are its own, core/JobFiles.h)
  // and saved. Then waits for the last save to be written.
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
  bool ReapDownloader() { return Runner.Reap(); }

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
  // Stops every running job and lets every queued one go as Stopped.
  void CancelAll() { Runner.CancelAll(); }
  // The records the last start of Morva left Queued, oldest first, are queued again and
  // the first starts. Part of Startup, or of the end of its reading in the background;
  // nothing while this window may not save the store (another Morva's queue is that
  // Morva's to run).
  void ResumeStoredQueue();
  // What the entry row asks of a job of `kind` now: its format and folder.
  TJobRequest EntryRequest(TJobKind kind);
  // Stops the job the label shows (Cancel).
  void Cancel() { Runner.Cancel(); }
  // Stop on the selected row: its running or queued job stops (TJobRunner::Stop).
  void StopSelected();
  // Whether the selected row's job runs or waits.
  bool SelectedRunsOrWaits();
  // Move up / Move down on the selected row: its queued job trades places with the next
  // queued row above (to start later: the list is newest first) or below (sooner).
  void MoveSelected(bool up);
  bool CanMoveSelected(bool up);
  // The work due at a worker's end (TJobRunner::WorkerEnded): whether a worker exists.
  bool WorkerEnded() { return Runner.WorkerEnded(); }

  // ---- History list ----
  // Rebuilds the rows; the record that was selected stays selected wherever it moved,
  // and nothing is selected once it is not shown.
  void RefreshHistory();
  // The user changed the view's selection: the selected row's record is the one kept
  // through every rebuild. The rows must be those of the last rebuild.
  void SelectionChanged();
  const std::vector<int32_t>& Rows() const { return List.Rows(); }
  bool GetItem(int index, TDLInfo*& item);
  bool GetSelectedItem(TDLInfo*& item);
  bool GetSelectedAddress(std::string& address);
  void SelectItemByAddress(const std::string& address);
  // The text of one cell of a shown row.
  std::string CellText(int row, int column) const { return List.CellText(row, column); }
  // The per cent a row's Status cell shows as a bar, -1 for none (THistoryList::RowProgress).
  int RowProgress(int row) const { return List.RowProgress(row); }
  // "50 of 1,234" while the cap hides records, else empty (THistoryList::ShownOfTotal).
  std::string ShownOfTotal() const { return List.ShownOfTotal(); }

  // ---- History commands (act on the selected row) ----
  TRequeueValues Requeue();
  void CopyItemText(TCopyWhat what);
  void OpenSelected();
  // The folder of the selected record's file, under the same rules as OpenSelected.
  void OpenSelectedFolder();
  std::vector<TMoveMenuEntry> MoveMenuEntries() const;
  void MoveSelectedToFolder(int folderIndex);
  void DeleteFromList();
  void DeleteFromDisk();
  void RemoveMissing();

  // JobFilePath (core/JobFiles.h) with this core's clock slack.
  bool JobFilePath(const TDLInfo& item, std::string& path, bool& foreign) const;

 private:
  // The selected record's file when it is the job's; a file that is not is reported.
  bool SelectedJobFile(std::string& path);
  // Judges the records of jobs a killed Morva left running (JudgeUnended), once the whole
  // store is read, and saves what it found.
  void JudgeUnendedJobs();
  // Whether a running job's current record must be kept out of removals.
  bool IsProtected(const TDLInfo* item) const;
  // Removes the record at `index` from the history; the job and the queue forget it.
  void EraseItem(int index);
  // The background load has ended: the whole store replaces what was shown.
  void HistoryLoaded();
  // Selects `row` in the view and keeps the record it shows (none for -1).
  void Select(int row);
  // After a removal from `row`: the row now there, else the last.
  void SelectInPlaceOf(int row);
  // The whole history was replaced: no record is kept as the selected one.
  void DropSelection();

  IMainView& View;
  TStoreKeeper Store;
  std::string Profile;
  THistory HistoryItems;
  std::vector<std::string> FolderList;
  TOptions Options;
  TOutputLog OutputLines;
  TFileRules FileRules;
  THistoryList List{HistoryItems};
  TJobRunner Runner;
  // The selected record and the view's row it was selected at: the rows map a row to the
  // record there at the last rebuild, and records move before the next one. Null once
  // the record left the history (TJobRunner::OnForget).
  TDLInfo* SelectedRecord = nullptr;
  int SelectedAt = -1;
  bool Rebuilding = false;  // the view's reset clears its selection meanwhile
};
