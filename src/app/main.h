#pragma once
// TMainForm, the program's one main window. It is thin: it reads what its controls hold,
// calls the working state (TMainCore, which it owns for its whole life) and shows what
// comes back; it implements IMainView for the core. GUI thread only.
//
// The controls, menus and actions are public members under their own names so that
// window tests drive the real widgets. Message boxes go through an IMessageBoxes and the
// folder list window's picker through an IFolderPicker; both may be given (tests) or are
// the Qt ones, owned by the window. OpenDocument and ShowFormats are virtual so tests can
// record them instead of starting another program or a modal window.

#include <QList>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MainView.h"
#include "dialogs/DialogSupport.h"
#include "engine/DLInfo.h"

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeView;
class IFolderPicker;
class IMessageBoxes;
class TDesktopNotifier;
class THistoryModel;
class TMainCore;

// What closing asks while a download runs.
inline constexpr const char* kCloseWhileRunning =
    "A download is running. Close Morva? Queued downloads start again at the next start.";

// The program's file version without its last component ("0.7.2.0" gives "0.7.2").
std::string GetFileVersion();
// The cut itself: the text before the last full stop, or the whole text without one.
std::string VersionWithoutLastPart(const std::string& version);
// Where the main window's outer frame goes on a screen with the given bounds and work
// area: 128 pixels from the screen's top-left corner, no larger than the work area and
// moved back into it where it would run off.
QRect PlacedFrame(const QRect& screen, const QRect& workArea, QSize frame);

class QTimer;
class TToolUpdater;

class TMainForm : public QWidget, public IMainView {
  Q_OBJECT

 public:
  // boxes / picker: null for the Qt ones. Given ones must outlive the window.
  // showFirst: the window is shown before its controls are made, so that the window
  // manager frames and maps it meanwhile. The first show's own work waits for
  // CompleteShow(), which must follow before the message loop runs: then the first
  // paint finds the window complete.
  explicit TMainForm(IMessageBoxes* boxes = nullptr, IFolderPicker* picker = nullptr,
                     bool showFirst = false);
  ~TMainForm() override;
  // What a first show does (the store for the first paint), for a window shown first,
  // once its core is set up.
  void CompleteShow();

  TMainCore& Core() { return *MainCore; }
  // True once the first show has read the store and filled the controls; until then
  // nothing that saves the store may run, or it would write an empty history over it.
  bool Started() const { return IsStarted; }

  // ---- Controls, in the order of the design ----
  QLineEdit* eAddress = nullptr;
  QComboBox* cbFormat = nullptr;
  QComboBox* cbFolder = nullptr;
  QPushButton* btnOptions = nullptr;
  QPushButton* btnDownload = nullptr;
  QLabel* lblOutput = nullptr;
  QProgressBar* pbDownload = nullptr;
  QPushButton* btnCancel = nullptr;
  QTreeView* lvHistory = nullptr;
  QLabel* lblDebug = nullptr;
  QLabel* lblShown = nullptr;  // "50 of 1,234" while the cap hides records
  QLabel* Label1 = nullptr;
  QLineEdit* eFilter = nullptr;
  QPushButton* btnClear = nullptr;
  THistoryModel* HistoryModel = nullptr;

  // ---- Menus and the actions of alMain ----
  QMenu* pmOptions = nullptr;
  QMenu* pmHistory = nullptr;
  QMenu* pmHistMove = nullptr;  // the "Move to folder" submenu, empty while closed
  QAction* aFolderList = nullptr;
  QAction* aDownloadFormats = nullptr;
  QAction* aDownloadSubs = nullptr;
  QAction* aDownloadPlaylist = nullptr;
  QAction* aOptions = nullptr;
  QAction* aCancelAll = nullptr;
  QAction* aOpen = nullptr;
  QAction* aOpenFolder = nullptr;
  QAction* aStop = nullptr;
  QAction* aMoveUp = nullptr;    // Ctrl+Up in the list
  QAction* aMoveDown = nullptr;  // Ctrl+Down in the list
  QAction* aRequeue = nullptr;
  QAction* aCopyID = nullptr;
  QAction* aCopyAddress = nullptr;
  QAction* aCopyFilename = nullptr;
  QAction* aCopyPath = nullptr;
  QAction* aDeleteList = nullptr;
  QAction* aDeleteDisk = nullptr;
  QAction* aRemoveMissing = nullptr;
  QList<QAction*> alMain;  // every action above; each has a "category" property

  // ---- IMainView ----
  std::string AddressText() override;
  const std::vector<std::string>* HeldAddresses() override;
  std::string FormatText() override;
  int FolderIndex() override;
  std::string FilterText() override;
  int SelectedRow() override;
  void BeginHistoryReset() override;
  void EndHistoryReset() override;
  void SelectRow(int row) override;
  void HistoryCellChanged(int row, int column) override;
  void SetOutputText(const std::string& text) override;
  void SetOutputHint(const std::string& text) override;
  void SetProgressPosition(int position) override;
  bool ProgressVisible() override;
  void SetProgressVisible(bool visible) override;
  void SetFormatItems(const std::vector<std::string>& items) override;
  void SetFolderItems(const std::vector<std::string>& items) override;
  void SetFolderTips(const std::vector<std::string>& locations) override;
  void ShowFormats(const std::vector<std::string>& formatLines) override;
  void ShowPlaylist(const std::string& listed, const std::string& json) override;
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& text) override;
  void CopyToClipboard(const std::string& text) override;
  void OpenDocument(const std::string& path) override;
  void ShowInFolder(const std::string& path) override;
  void PostToGui(std::function<void()> task) override;
  bool WindowActive() override;
  void NotifyDesktop(const std::string& summary, const std::string& body) override;
  void ShowLauncherProgress(bool running, double fraction, int queued) override;

 signals:
  // Once, when the window has first been painted (or, never painted, a moment after its
  // first show): what the first sight of the window does not need starts then.
  void Appeared();

 public:
  // Command-line arguments (without the program's name), of this start or handed over by
  // another start on this store: each address is queued as a download with the format
  // and folder the window shows, and the window comes to the front. Before the store is
  // read they wait for it, so the queue it left runs first.
  void ArgumentsReceived(const QStringList& arguments);

  // ---- Handlers (public so tests can reach the ones without a gesture) ----
  void btnOptionsClick();
  void btnDownloadClick();
  void btnCancelClick();
  // The work at every worker's end (the worker posts it as its last act):
  // Cancel follows the worker, a failed start is reported once, the queue goes on.
  void WorkerEnded();
  // The daily check for a new yt-dlp (Options' "Check for a new yt-dlp once a day"): a
  // single timer set for when the next one is due, none while the choice is off.
  void ScheduleToolCheck();
  void ToolCheckTick();
  TToolUpdater* DailyUpdater = nullptr;
  QTimer* ToolCheckTimer = nullptr;
  void lvHistoryResize();
  void lvHistoryDblClick();
  void eFilterChange();
  void btnClearClick();
  void FillMoveMenu();
  void pmHistoryClose();
  // Stop, Move up and Move down are enabled for the selected row only where they act.
  void UpdateQueueActions();
  // Move up / Move down: the selected queued row, up to start later or down to start sooner.
  void MoveSelected(bool up);
  void pmHistoryPopupMoveFolder(QAction* entry);
  void aFolderListExecute();
  void aOptionsExecute();
  void aRequeueExecute();
  // The code picked in the formats window goes into the format box.
  void PutFormatCode(const std::string& code);
  // Opens the history menu for the selected row, at that row (the Menu key, Shift+F10).
  void PopupHistoryMenuAtSelection();

  // Places the window on its screen before it first appears.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Links or text dropped anywhere on the window: the first starts, the rest are queued.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  // The file manager's answer to ShowInFolder; without one the folder is opened instead.
  Q_SLOT void FolderShown();
  Q_SLOT void FolderNotShown();
  std::string PendingFolder;
  void CreateActions();
  void FormShow();
  void StartCore();
  // After the first paint: the desktop's notifier, Appeared, the store when it was not
  // read for that paint, and the rest of a store whose head was.
  void AfterFirstPaint();
  // The desktop's notifier, made on first use.
  TDesktopNotifier& Desktop();
  // Starts a job of `kind` (once the store is read); Cancel follows its worker.
  void StartJob(TJobKind kind);
  // Cancel shows exactly while a worker exists. Called wherever a worker may have been
  // created; its end is posted by the worker itself (WorkerEnded).
  void FollowWorker();
  // The store is read, wholly, and the window is not closing: commands may change state.
  bool Ready() const;
  // The whole history is there after a start that showed its newest rows first.
  void HistoryComplete();
  void FormDestroy();
  void ClampHistoryColumns(int column);
  void PlaceOnScreen();
  // True when a row is selected for a history command; otherwise it says why not.
  bool RowChosen();
  // Selects the first entry of `menu` that can be chosen (a menu opened by a key).
  void SelectFirstEntry(QMenu* menu);
  // The history list's keys; true when the event was one of them.
  bool HistoryKey(QEvent* event);
  // Enter in the address box presses Download; true when the event was Enter.
  bool AddressEnter(QEvent* event);

  std::unique_ptr<IMessageBoxes> OwnBoxes;
  std::unique_ptr<IFolderPicker> OwnPicker;
  IMessageBoxes* Boxes = nullptr;
  IFolderPicker* Picker = nullptr;
  std::unique_ptr<TMainCore> MainCore;
  TDesktopNotifier* Notifier = nullptr;
  // Addresses handed in before the store was read.
  std::vector<std::string> PendingAddresses;
  // Queues `addresses`, and those that waited, as downloads once the store is read.
  void QueueHandedIn(std::vector<std::string> addresses = {});
  bool Shown = false;
  bool Building = false;  // shown first; the controls are being made
  bool ShowPending = false;  // shown first; CompleteShow not yet called
  bool IsStarted = false;
  bool AfterPaintQueued = false;
  bool AfterPaintDone = false;
  bool Destroyed = false;
  bool AskingToClose = false;  // the question before closing is up
  std::optional<TJobKind> PendingJob;  // a job pressed for while the history loads
  bool Placed = false;
  bool WorkerShown = false;  // a worker existed at the last FollowWorker
  bool OptionsByKey = false;  // ▼ was last pressed with a key
  int TitleMin = 128;
  int StatusMax = 128;
  Dialogs::TKeyTracker HistoryKeys;
  Dialogs::TKeyTracker AddressKeys;
  // The record's bytes behind what Re-queue put into the entry row.
  Dialogs::TShownBytes AddressBytes, FormatBytes;
};
