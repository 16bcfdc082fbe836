#pragma once
// The "Options" window: edits the settings record it is given directly (Apply and
// Defaults write it at once). The main window creates one per opening over its core's
// settings, runs it modally and, unless CloseResult is 2, refreshes its history list and
// saves the store. GUI thread only; the window owns its controls (Qt parent ownership).

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/DialogSupport.h"

#include "engine/Options.h"
#include "engine/ToolChoices.h"

class QButtonGroup;
class QProgressBar;
class TToolUpdater;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;

// The history cap as typed: a signed 32-bit decimal with optional leading blanks and one
// sign, nothing after the digits. Anything else, overflow included, gives 50.
int32_t LimitCountOf(const std::string& text);

// What Apply says, and the window stays open, when Custom is chosen with no program named.
extern const char* const kNoCustomName;
// What Apply says, and the window stays open, for a speed limit the tool cannot read.
extern const char* const kBadSpeedLimit;

// What the Options window says of a tool from what it said of itself (or that it could
// not be started), in one or two sentences.
std::string ToolFactsText(const std::string& executable, const TToolFacts& facts, double nowOle);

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
  // The fourth item, below Custom: the copy of yt-dlp that Morva keeps beside the store
  // (dialogs/ToolUpdater.h). Enabled while that copy exists.
  QRadioButton* rbKept = nullptr;
  // Getting that copy: the button, its progress and Cancel while it runs, what happened
  // (lblUpdate, in the progress bar's place when none runs), and the daily check.
  QPushButton* btnGetLatest = nullptr;
  QProgressBar* pbUpdate = nullptr;
  QPushButton* btnStopUpdate = nullptr;
  QLabel* lblUpdate = nullptr;
  QCheckBox* cbDailyCheck = nullptr;
  // What the chosen program said of itself: its version, whether it is old, ffmpeg.
  QLabel* lblTool = nullptr;
  // The Downloads section. cbCookies: "None", "From a cookies file", then one item per
  // browser of kCookieBrowsers ("From Firefox"); eCookiesFile is used with the second.
  QGroupBox* gbDownloads = nullptr;
  QLabel* lblCookies = nullptr;
  QComboBox* cbCookies = nullptr;
  QLineEdit* eCookiesFile = nullptr;
  QLabel* lblSpeedLimit = nullptr;
  QLineEdit* eSpeedLimit = nullptr;
  QCheckBox* cbEmbedSubs = nullptr;
  QCheckBox* cbEmbedThumbnail = nullptr;
  QCheckBox* cbEmbedMetadata = nullptr;
  QCheckBox* cbEmbedChapters = nullptr;
  QCheckBox* cbSponsorBlock = nullptr;
  QLabel* lblExtraArgs = nullptr;
  QLineEdit* eExtraArgs = nullptr;
  // How many downloads run at once (1 to 8); the others wait in the queue.
  QLabel* lblAtOnce = nullptr;
  QSpinBox* seAtOnce = nullptr;
  // Which of the chosen choices the program cannot take; empty when it takes them all.
  QLabel* lblNotTaken = nullptr;
  QPushButton* btnApply = nullptr;
  QPushButton* btnDefaults = nullptr;
  QPushButton* btnCancel = nullptr;

  // The store's folder (with its delimiter): makes the kept copy and its download
  // available. Before the window is shown.
  void SetStoreFolder(const std::string& storeFolder);
  TToolUpdater* Updater() const { return Update; }
  static constexpr int kKeptItem = 3;

  // The program the controls name now (what Apply would store).
  std::string ChosenExecutable() const;
  // True once the program last chosen has answered (or failed to start).
  bool ToolAnswered() const { return HaveFacts; }
  const TToolFacts& ToolFacts() const { return Facts; }

  // The selected item of rgExe, -1 when none.
  int ExeItemIndex() const;
  // Selects an item as a click would, including the custom box's visibility.
  void SetExeItemIndex(int index);
  ~TOptionsForm() override;
  // Copies the settings into the controls.
  void SettingsToControls();
  // Places the window before it first appears.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LayOut();
  void MakeDownloadsSection();
  // Asks the chosen program about itself, off the GUI thread; the answer fills lblTool.
  void AskTool();
  void ToolAnswer(const TToolFacts& facts);
  // The Downloads choices the controls show.
  TDownloadChoices ShownChoices() const;
  void ShowNotTaken();
  void FormShow();
  void rgExeSelectionChanged();
  void btnApplyClick();
  void btnDefaultsClick();
  void btnCancelClick();

  TOptions& Settings;
  QWidget* MainForm;
  QButtonGroup* ExeGroup = nullptr;
  // The stored bytes behind the two text settings, kept by an unchanged Apply.
  Dialogs::TShownBytes OutputFormatBytes, CustomExeBytes;
  // The question to the program runs on a thread of its own, joined (after a stop) before
  // the window goes, so its answer never reaches a window that is gone.
  struct TAsker;
  std::unique_ptr<TAsker> Asker;
  std::string AskedFor;
  TToolFacts Facts;
  bool HaveFacts = false;
  Dialogs::TShownBytes CookiesFileBytes, ExtraArgsBytes;
  TToolUpdater* Update = nullptr;
  std::string KeptPath;
  void ShowKept();
  void UpdateFinished(bool installed, const QString& message);
};
