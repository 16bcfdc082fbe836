#pragma once
// What the main window's working state needs of the window. TMainForm implements it
// with widgets; tests implement it with plain fields. Every call is made on the GUI
// thread. Text is bytes (std::string); the window converts at its edge.

#include <functional>
#include <string>
#include <vector>

class IMainView {
 public:
  virtual ~IMainView() = default;

  // Reads of the entry row.
  virtual std::string AddressText() = 0;  // eAddress
  // A list pasted into eAddress that it holds beside its text, null when there is none.
  virtual const std::vector<std::string>* HeldAddresses() { return nullptr; }
  virtual std::string FormatText() = 0;   // cbFormat's current text
  virtual int FolderIndex() = 0;          // cbFolder's selected entry, -1 for none

  // The history list. A rebuild is bracketed by Begin/End so a model can reset around
  // the change of RowItems; SelectRow(-1) clears the selection.
  virtual std::string FilterText() = 0;  // eFilter, untrimmed
  virtual int SelectedRow() = 0;         // -1 when no row is selected
  virtual void BeginHistoryReset() = 0;
  virtual void EndHistoryReset() = 0;
  virtual void SelectRow(int row) = 0;
  // One cell of a shown row changed while the rows stayed the same (a running record's
  // progress): only that cell needs drawing again.
  virtual void HistoryCellChanged(int row, int column) {
    (void)row;
    (void)column;
  }

  // The progress display.
  virtual void SetOutputText(const std::string& text) = 0;  // lblOutput
  // lblOutput's tooltip: what the running job was given besides its own arguments, in
  // full; empty for none. A view without tooltips ignores it.
  virtual void SetOutputHint(const std::string& text) { (void)text; }
  virtual void SetProgressPosition(int position) = 0;       // pbDownload, 0..1024
  virtual bool ProgressVisible() = 0;
  virtual void SetProgressVisible(bool visible) = 0;

  // Replaces cbFormat's items and selects the first; FillFolderCombo likewise for cbFolder.
  virtual void SetFormatItems(const std::vector<std::string>& items) = 0;
  virtual void SetFolderItems(const std::vector<std::string>& items) = 0;
  // After SetFolderItems: the full location of each item, shown as its tooltip.
  virtual void SetFolderTips(const std::vector<std::string>& locations) { (void)locations; }
  // Shows the captured format rows in the formats window, modally.
  virtual void ShowFormats(const std::vector<std::string>& formatLines) = 0;
  // Shows the entries of the tool's listing of `listed` (its JSON) for the user to pick
  // from, modally; the picked ones are queued through TMainCore::QueueEntries.
  virtual void ShowPlaylist(const std::string& listed, const std::string& json) = 0;

  // Message boxes: a plain message; a Yes/No question (true for Yes); a store file error.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
  virtual void ShowError(const std::string& text) = 0;

  // The desktop: plain-text clipboard; open a document with its default application.
  virtual void CopyToClipboard(const std::string& text) = 0;
  virtual void OpenDocument(const std::string& path) = 0;
  // Shows the file's folder, with the file selected where the file manager can.
  virtual void ShowInFolder(const std::string& path) { (void)path; }

  // Queues `task` to run on the GUI thread later (never runs it inline).
  virtual void PostToGui(std::function<void()> task) = 0;

  // The desktop beyond the window. Whether the window is the active one (a job's end is
  // then seen, not announced); a notification (plain text); the launcher entry's progress
  // (0 to 1, shown while `running`) and count of queued jobs. A view without them ignores
  // them.
  virtual bool WindowActive() { return true; }
  virtual void NotifyDesktop(const std::string& summary, const std::string& body) {
    (void)summary;
    (void)body;
  }
  virtual void ShowLauncherProgress(bool running, double fraction, int queued) {
    (void)running;
    (void)fraction;
    (void)queued;
  }
};
