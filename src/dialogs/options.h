#pragma once
// The "Options" window: edits the settings record it is given directly (Apply and
// Defaults write it at once). The main window creates one per opening over its core's
// settings, runs it modally and, unless CloseResult is 2, refreshes its history list and
// saves the store. GUI thread only; the window owns its controls (Qt parent ownership).

#include <QDialog>
#include <cstdint>
#include <string>

#include "dialogs/DialogSupport.h"

#include "engine/Options.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;

// The history cap as typed: a signed 32-bit decimal with optional leading blanks and one
// sign, nothing after the digits. Anything else, overflow included, gives 50.
int32_t LimitCountOf(const std::string& text);

// What Apply says, and the window stays open, when Custom is chosen with no program named.
extern const char* const kNoCustomName;

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // mainForm: the window to centre over and the dialog's parent (may be null in tests).
  // settings: the record edited, which must outlive the window.
  TOptionsForm(QWidget* mainForm, TOptions& settings);

  // 1 after Apply; 2 after any other way of closing (set to 2 each time it is shown).
  int CloseResult = 0;

  // Public so that window tests can drive them.
  QCheckBox* cbLimitHist = nullptr;
  QLineEdit* eLimitHist = nullptr;
  QLabel* lblTail = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* eOutputFormat = nullptr;
  QGroupBox* rgExe = nullptr;
  // The group's items "youtube-dl", "yt-dlp", "Custom", in that order.
  QRadioButton* rgExeItems[3] = {nullptr, nullptr, nullptr};
  QLineEdit* eCustomExe = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnDefaults = nullptr;
  QPushButton* btnCancel = nullptr;

  // The selected item of rgExe, -1 when none.
  int ExeItemIndex() const;
  // Selects an item as a click would, including the custom box's visibility.
  void SetExeItemIndex(int index);
  // Copies the settings into the controls.
  void SettingsToControls();
  // Places the window before it first appears.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LayOut();
  void FormShow();
  // Escape released: close as a Cancel. True when the key was Escape.
  bool FormKeyUp(QKeyEvent* event);
  void rgExeSelectionChanged();
  void btnApplyClick();
  void btnDefaultsClick();
  void btnCancelClick();

  TOptions& Settings;
  QWidget* MainForm;
  QButtonGroup* ExeGroup = nullptr;
  // The stored bytes behind the two text settings, kept by an unchanged Apply.
  Dialogs::TShownBytes OutputFormatBytes, CustomExeBytes;
  Dialogs::TKeyTracker EscapeKey;
};
