#pragma once
// TStoreKeeper reads and writes the store file for the main window's core and decides
// when writing must not happen: a store that exists but could not be read is never
// written for the rest of the run, nor one that another Morva holds; a store read with
// damage is copied aside (once) before the first save. Store errors reach the user
// through IMainView. GUI thread only.

#include <string>
#include <vector>

#include "core/MainView.h"
#include "engine/DLInfo.h"
#include "engine/Options.h"

class TStoreKeeper {
 public:
  // `folder` ends with the path delimiter.
  TStoreKeeper(IMainView& view, std::string folder) : View(view), StoreFolder(std::move(folder)) {}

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
  bool Load(THistory& history, std::vector<std::string>& folders, TOptions& options);
  // False, without a word, while saving is off; a failed save is shown once until a
  // save succeeds.
  bool Save(const THistory& history, const std::vector<std::string>& folders,
            const TOptions& options);

 private:
  bool CopyDamagedStore();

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
};
