#pragma once
// TStoreKeeper reads and writes the store file for the main window's core and decides
// when writing must not happen: a store that exists but could not be read is never
// written for the rest of the run, nor one that another Morva holds; a store read with
// damage is copied aside (once) before the first save. Store errors reach the user
// through IMainView. GUI thread only.
//
// In the background (SaveInBackground), saves are written by a thread of their own
// (store/StoreWriter.h) and a large store is read by another while its newest records
// are shown; what those threads find reaches the GUI thread through IMainView::PostToGui.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/MainView.h"
#include "engine/DLInfo.h"
#include "store/History.h"
#include "engine/Options.h"
#include "store/StoreFile.h"
#include "store/StoreWriter.h"

// The store's head (its settings and newest records, as StartLoad reads them) read on a
// thread of its own from the moment the program holds the store, so it is there when the
// window is first shown and that first paint has the rows. Qt-free; any thread.
class TStoreHeadRead {
 public:
  enum TOutcome {
    hrHead,   // the head was read
    hrSmall,  // no store, or one small enough to be read at once
    hrLarge   // a large store whose head holds no whole record
  };

  // Starts the read of the store in `folder` (ending with the path delimiter).
  explicit TStoreHeadRead(std::string folder);
  // Waits for the read.
  ~TStoreHeadRead();
  TStoreHeadRead(const TStoreHeadRead&) = delete;
  TStoreHeadRead& operator=(const TStoreHeadRead&) = delete;

  // Waits for the read and tells how it went; for hrHead `Take` hands over what it read
  // (records left Downloading come as Stopped), once.
  TOutcome Outcome();
  bool Take(THistory& history, TOptions& options);

 private:
  void Wait();

  std::thread Reader;
  TOutcome Result = hrSmall;
  THistory History;
  TOptions Options;
};

class TStoreKeeper {
 public:
  // `folder` ends with the path delimiter.
  TStoreKeeper(IMainView& view, std::string folder) : View(view), StoreFolder(std::move(folder)) {}
  // Finish() (core/StoreBackground.cpp holds the background parts).
  ~TStoreKeeper();
  TStoreKeeper(const TStoreKeeper&) = delete;
  TStoreKeeper& operator=(const TStoreKeeper&) = delete;

  const std::string& Folder() const { return StoreFolder; }
  // The store file's full path.
  std::string Path() const;
  // Another Morva holds the store and could not be asked to take over: it is read but
  // never written, and Prepare says so (`reason`).
  void SetNotHeld(std::string reason);
  bool SavingOff() const { return SaveOff; }
  // At start-up, before the first Load: while the store is held, the temporary files of
  // saves that were killed are removed; otherwise the reason is shown.
  void Prepare();
  // Reads the store into the three lists. On an error the lists stay exactly as they
  // were, the error is shown and saving is off. Records left Downloading load as Stopped.
  // In the background, the writer is given its copies of the records read, so the first
  // save makes none (after the whole read, TakeLoad does the same).
  bool Load(THistory& history, std::vector<std::string>& folders, TOptions& options);
  // False, without a word, while saving is off or the store is still being read; a
  // failed save is shown once until a save succeeds. In the background: true once the
  // snapshot is handed over; a failure is shown when it is known.
  // With `changed` (in the background): the records that may have changed since the last
  // save, as TStoreWriter::Save takes them; only those are compared with what was saved.
  bool Save(const THistory& history, const std::vector<std::string>& folders,
            const TOptions& options, const TStoreWriter::TChanged* changed = nullptr);

  // From now on saves are written in the background and StartLoad may read there. Once,
  // before the first Load or Save.
  void SaveInBackground();
  // In the background and for a store too large to read at once: fills `history` with its
  // newest records and `options` with its settings, starts reading the whole store and
  // returns true; `done` runs on the GUI thread when that read has ended, and TakeLoad
  // then hands over what it read. Otherwise false, with nothing changed.
  bool StartLoad(THistory& history, TOptions& options, std::function<void()> done);
  // StartLoad takes the head from `ahead` instead of reading it, and its whole read waits
  // for WholeLoadMayRun: the first rows reach the screen without a thread beside them
  // that fills memory. Before StartLoad.
  void UseHeadRead(std::unique_ptr<TStoreHeadRead> ahead);
  void WholeLoadMayRun();
  // True with a head read ahead that makes the start quick: the head is there, or the
  // store is small or missing and is read at once. Waits for that read.
  bool QuickStart();
  bool Loading() const { return LoadRunning; }
  // After `done`: as Load, with the whole store's values (on an error: the lists as they
  // were before StartLoad, the error shown, saving off).
  bool TakeLoad(THistory& history, std::vector<std::string>& folders, TOptions& options);
  // Waits until every save handed over is written; a failure is shown now.
  void WaitForSaves();
  // Waits for the background load and the last save, then ends both threads; later saves
  // are written at once. Safe to call more than once.
  void Finish();

 private:
  bool CopyDamagedStore();
  // A save's outcome (empty: success), on the GUI thread.
  void SaveOutcome(const std::string& error);
  // The outcomes of background writes so far.
  void TakeSaveReports();
  // The common end of Load and TakeLoad.
  void Adopt(THistory newHistory, std::vector<std::string> newFolders, const TOptions& newOptions,
             bool damaged, THistory& history, std::vector<std::string>& folders,
             TOptions& options);
  void LoadFailed(const std::string& error);

  IMainView& View;
  std::string StoreFolder;
  // Saving is off for the run: the store could not be read, or is another Morva's.
  bool SaveOff = false;
  bool StoreHeld = true;
  std::string NotHeldReason;
  // The store loaded with damage and was not copied aside yet.
  bool DamagedStorePending = false;
  // The last failed save's message, shown once until a save succeeds.
  std::string LastSaveError;

  std::unique_ptr<TStoreWriter> Writer;
  // Outcomes of background writes not yet taken on the GUI thread.
  std::mutex ReportLock;
  std::vector<std::string> SaveReports;
  // What the background load read, or its failure: written by Loader, read once joined.
  struct TBackgroundLoad {
    THistory History;
    std::vector<std::string> Folders;
    TOptions Options;
    TStoreLoad Load;
    bool Failed = false;
    std::string Error;
    TStoreWriter::TSeed Seed;  // made by Loader from what it read
  };
  std::unique_ptr<TBackgroundLoad> Loaded;
  std::unique_ptr<TStoreHeadRead> HeadRead;
  std::thread Loader;
  bool LoadRunning = false;
  // The whole read waits while held (see UseHeadRead).
  std::mutex HoldLock;
  std::condition_variable HoldChanged;
  bool LoadHeld = false;
  // Cleared by Finish: a task posted earlier must not reach a keeper that is going.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};
