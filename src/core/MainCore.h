#pragma once
// TMainCore is the main window's working state and every decision about it: the
// history, the folder list, the tool's output, the captured formats, the flags that
// tie it to the worker, job start / cancel / settle, line interpretation, the history
// rows and filter, the history commands and the store's load and save.
// GUI thread only. It owns its worker (Downloader) and joins it before destroying it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/MainView.h"
#include "core/OutputLog.h"
#include "engine/DLInfo.h"
#include "engine/DownloaderThread.h"
#include "engine/Options.h"
#include "engine/Synchronizer.h"

// The two address prefixes of StartJob: the alternate one is rewritten to the short link.
inline constexpr const char* kAltVideoPrefix = "https://m.youtube.com/v/";  // 24 characters
inline constexpr const char* kShortLinkPrefix = "https://youtu.be/";        // 17 characters

// The eight presets of the format choice, in order.
extern const std::vector<std::string> kFormatPresets;

// History list columns.
enum THistoryColumn : int { hcAdded = 0, hcTitle = 1, hcStatus = 2, hcFolder = 3, hcCount = 4 };

// An entry of the "Move to folder" submenu.
struct TMoveMenuEntry {
  std::string Caption;  // FolderShortName of the location
  std::string Hint;     // the full location
  int32_t Tag = 0;      // index in FolderList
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
  // (with its delimiter, or empty).
  TMainCore(IMainView& view, std::string storeFolder, std::string profileFolder);
  // Shutdown(), then releases the lists.
  ~TMainCore();
  TMainCore(const TMainCore&) = delete;
  TMainCore& operator=(const TMainCore&) = delete;

  // ---- Working state (GUI thread) ----
  THistory HistoryItems;
  std::vector<std::string> FolderList;
  TOutputLog OutputLines;
  std::vector<std::string> FormatLines;
  std::vector<int32_t> RowItems;
  std::string StoreFolder;
  std::string ProfileFolder;
  bool JobStarted = false;
  int32_t LaunchError = -1;
  bool CapturingFormats = false;
  bool IsPlaylist = false;
  std::unique_ptr<TDownloader> Downloader;
  // How much older than a job's start a file may look and still count as written by it:
  // file times come from a coarser clock, or from a file server's own.
  double FileClockSlack = 2.0;  // seconds

  // ---- Start-up, store, shutdown ----
  // FormShow's data steps: defaults, LoadStore, FillFolderCombo, RefreshHistory,
  // FillFormatCombo. While this window holds the store, the temporary files of saves
  // that were killed are removed first.
  void Startup();
  // Store file errors are shown through IMainView::ShowError; memory stays as it was.
  // A store that exists but cannot be read is never written for the rest of the run.
  // Records a crash or a close left Downloading load as Stopped: no job runs at start.
  bool LoadStore();
  // False, without a word, while saving is off. A store that loaded with damage is first
  // copied aside (once), and the user told where.
  bool SaveStore();
  // Another Morva holds the store and could not be asked to take over: this one reads it
  // but never writes it, and says so (`reason`) at start-up. Before Startup.
  void SetStoreNotHeld(std::string reason);
  bool SavingOff() const { return SaveOff; }
  // Stops a running job, drops its pending hand-overs and joins it; ends the tool's tree.
  void Shutdown();
  // Releases the worker once its thread body has returned. True while a worker exists.
  bool ReapDownloader();

  // ---- Entry row ----
  void FillFolderCombo();
  void FillFormatCombo();
  std::string SelectedFolder();

  // ---- Jobs ----
  void StartJob(int32_t kind);
  void AddOrReuseItem(const std::string& address, int32_t kind, bool playlistEntry);
  void NewItem(const std::string& address);
  // Restarts the record at `index` for a job of `kind` and moves it to the top. A format
  // listing keeps the record's folder and state, a subtitles job its state, and its
  // folder too when the record names a file.
  void ReuseItem(int index, int32_t kind = kindMedia);
  void Cancel();
  void JobFinished();
  // The frame timer's work. Returns whether a worker exists (Cancel's visibility);
  // shows the launch-error message when a job's end reveals one.
  bool FrameTick();

  // ---- Output interpreter ----
  void ProcessLines();
  void InterpretLine(const std::string& line, bool& changed);
  void SetFilename(const std::string& path, bool& changed);

  // ---- History list ----
  void RefreshHistory();
  bool GetItem(int index, TDLInfo*& item);
  bool GetSelectedItem(TDLInfo*& item);
  bool GetSelectedAddress(std::string& address);
  void SelectItemByAddress(const std::string& address);
  // The text of one cell of a shown row.
  std::string CellText(int row, int column) const;
  // True when a record passes the filter text (used when the filter is active).
  static bool MatchesFilter(const TDLInfo& item, const std::string& lowerFilter);

  // ---- History commands (act on the selected row) ----
  TRequeueValues Requeue();
  void CopyItemText(TCopyWhat what);
  void OpenSelected();
  std::vector<TMoveMenuEntry> MoveMenuEntries() const;
  void MoveSelectedToFolder(int folderIndex);
  void DeleteFromList();
  void DeleteFromDisk();
  void RemoveMissing();

  // ---- The job's own file (see core/JobFiles.h) ----
  // ItemFilePath, and only when that file is confirmed as one the record's job wrote.
  // `foreign` tells a file that exists but is not the job's from no file at all.
  bool JobFilePath(const TDLInfo& item, std::string& path, bool& foreign) const;
  // A job begins for `item`: its start time, no verdict yet.
  void NoteJobStart(TDLInfo& item);
  // The tool just named `item`'s file: a file already there is not one the job writes.
  void NoteNamedFile(const TDLInfo& item);
  // The job ended: judges the file of every record it made current.
  void ConfirmJobFiles();

 private:
  // Whether the current job's record must be kept out of removals.
  bool IsProtected(const TDLInfo* item) const;

  static bool KeepsRecordOf(int32_t kind);
  void NoteJobRecord(TDLInfo* item, bool keeps);
  bool KeepsRecord(const TDLInfo* item) const;
  // A job's end for one record: Downloaded or Failed by its progress and the tool's exit.
  static void SettleRecord(TDLInfo& item, bool succeeded);
  void MarkDownloaded(TDLInfo& item);
  // The name a post-processing line announces, through SetFilename.
  void PostProcessedName(std::string_view rest, bool& changed);

  // The records the running job created or restarted, each with whether the job keeps
  // it (an existing record under a format or subtitles job, whose file name, progress and
  // state the job leaves alone). A record may have been removed from the history
  // meanwhile: keys are only compared, never followed, until found in the history.
  std::unordered_map<const TDLInfo*, bool> JobRecords;
  // In a media job: the last subtitles file announced, and whether the transfer under way
  // is that file's rather than the media's.
  std::string SubtitlePath;
  bool SubtitleTransfer = false;

  bool CopyDamagedStore();

  // Saving is off for the run: the store could not be read, or is another Morva's.
  bool SaveOff = false;
  bool StoreHeld = true;
  std::string NotHeldReason;
  // The store loaded with damage and was not copied aside yet.
  bool DamagedStorePending = false;
  // The last failed save's message, shown once until a save succeeds.
  std::string LastSaveError;

  // Set once JobFinished has settled the running worker's job; its thread may still be
  // winding down, and a Cancel then must not turn the settled record into "Stopped".
  bool JobSettled = false;
  // Whether a path lies in the store's folder.
  bool InStoreFolder(const std::string& path) const;
  // When the running job began, and the files its records held from earlier jobs.
  double JobStartedAt = 0.0;
  std::unordered_set<std::string> EarlierJobFiles;
  // Files that were already there when the tool named them during this job.
  std::unordered_set<std::string> FoundWhenNamed;

  IMainView& View;
  TSynchronizer Sync;
};

// "mmmm d hh:nn" with the locale's month names, e.g. "March 5 09:07".
std::string FormatAdded(double added);
