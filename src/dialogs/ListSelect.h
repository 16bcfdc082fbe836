#pragma once
// The "Folders" window: edits a working copy of the main window's folder list and hands
// it back on OK. The main window creates one per opening, runs it modally and, unless
// CloseResult is 2, rebuilds its folder choice and saves the store. GUI thread only; the
// window owns its controls, the caller owns the folder list and the picker, both of
// which must outlive the window.

#include <QDialog>
#include <string>
#include <vector>

#include "platform/Platform.h"

class QPushButton;
class QShowEvent;
class QKeyEvent;
class QTreeWidget;

// The system's folder picker, behind an interface so that tests choose the folder.
class IFolderPicker {
 public:
  virtual ~IFolderPicker() = default;
  // Runs the picker starting at `start`; false when cancelled. `chosen` is a local path
  // in the platform's own notation.
  virtual bool PickFolder(QWidget* parent, const std::string& start, std::string& chosen) = 0;
};

// The platform's folder dialog (QFileDialog::getExistingDirectory), no title of its own.
class TQtFolderPicker : public IFolderPicker {
 public:
  bool PickFolder(QWidget* parent, const std::string& start, std::string& chosen) override;
};

// Whether two folder locations name the same folder: ignoring letter case by the
// locale's rules on Windows, exactly elsewhere.
bool SameLocation(const std::string& a, const std::string& b);

// `path` with `delim` appended unless it already ends with `delim` or a slash.
std::string WithTrailingDelim(const std::string& path, char delim);

class TListSelectForm : public QDialog {
  Q_OBJECT

 public:
  // folderList: replaced by Locations on OK only. profileFolder: where Add starts the
  // picker (may be empty).
  TListSelectForm(QWidget* mainForm, std::vector<std::string>& folderList,
                  std::string profileFolder, IFolderPicker& picker);

  // 0 when created and after a close by the title bar, 1 after OK, 2 after Cancel.
  int CloseResult = 0;
  // The working copy, sorted case-insensitively in the locale's order after each change.
  std::vector<std::string> Locations;
  // The delimiter that Add appends and short names use; the platform's unless a test
  // wants the other notation.
  char Delim = Platform::PathDelim;

  // Adds a location unless the same location (SameLocation) is listed already.
  void AddLocation(const std::string& location);
  // Rebuilds the rows from Locations; row i shows entry i.
  void FillList();
  // Places the window before it first appears.
  void setVisible(bool visible) override;

  // Public so that window tests can drive them.
  QTreeWidget* lvMain = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void SortLocations();
  void btnAddClick();
  void TakeBackFocus();
  void btnDeleteClick();
  void btnOkClick();
  void btnCancelClick();

  QWidget* MainForm;
  std::vector<std::string>& FolderList;
  std::string ProfileFolder;
  IFolderPicker& Picker;
};
