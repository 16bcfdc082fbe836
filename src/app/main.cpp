#include "app/main.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <QDBusConnection>
#include <QDBusMessage>

#include "app/SessionBus.h"
#include <fcntl.h>
#include <signal.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/Accessibility.h"
#include "dialogs/ToolUpdater.h"
#include "app/AddressBox.h"
#include "app/CaretRest.h"
#include "app/DesktopNotifier.h"
#include "app/HistoryModel.h"
#include "app/HistoryView.h"
#include "app/MessageBoxes.h"
#include "app/ProgressBarStyle.h"
#include "app/StatusLabel.h"
#include "core/AddressList.h"
#include "core/MainCore.h"
#include "dialogs/DialogSupport.h"
#include "dialogs/ListSelect.h"
#include "dialogs/PlaylistListing.h"
#include "dialogs/PlaylistSelect.h"
#include "dialogs/formats.h"
#include "dialogs/options.h"
#include "platform/Platform.h"
#include "util/DateTime.h"
#include "util/TextUtil.h"
#include "version.h"

namespace {

// Column widths and limits of the history list, in design pixels.
constexpr int kAddedWidth = 128;
constexpr int kTitleWidth = 396;
constexpr int kTitleMin = 128;
constexpr int kStatusWidth = 100;
constexpr int kStatusMax = 128;
constexpr int kFolderWidth = 132;
// The window's distance from its screen's top-left corner when first shown.
constexpr int kPlacementOffset = 128;
// How long a shown window waits for its first paint before it reads the store anyway.
constexpr int kStartFallbackMs = 200;

// Stored text is bytes; only what a widget shows is decoded (see Dialogs::ToQ).
QString FromBytes(const std::string& text) {
  return Dialogs::ToQ(text);
}
// What a control shows of a value, cut to a length its text layout can take.
QString ShownBytes(const std::string& text, std::size_t max = Text::kShownBytes) {
  return Dialogs::ShownQ(Text::ShownText(text, max));
}
// Message boxes name paths and the system's words in full.
constexpr std::size_t kShownMessageBytes = 4 * Text::kShownBytes;
std::string ToBytes(const QString& text) {
  return Dialogs::FromQ(text);
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption, int width,
                       int height) {
  // No button is the window's default: Enter presses a focused button, and the address
  // box presses Download on its own (TMainForm::eventFilter).
  QPushButton* button = Dialogs::PlainButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(Dialogs::ButtonSize(button, {width, height}));
  return button;
}

// A one-line control's height: the design's, or what its font needs. Windows' styles
// ask more for the smallest edit than for its usual size.
int LineHeight(QWidget* w, int design) {
  return std::max({design, w->sizeHint().height(), w->minimumSizeHint().height()});
}

// The width a list column needs to show `text` whole, cell margins included.
int CellWidth(const QTreeView* view, const QString& text) {
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  return QFontMetrics(view->font()).horizontalAdvance(text) + 2 * margin + 2;
}

// The widest "Added" text of any month: the month names come from the locale.
int AddedWidth(const QTreeView* view) {
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    widest = std::max(widest, CellWidth(view, FromBytes(FormatAdded(EncodeOleDate(
                                                  {2024, month, 28, 23, 58, 0, 0})))));
  return widest;
}

// Starts the desktop's opener for `path` in `folder`, handing it the stored bytes as
// they are. False when there is no opener to start. `ended` gets, later and on the GUI
// thread, why the opener could not open the file, or nothing when it could.
bool StartOpener(QObject* context, const std::string& path, const std::string& folder,
                 std::function<void(const std::string& why)> ended) {
#ifdef _WIN32
  (void)context;
  const std::wstring file = FromBytes(path).toStdWString();
  const std::wstring dir = FromBytes(folder).toStdWString();
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", file.c_str(), nullptr, dir.empty() ? nullptr : dir.c_str(), SW_SHOWNORMAL));
  // 32 and below are the shell's errors; most are the system's codes.
  if (result <= 32) ended(Platform::SystemErrorText(int(result), path));
  return true;
#else
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  // Everything the children need is ready before the fork: after it only calls that are
  // safe in the child of a threaded program run.
  QByteArray program = opener.toLocal8Bit();
  std::string argument = path;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const char* dir = folder.empty() ? nullptr : folder.c_str();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  // What the opener says goes to a file of no name: a program it starts may keep writing
  // there long after, and a pipe nobody reads would stop it.
  int said = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (said < 0) said = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t child = fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    if (said >= 0) ::close(said);
    return false;
  }
  if (child == 0) {
    // In a session of its own, the child waits for the opener, which may outlive Morva,
    // and tells Morva how it ended: its exit status, then the start of what it said.
    setsid();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    ::close(report[0]);
    const pid_t run = fork();
    if (run == 0) {
      if (said >= 0) dup2(said, 2);
      if (dir && chdir(dir) != 0) _exit(126);
      execv(argv[0], argv);
      _exit(127);
    }
    int status = 0;
    while (run > 0 && waitpid(run, &status, 0) < 0 && errno == EINTR) {
    }
    char message[1025];
    message[0] = char(run < 0 ? 127 : WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    ssize_t length = 0;
    if (said >= 0 && lseek(said, 0, SEEK_SET) == 0) length = read(said, message + 1, 1024);
    if (write(report[1], message, std::size_t(1 + (length > 0 ? length : 0)))) {
    }
    _exit(0);
  }
  ::close(report[1]);
  if (said >= 0) ::close(said);
  auto* notifier = new QSocketNotifier(report[0], QSocketNotifier::Read, context);
  auto heard = std::make_shared<std::string>();
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [notifier, heard, child, fd = report[0], path, ended = std::move(ended)] {
                     char buffer[1025];
                     const ssize_t got = ::read(fd, buffer, sizeof buffer);
                     if (got > 0) {
                       heard->append(buffer, std::size_t(got));
                       return;
                     }
                     if (got < 0 && errno == EINTR) return;
                     notifier->setEnabled(false);
                     notifier->deleteLater();
                     ::close(fd);
                     int status = 0;
                     while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                     }
                     const int code = heard->empty() ? 127 : static_cast<unsigned char>((*heard)[0]);
                     if (code == 0) return ended(std::string());
                     std::string why = Text::Trim(heard->size() > 1 ? heard->substr(1) : std::string());
                     // The opener names itself and the file; the first line is its reason.
                     why = why.substr(0, why.find('\n'));
                     if (why.empty())
                       why = code == 127 ? "the desktop's opener (xdg-open) could not be run"
                             : code == 3 ? "no program to open it was found"
                                         : "the desktop's opener (xdg-open) ended with status " +
                                               std::to_string(code);
                     ended(why);
                   });
  return true;
#endif
}

// The folder part of a full file name, with its delimiter.
std::string FolderOf(const std::string& path) {
  std::size_t cut = path.find_last_of(Platform::PathDelim == '/' ? "/" : "\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A drop-down list as wide as its longest item (never narrower than its box), so that
// long format codes are shown whole instead of elided. Qt widens the list of a box
// without free text entry on its own, but not that of an editable one.
void FitPopupToItems(QComboBox* box) {
  QAbstractItemView* view = box->view();
  const int scrollBar = box->count() > box->maxVisibleItems()
                            ? view->style()->pixelMetric(QStyle::PM_ScrollBarExtent)
                            : 0;
  view->setMinimumWidth(view->sizeHintForColumn(0) + 2 * view->frameWidth() + scrollBar);
}

// A row of the layout with its own right margin (the design's controls do not share one
// right edge) and no spacing of its own.
QHBoxLayout* NewRow(QVBoxLayout* parent, int rightMargin) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, rightMargin, 0);
  row->setSpacing(0);
  parent->addLayout(row);
  return row;
}

}  // namespace

std::string VersionWithoutLastPart(const std::string& version) {
  const std::size_t stop = version.rfind('.');
  return stop == std::string::npos ? version : version.substr(0, stop);
}

std::string GetFileVersion() {
  return VersionWithoutLastPart(MORVA_FILE_VERSION);
}

// ---- FormCreate ----

TMainForm::TMainForm(IMessageBoxes* boxes, IFolderPicker* picker, bool showFirst)
    : QWidget(nullptr) {
  setObjectName(QStringLiteral("MainForm"));
  if (!boxes) {
    OwnBoxes = std::make_unique<TQtMessageBoxes>();
    boxes = OwnBoxes.get();
  }
  if (!picker) {
    OwnPicker = std::make_unique<TQtFolderPicker>();
    picker = OwnPicker.get();
  }
  Boxes = boxes;
  Picker = picker;
  MainCore =
      std::make_unique<TMainCore>(*this, Platform::ComputeStoreFolder(), Platform::ProfileFolder());
  // Saves never hold the window, and a large history shows its newest rows at once.
  MainCore->SaveInBackground();
  MainCore->OnHistoryComplete = [this] { HistoryComplete(); };
  // No timer looks for a worker's end: the worker posts it, and nothing runs after close.
  MainCore->Jobs().OnWorkerEnded = [this] { WorkerEnded(); };
  // An idle window wakes for nothing, not even for the caret of the focused text field.
  new TCaretRest(this);

  setWindowTitle(QStringLiteral("Morva"));
  setAcceptDrops(true);
  Accessibility::Install();
  // The design size, grown with a larger font.
  const QSize designSize(Dialogs::Scaled(this, 772), Dialogs::Scaled(this, 474));
  if (showFirst) {
    Building = true;
    resize(designSize);
    show();
  }
  CreateControls();
  CreateActions();
  const QSize size = designSize.expandedTo(minimumSizeHint());
  if (!Building) {
    resize(size);
  } else {
    // Made while the window was visible: everything a show does to its children, done
    // now, before any paint can find them missing or unplaced.
    Building = false;
    if (size != this->size()) {
      resize(size);
      PlaceOnScreen();
    }
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isWindow() || !child->isHidden() ||
          child->testAttribute(Qt::WA_WState_ExplicitShowHide))
        continue;
      child->show();
      child->setAttribute(Qt::WA_WState_ExplicitShowHide, false);  // shown with the window
    }
    layout()->activate();
  }

}

TMainForm::~TMainForm() {
  FormDestroy();
  // The view and its model read the core: let them go before it. The filter must not
  // see the events of a view that is half destroyed.
  QTreeView* view = lvHistory;
  lvHistory = nullptr;
  view->viewport()->removeEventFilter(this);
  view->removeEventFilter(this);
  delete view;
  delete HistoryModel;
  HistoryModel = nullptr;
  MainCore.reset();
}

void TMainForm::CreateControls() {
  // The design's rows, top to bottom; each control keeps the distances of its anchors.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 6, 4, 3);
  root->setSpacing(0);

  QHBoxLayout* entryRow = NewRow(root, 1);
  eAddress = new QLineEdit(this);
  eAddress->setObjectName(QStringLiteral("eAddress"));
  eAddress->setAccessibleName(QStringLiteral("Video address"));
  eAddress->setFixedHeight(LineHeight(eAddress, 23));
  AddressBox::LimitInput(eAddress, [this](const std::string& message) { ShowMessage(message); });
  // A drop on the box is a drop on the window: its links are queued, not typed in.
  eAddress->setAcceptDrops(false);
  eAddress->setPlaceholderText(QStringLiteral("Paste a video address"));
  eAddress->installEventFilter(this);
  cbFormat = new QComboBox(this);
  cbFormat->setObjectName(QStringLiteral("cbFormat"));
  cbFormat->setEditable(true);
  // Typed codes are used as they are, never added to the presets, and never completed
  // to a longer listed code: "1" stays "1", not "18".
  cbFormat->setInsertPolicy(QComboBox::NoInsert);
  cbFormat->setCompleter(nullptr);
  cbFormat->lineEdit()->installEventFilter(this);
  cbFormat->setToolTip(QStringLiteral("Download format"));
  cbFormat->setAccessibleName(QStringLiteral("Download format"));
  cbFormat->setFixedSize(Dialogs::Scaled(this, 100), LineHeight(cbFormat, 23));
  cbFolder = new QComboBox(this);
  cbFolder->setObjectName(QStringLiteral("cbFolder"));
  cbFolder->setToolTip(QStringLiteral("Download to folder"));
  cbFolder->setAccessibleName(QStringLiteral("Download to folder"));
  cbFolder->setFixedSize(Dialogs::Scaled(this, 128), LineHeight(cbFolder, 23));
  // On Linux Qt names a combo box by its value and takes its name from a label instead:
  // a hidden one, as the design shows these two boxes without a caption.
  for (QComboBox* box : {cbFormat, cbFolder}) {
    auto* caption = new QLabel(box->accessibleName(), this);
    caption->setObjectName(box == cbFormat ? QStringLiteral("lblFormat") : QStringLiteral("lblFolder"));
    caption->setBuddy(box);
    caption->hide();
  }
  btnOptions = NewButton(this, "btnOptions", QStringLiteral("\u25BC"), 32, 25);
  btnOptions->setToolTip(QStringLiteral("More options"));
  btnOptions->setAccessibleName(QStringLiteral("More options"));
  btnOptions->installEventFilter(this);
  btnDownload = NewButton(this, "btnDownload", QStringLiteral("Download"), 75, 25);
  entryRow->addWidget(eAddress, 1);
  entryRow->addSpacing(8);
  entryRow->addWidget(cbFormat);
  entryRow->addSpacing(4);
  entryRow->addWidget(cbFolder);
  entryRow->addSpacing(2);
  entryRow->addWidget(btnOptions);
  entryRow->addSpacing(2);
  entryRow->addWidget(btnDownload);

  root->addSpacing(9);
  QHBoxLayout* outputRow = NewRow(root, 5);
  lblOutput = new TStatusLabel(this);
  lblOutput->setObjectName(QStringLiteral("lblOutput"));
  // A file name is text, never markup; a long one must not widen the window.
  lblOutput->setTextFormat(Qt::PlainText);
  lblOutput->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblOutput->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  lblOutput->setAccessibleName(QStringLiteral("Download status"));
  // Two lines: the file and the tool's last line.
  lblOutput->setFixedHeight(std::max(38, 2 * QFontMetrics(lblOutput->font()).lineSpacing() + 4));
  outputRow->addWidget(lblOutput, 1);

  QHBoxLayout* progressRow = NewRow(root, 0);
  pbDownload = new QProgressBar(this);
  pbDownload->setObjectName(QStringLiteral("pbDownload"));
  pbDownload->setRange(0, 1024);
  pbDownload->setValue(0);
  pbDownload->setTextVisible(false);
  pbDownload->setAccessibleName(QStringLiteral("Download progress"));
  // Repainted on every progress line: its unchanging groove is drawn once.
  TProgressBarStyle::Apply(pbDownload);
  pbDownload->setFixedHeight(Dialogs::Scaled(this, 20));
  btnCancel = NewButton(this, "btnCancel", QStringLiteral("Cancel"), 75, 25);
  // Both keep their place when hidden, so showing one never moves the other.
  for (QWidget* w : {static_cast<QWidget*>(pbDownload), static_cast<QWidget*>(btnCancel)}) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }
  progressRow->addWidget(pbDownload, 1);
  progressRow->addSpacing(2);
  progressRow->addWidget(btnCancel);
  pbDownload->hide();
  btnCancel->hide();

  root->addSpacing(1);
  QHBoxLayout* listRow = NewRow(root, 2);
  lvHistory = new THistoryView(this);
  lvHistory->setObjectName(QStringLiteral("lvHistory"));
  lvHistory->setAccessibleName(QStringLiteral("Download history"));
  HistoryModel = new THistoryModel(*MainCore, this);
  lvHistory->setModel(HistoryModel);
  // The row that has the focus is the selected one, which the history's commands act on:
  // the list gives the focus to its first row on its own, unselected, when tabbed into.
  connect(lvHistory->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            QItemSelectionModel* selection = lvHistory->selectionModel();
            if (current.isValid() && !selection->isRowSelected(current.row()))
              selection->select(current, QItemSelectionModel::ClearAndSelect |
                                             QItemSelectionModel::Rows);
          });
  // The core keeps the record the user selected, so that it stays selected wherever
  // the rebuilds after a job's start or a move take it.
  connect(lvHistory->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    Core().SelectionChanged();
    UpdateQueueActions();
    // The label and the bar follow the selected row's job while it runs.
    if (!Destroyed) Core().Jobs().SelectionChanged();
  });
  lvHistory->setItemDelegate(new THistoryDelegate(lvHistory));
  lvHistory->setRootIsDecorated(false);
  lvHistory->setItemsExpandable(false);
  lvHistory->setUniformRowHeights(true);
  lvHistory->setAllColumnsShowFocus(true);
  lvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvHistory->setSelectionMode(QAbstractItemView::SingleSelection);
  lvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvHistory->setSortingEnabled(false);
  lvHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvHistory->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lvHistory->setContextMenuPolicy(Qt::NoContextMenu);
  // The selection stays as visible as with the focus.
  QPalette palette = lvHistory->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  lvHistory->setPalette(palette);
  QHeaderView* header = lvHistory->header();
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setSortIndicatorShown(false);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setMinimumSectionSize(0);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The design widths are the smallest: a larger font widens the columns so that no
  // month name or state is cut.
  int statusWidth = CellWidth(lvHistory, QStringLiteral("Status"));
  for (const char* state : {"None", "Downloading", "Downloaded", "Stopped", "Failed"})
    statusWidth = std::max(statusWidth, CellWidth(lvHistory, QString::fromLatin1(state)));
  TitleMin = Dialogs::Scaled(this, kTitleMin);
  StatusMax = std::max(kStatusMax, statusWidth);
  header->resizeSection(hcAdded, std::max(kAddedWidth, AddedWidth(lvHistory)));
  header->resizeSection(hcTitle, Dialogs::Scaled(this, kTitleWidth));
  header->resizeSection(hcStatus, std::max(kStatusWidth, statusWidth));
  header->resizeSection(hcFolder, Dialogs::Scaled(this, kFolderWidth));
  connect(header, &QHeaderView::sectionResized, this,
          [this](int column, int, int) { ClampHistoryColumns(column); });
  lvHistory->viewport()->installEventFilter(this);
  lvHistory->installEventFilter(this);
  listRow->addWidget(lvHistory, 1);
  root->setStretchFactor(listRow, 1);

  root->addSpacing(1);
  QHBoxLayout* filterRow = NewRow(root, 0);
  lblDebug = new QLabel(this);
  lblDebug->setObjectName(QStringLiteral("lblDebug"));
  lblDebug->setTextFormat(Qt::PlainText);
  const QFontMetrics labels(font());
  lblDebug->setFixedSize(std::max(192, labels.horizontalAdvance(QStringLiteral("Version 00.00.00"))),
                         std::max(15, labels.height()));
  lblShown = new QLabel(this);
  lblShown->setObjectName(QStringLiteral("lblShown"));
  lblShown->setTextFormat(Qt::PlainText);
  lblShown->setToolTip(
      QStringLiteral("Entries shown of all entries: Options caps the list; a filter searches all"));
  Label1 = new QLabel(QStringLiteral("Filter:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFixedSize(std::max(34, Label1->sizeHint().width()), std::max(15, labels.height()));
  eFilter = new QLineEdit(this);
  eFilter->setObjectName(QStringLiteral("eFilter"));
  eFilter->setPlaceholderText(QStringLiteral("Filter"));
  // A screen reader names the box by its label.
  Label1->setBuddy(eFilter);
  eFilter->setFixedSize(Dialogs::Scaled(this, 256), LineHeight(eFilter, 23));
  btnClear = NewButton(this, "btnClear", QStringLiteral("\u2716"), 32, 23);
  btnClear->setToolTip(QStringLiteral("Clear filter"));
  btnClear->setAccessibleName(QStringLiteral("Clear filter"));
  QFont clearFont = btnClear->font();
  clearFont.setBold(true);
  clearFont.setPixelSize(Dialogs::Scaled(this, 9));
  btnClear->setFont(clearFont);
  btnClear->setFixedSize(Dialogs::Scaled(this, 32), LineHeight(eFilter, 23));
  // lblDebug keeps to the bottom left, the filter row to the bottom right.
  filterRow->addWidget(lblDebug, 0, Qt::AlignBottom);
  filterRow->addStretch(1);
  filterRow->addWidget(lblShown, 0, Qt::AlignVCenter);
  filterRow->addSpacing(12);
  filterRow->addWidget(Label1, 0, Qt::AlignVCenter);
  filterRow->addSpacing(6);
  filterRow->addWidget(eFilter);
  filterRow->addWidget(btnClear);

  connect(btnOptions, &QPushButton::clicked, this, &TMainForm::btnOptionsClick);
  connect(btnDownload, &QPushButton::clicked, this, &TMainForm::btnDownloadClick);
  connect(btnCancel, &QPushButton::clicked, this, &TMainForm::btnCancelClick);
  connect(eFilter, &QLineEdit::textChanged, this, &TMainForm::eFilterChange);
  connect(btnClear, &QPushButton::clicked, this, &TMainForm::btnClearClick);

  for (QWidget* w : {static_cast<QWidget*>(lblOutput), static_cast<QWidget*>(pbDownload),
                     static_cast<QWidget*>(lblDebug), static_cast<QWidget*>(lblShown),
                     static_cast<QWidget*>(Label1)})
    w->setFocusPolicy(Qt::NoFocus);
  QWidget* order[] = {eAddress, btnDownload, btnCancel, cbFormat, lvHistory,
                      cbFolder, btnOptions,  eFilter,   btnClear};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TMainForm::CreateActions() {
  struct TActionDef {
    QAction** Target;
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Category;
  };
  const TActionDef defs[] = {
      {&aFolderList, "aFolderList", "Folder list", "Alter the list of destination folders",
       "Options"},
      {&aDownloadFormats, "aDownloadFormats", "Download formats",
       "Download list of available formats", "Options"},
      {&aDownloadSubs, "aDownloadSubs", "Download subtitles",
       "Skip media and download all subtitles", "Options"},
      {&aDownloadPlaylist, "aDownloadPlaylist", "Download playlist\u2026",
       "List the entries of a playlist and choose which to download", "Options"},
      {&aOptions, "aOptions", "Options", "Show the program configuration options", "Options"},
      {&aCancelAll, "aCancelAll", "Cancel all", "Stop the running download and every queued one",
       "Options"},
      {&aOpen, "aOpen", "Open", "Open the file with its default program", "List"},
      {&aOpenFolder, "aOpenFolder", "Open folder", "Show the file in its folder", "List"},
      {&aStop, "aStop", "Stop", "Stop this download, running or queued", "List"},
      {&aMoveUp, "aMoveUp", "Move up", "Move this queued download up: it starts later",
       "List"},
      {&aMoveDown, "aMoveDown", "Move down", "Move this queued download down: it starts sooner",
       "List"},
      {&aRequeue, "aRequeue", "Re-queue", "Reload media details to form", "List"},
      {&aCopyID, "aCopyID", "Copy ID", "Copy the unique ID", "List"},
      {&aCopyAddress, "aCopyAddress", "Copy address", "Copy address to clipboard", "List"},
      {&aCopyFilename, "aCopyFilename", "Copy filename", "Copy the filename to clipboard", "List"},
      {&aCopyPath, "aCopyPath", "Copy path", "Copy the directory and filename to clipboard",
       "List"},
      {&aDeleteList, "aDeleteList", "Delete from list", "Deletes an item from the download history",
       "List"},
      {&aDeleteDisk, "aDeleteDisk", "Delete from disk",
       "Delete this item from the download history and disk", "List"},
      {&aRemoveMissing, "aRemoveMissing", "Remove missing",
       "Removes the files that can't be found from history", "List"},
  };
  for (const TActionDef& def : defs) {
    auto* action = new QAction(QString::fromUtf8(def.Caption), this);
    action->setObjectName(QString::fromLatin1(def.Name));
    action->setToolTip(QString::fromUtf8(def.Hint));
    action->setStatusTip(QString::fromUtf8(def.Hint));
    action->setProperty("category", QString::fromLatin1(def.Category));
    *def.Target = action;
    alMain.append(action);
  }

  connect(aFolderList, &QAction::triggered, this, &TMainForm::aFolderListExecute);
  connect(aDownloadFormats, &QAction::triggered, this, [this] { StartJob(TJobKind::Formats); });
  connect(aDownloadSubs, &QAction::triggered, this, [this] { StartJob(TJobKind::Subtitles); });
  connect(aDownloadPlaylist, &QAction::triggered, this, [this] { StartJob(TJobKind::Listing); });
  connect(aOptions, &QAction::triggered, this, &TMainForm::aOptionsExecute);
  connect(aCancelAll, &QAction::triggered, this, [this] {
    if (Ready()) Core().CancelAll();
  });
  connect(aOpen, &QAction::triggered, this, &TMainForm::lvHistoryDblClick);
  connect(aOpenFolder, &QAction::triggered, this, [this] { Core().OpenSelectedFolder(); });
  connect(aRequeue, &QAction::triggered, this, &TMainForm::aRequeueExecute);
  connect(aStop, &QAction::triggered, this, [this] {
    if (Ready()) Core().StopSelected();
    UpdateQueueActions();
  });
  connect(aMoveUp, &QAction::triggered, this, [this] { MoveSelected(true); });
  connect(aMoveDown, &QAction::triggered, this, [this] { MoveSelected(false); });
  // The keys move the selected row while the list has the focus; typed into another
  // control they stay that control's.
  aMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  aMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  for (QAction* move : {aMoveUp, aMoveDown}) {
    move->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lvHistory->addAction(move);
  }
  connect(aCopyID, &QAction::triggered, this, [this] {
    if (RowChosen()) Core().CopyItemText(cwID);
  });
  connect(aCopyAddress, &QAction::triggered, this, [this] {
    if (RowChosen()) Core().CopyItemText(cwAddress);
  });
  connect(aCopyFilename, &QAction::triggered, this, [this] {
    if (RowChosen()) Core().CopyItemText(cwFilename);
  });
  connect(aCopyPath, &QAction::triggered, this, [this] {
    if (RowChosen()) Core().CopyItemText(cwPath);
  });
  connect(aDeleteList, &QAction::triggered, this, [this] {
    if (Ready() && RowChosen()) Core().DeleteFromList();
  });
  connect(aDeleteDisk, &QAction::triggered, this, [this] {
    if (Ready() && RowChosen()) Core().DeleteFromDisk();
  });
  connect(aRemoveMissing, &QAction::triggered, this, [this] {
    if (Ready()) Core().RemoveMissing();
  });

  auto separator = [](QMenu* menu, const char* name) {
    QAction* line = menu->addSeparator();
    line->setObjectName(QString::fromLatin1(name));
  };

  pmOptions = new QMenu(this);
  pmOptions->setObjectName(QStringLiteral("pmOptions"));
  pmOptions->setToolTipsVisible(true);
  pmOptions->addAction(aFolderList);
  pmOptions->addAction(aDownloadFormats);
  pmOptions->addAction(aDownloadSubs);
  pmOptions->addAction(aDownloadPlaylist);
  pmOptions->addAction(aCancelAll);
  separator(pmOptions, "MenuItem4");
  pmOptions->addAction(aOptions);

  pmHistory = new QMenu(this);
  pmHistory->setObjectName(QStringLiteral("pmHistory"));
  pmHistory->setToolTipsVisible(true);
  pmHistory->addAction(aOpen);
  pmHistory->addAction(aOpenFolder);
  separator(pmHistory, "pmHistDivOpen");
  pmHistory->addAction(aStop);
  pmHistory->addAction(aMoveUp);
  pmHistory->addAction(aMoveDown);
  separator(pmHistory, "pmHistDivQueue");
  pmHistory->addAction(aRequeue);
  pmHistory->addAction(aCopyID);
  pmHistory->addAction(aCopyAddress);
  pmHistory->addAction(aCopyFilename);
  pmHistory->addAction(aCopyPath);
  separator(pmHistory, "MenuItem2");
  pmHistMove = pmHistory->addMenu(QStringLiteral("Move to folder"));
  pmHistMove->setObjectName(QStringLiteral("pmHistMove"));
  pmHistMove->setToolTipsVisible(true);
  separator(pmHistory, "pmHistDiv1");
  pmHistory->addAction(aDeleteList);
  pmHistory->addAction(aDeleteDisk);
  pmHistory->addAction(aRemoveMissing);
  connect(pmHistory, &QMenu::aboutToShow, this, &TMainForm::FillMoveMenu);
  connect(pmHistory, &QMenu::aboutToShow, this, &TMainForm::UpdateQueueActions);
  connect(pmHistory, &QMenu::aboutToHide, this, &TMainForm::pmHistoryClose);
  connect(pmHistMove, &QMenu::triggered, this, &TMainForm::pmHistoryPopupMoveFolder);
}

// ---- FormShow ----

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window is shown once; showing it again (after a minimise) must not reload.
  if (!Shown && !event->spontaneous()) {
    Shown = true;
    if (Building)
      ShowPending = true;
    else
      FormShow();
  }
}

QRect PlacedFrame(const QRect& screen, const QRect& workArea, QSize frame) {
  // Never larger than the work area; the corner rule holds while the window fits.
  frame = frame.boundedTo(workArea.size());
  QPoint at = screen.topLeft() + QPoint(kPlacementOffset, kPlacementOffset);
  at.setX(std::max(workArea.left(), std::min(at.x(), workArea.right() + 1 - frame.width())));
  at.setY(std::max(workArea.top(), std::min(at.y(), workArea.bottom() + 1 - frame.height())));
  return QRect(at, frame);
}

void TMainForm::setVisible(bool visible) {
  if (visible && !Placed) {
    Placed = true;
    PlaceOnScreen();
  }
  QWidget::setVisible(visible);
}

void TMainForm::PlaceOnScreen() {
  QScreen* display = screen();  // before the window exists: the one it will appear on
  if (!display) return;
  // The outer frame is what is placed. Before the window manager has framed the window
  // its frame is not known; Qt then places the frame at the given point, and the room
  // it takes is estimated from the style's title bar.
  QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
  if (frame.isNull()) {
    const int border = 4;
    frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border, border);
  }
  const QRect outer = PlacedFrame(display->geometry(), display->availableGeometry(),
                                  size().grownBy(frame));
  resize(outer.size().shrunkBy(frame).expandedTo(minimumSize()));
  move(outer.topLeft());
}

void TMainForm::CompleteShow() {
  if (!ShowPending) return;
  ShowPending = false;
  FormShow();
}

void TMainForm::FormShow() {
  lblDebug->setText(QStringLiteral("Version ") + FromBytes(GetFileVersion()));
  // With the store's head read ahead (or a small store) the first paint shows the rows.
  // Otherwise the store is read once the window has been painted, so a large one does
  // not hold its first sight; a window that is never painted, e.g. one started
  // minimised, goes on a moment later.
  if (Core().QuickStart()) StartCore();
  QTimer::singleShot(kStartFallbackMs, this, &TMainForm::AfterFirstPaint);
}

void TMainForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (Shown && !AfterPaintQueued) {
    AfterPaintQueued = true;
    QMetaObject::invokeMethod(this, &TMainForm::AfterFirstPaint, Qt::QueuedConnection);
  }
}

void TMainForm::AfterFirstPaint() {
  if (AfterPaintDone || Destroyed) return;
  AfterPaintDone = true;
  // Connecting to the desktop's bus takes a round trip or two; the first rows come first.
  Desktop();
  // Before a store that is read at once now: a later start can hand over meanwhile.
  emit Appeared();
  StartCore();
  Core().FirstRowsShown();
  ScheduleToolCheck();
}

void TMainForm::ScheduleToolCheck() {
  if (Destroyed) return;
  const TOptions& s = Core().Settings();
  if (!s.DailyToolCheck) {
    if (ToolCheckTimer) ToolCheckTimer->stop();
    return;
  }
  if (!ToolCheckTimer) {
    ToolCheckTimer = new QTimer(this);
    ToolCheckTimer->setSingleShot(true);
    connect(ToolCheckTimer, &QTimer::timeout, this, &TMainForm::ToolCheckTick);
  }
  // Due a day after the last one (a clock set back counts as due), never sooner than a
  // minute after the start, so the start itself is left alone.
  constexpr double kMsPerDay = 24.0 * 3600 * 1000;
  const double since = Platform::NowOle() - s.LastToolCheck;
  const double wait = since < 0 || since >= 1 ? 0 : (1 - since) * kMsPerDay;
  ToolCheckTimer->start(int(std::clamp(wait, 60000.0, kMsPerDay)));
}

void TMainForm::ToolCheckTick() {
  if (Destroyed) return;
  // Nothing may change the settings while the store is still being read.
  if (Core().HistoryLoading() || (DailyUpdater && DailyUpdater->Running())) {
    ToolCheckTimer->start(60000);
    return;
  }
  TOptions& s = Core().Settings();
  if (!s.DailyToolCheck) return;
  if (!DailyUpdater) {
    DailyUpdater = new TToolUpdater(Core().StoreFolder(), this);
    DailyUpdater->SkipWhenCurrent = true;
    // A download that runs keeps its program; the new copy waits for the end of the jobs.
    DailyUpdater->MayInstall = [this] { return !Core().Jobs().AnyWorker(); };
    connect(DailyUpdater, &TToolUpdater::Finished, this, [this] { ScheduleToolCheck(); });
  }
  s.LastToolCheck = Platform::NowOle();
  Core().SaveStore();
  DailyUpdater->Start();
}

TDesktopNotifier& TMainForm::Desktop() {
  if (!Notifier) Notifier = new TDesktopNotifier(QString(), this);
  return *Notifier;
}

void TMainForm::StartCore() {
  if (IsStarted || Destroyed) return;
  IsStarted = true;
  Core().Startup();
  lvHistoryResize();
  QueueHandedIn();
  FollowWorker();  // the queue the store left
}

void TMainForm::QueueHandedIn(std::vector<std::string> addresses) {
  PendingAddresses.insert(PendingAddresses.end(), std::make_move_iterator(addresses.begin()),
                          std::make_move_iterator(addresses.end()));
  // Until the whole store is read they wait, so the queue it left runs first.
  if (PendingAddresses.empty() || !Ready()) return;
  std::vector<std::string> queued;
  queued.swap(PendingAddresses);
  Core().StartOrQueue(queued, TJobKind::Media);
  FollowWorker();
}

void TMainForm::ArgumentsReceived(const QStringList& arguments) {
  if (Destroyed) return;
  std::vector<std::string> given;
  given.reserve(std::size_t(arguments.size()));
  for (const QString& argument : arguments) given.push_back(ToBytes(argument));
  QueueHandedIn(AddressList::FromArguments(given));
  // A later start's hand-over brings the window forward; the first start's own
  // arguments come before the window has appeared.
  if (!isVisible() || !AfterPaintDone) return;
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  std::vector<std::string> addresses = AddressBox::DroppedAddresses(*event->mimeData());
  if (addresses.empty() || !IsStarted || Destroyed) return;
  event->acceptProposedAction();
  QueueHandedIn(std::move(addresses));
}

// ---- FormDestroy ----

void TMainForm::closeEvent(QCloseEvent* event) {
  // A running download is asked about, once; an idle window closes without a question.
  if (AskingToClose) {
    event->ignore();
    return;
  }
  if (!Destroyed && Core().Jobs().RunningCount() > 0) {
    AskingToClose = true;
    const bool close = Boxes->AskClose(this, QString::fromUtf8(kCloseWhileRunning));
    AskingToClose = false;
    if (!close) {
      event->ignore();
      return;
    }
  }
  FormDestroy();
  event->accept();
}

void TMainForm::FormDestroy() {
  if (Destroyed) return;
  Destroyed = true;
  // Closes the hand-overs first, then stops the tool's whole tree and joins the worker.
  if (MainCore) MainCore->Shutdown();
}

// ---- Entry row and jobs ----

void TMainForm::btnOptionsClick() {
  pmOptions->popup(btnOptions->mapToGlobal(QPoint(0, btnOptions->height())));
  if (OptionsByKey) SelectFirstEntry(pmOptions);
}

void TMainForm::SelectFirstEntry(QMenu* menu) {
  // Opened from the keyboard, a menu has its first entry that can be chosen selected, so
  // that a screen reader says it and Enter chooses it.
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || !action->isVisible() || !action->isEnabled()) continue;
    menu->setActiveAction(action);
    return;
  }
}

void TMainForm::btnDownloadClick() {
  StartJob(TJobKind::Media);
}

bool TMainForm::Ready() const {
  return IsStarted && !Destroyed && !MainCore->HistoryLoading();
}

void TMainForm::StartJob(TJobKind kind) {
  // A press while the rest of the history is read starts its job once it is there.
  if (IsStarted && !Destroyed && Core().HistoryLoading()) {
    PendingJob = kind;
    return;
  }
  if (!Ready()) return;
  Core().StartJob(kind);
  FollowWorker();
}

void TMainForm::HistoryComplete() {
  lvHistoryResize();
  FollowWorker();  // the queue the store left
  QueueHandedIn();
  if (!PendingJob) return;
  const TJobKind kind = *PendingJob;
  PendingJob.reset();
  StartJob(kind);
}

void TMainForm::FollowWorker() {
  if (Destroyed) return;
  const bool running = Core().Jobs().AnyWorker();
  // A hidden Cancel would hand its focus on along the tab order, into the format box
  // with its text selected, where the next keystroke replaces it: the address box takes
  // it instead, as it is. The window's own focus counts, also while it is not active.
  if (!running && focusWidget() == btnCancel) eAddress->setFocus(Qt::OtherFocusReason);
  if (btnCancel->isHidden() == running) btnCancel->setVisible(running);
  // The job's end: what the status line says now is its outcome.
  if (WorkerShown && !running) Accessibility::AnnounceStatus(lblOutput, lblOutput->text());
  WorkerShown = running;
}

void TMainForm::btnCancelClick() {
  Core().Cancel();
}

void TMainForm::WorkerEnded() {
  if (Destroyed) return;
  // Cancel follows the worker before a launch failure is reported: the report is modal,
  // and Cancel must not show meanwhile for a job that is gone.
  Core().ReapDownloader();
  FollowWorker();
  // The frame work may have started the next queued job: Cancel follows it.
  Core().WorkerEnded();
  FollowWorker();
  if (DailyUpdater && DailyUpdater->Waiting() && !Core().Jobs().AnyWorker())
    DailyUpdater->InstallWaiting();
}

void TMainForm::aOptionsExecute() {
  if (!Ready()) return;
  TOptionsForm form(this, Core().Settings());
  form.SetStoreFolder(Core().StoreFolder());
  form.exec();
  if (form.CloseResult != 2) {
    Core().RefreshHistory();
    Core().SaveStore();
    Core().Jobs().AtOnceChanged();
    ScheduleToolCheck();
  }
}

void TMainForm::aFolderListExecute() {
  if (!Ready()) return;
  TListSelectForm form(this, Core().Folders(), Core().ProfileFolder(), *Picker);
  form.exec();
  if (form.CloseResult != 2) {
    Core().FillFolderCombo();
    Core().SaveStore();
  }
}

// ---- History list ----

void TMainForm::lvHistoryResize() {
  if (!lvHistory) return;
  QHeaderView* header = lvHistory->header();
  int others = 0;
  for (int column = 0; column < header->count(); ++column)
    if (column != hcTitle) others += header->sectionSize(column);
  // The list's client width, so the last column never hides under the scroll bar.
  const int width = lvHistory->viewport()->width() - others - header->count();
  header->resizeSection(hcTitle, std::max(width, TitleMin));
}

void TMainForm::ClampHistoryColumns(int column) {
  QHeaderView* header = lvHistory->header();
  if (column == hcTitle && header->sectionSize(hcTitle) < TitleMin)
    header->resizeSection(hcTitle, TitleMin);
  else if (column == hcStatus && header->sectionSize(hcStatus) > StatusMax)
    header->resizeSection(hcStatus, StatusMax);
}

void TMainForm::eFilterChange() {
  Core().RefreshHistory();
}

void TMainForm::btnClearClick() {
  eFilter->setText(QString());
  Core().RefreshHistory();
}

void TMainForm::lvHistoryDblClick() {
  Core().OpenSelected();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (lvHistory && watched == lvHistory->viewport()) {
    switch (event->type()) {
      case QEvent::Resize:
        // The viewport has its new size already; the event itself is still to come.
        lvHistoryResize();
        break;
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
          pmHistory->popup(mouse->globalPosition().toPoint());
          return true;
        }
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          lvHistoryDblClick();
          return true;
        }
        break;
      }
      default:
        break;
    }
  } else if (lvHistory && watched == lvHistory) {
    if (HistoryKey(event)) return true;
  } else if (eAddress && watched == eAddress) {
    if (AddressEnter(event)) return true;
  } else if (btnOptions && watched == btnOptions) {
    // Whether ▼ is pressed with a key or the pointer, for the menu it opens.
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
      OptionsByKey = true;
    else if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease)
      OptionsByKey = false;
  } else if (cbFormat && watched == cbFormat->lineEdit() && event->type() == QEvent::KeyPress) {
    // Enter in the format box would pick the listed code that matches the typed one in
    // another letter case; the typed text stays as it is and Enter starts nothing.
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TMainForm::AddressEnter(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusOut) AddressKeys.Forget();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
  // Enter presses Download once per keystroke: a held key queues nothing twice.
  if (type == QEvent::KeyPress) {
    if (AddressKeys.FreshPress(key) && btnDownload->isEnabled()) btnDownload->click();
  } else {
    AddressKeys.OwnRelease(key);
  }
  return true;
}

bool TMainForm::HistoryKey(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::FocusOut) HistoryKeys.Forget();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const int code = key->key();
  const bool enter = code == Qt::Key_Return || code == Qt::Key_Enter;
  const bool menu = code == Qt::Key_Menu || (code == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier));
  // Ctrl+Up and Ctrl+Down are Move up and Move down; where those do not act (a row that
  // does not wait, or waits at that end) they leave the selection where it is, so a held
  // key stops with the moved row.
  if ((code == Qt::Key_Up || code == Qt::Key_Down) && (key->modifiers() & Qt::ControlModifier))
    return true;
  if (!enter && !menu && code != Qt::Key_Delete) return false;
  // A key acts only for a keystroke of its own here: Enter when its press and its
  // release both arrived (not the release of an Enter that chose a menu entry or
  // answered a message box), Delete and the menu keys once per press, never again for
  // the repeats of a held key. Modifiers are not looked at.
  if (type == QEvent::KeyPress) {
    const bool fresh = HistoryKeys.FreshPress(key);
    // Delete in an empty list, or with nothing selected, says nothing: it is no command.
    if (fresh && code == Qt::Key_Delete && SelectedRow() >= 0) aDeleteList->trigger();
    if (fresh && menu) PopupHistoryMenuAtSelection();
  } else if (HistoryKeys.OwnRelease(key) && enter) {
    lvHistoryDblClick();
  }
  return true;
}

void TMainForm::PopupHistoryMenuAtSelection() {
  // At the selected row's title, or at the list's top left without a selection.
  QPoint at(0, 0);
  const int row = SelectedRow();
  if (row >= 0) {
    const QModelIndex index = HistoryModel->index(row, hcTitle);
    lvHistory->scrollTo(index);
    const QRect cell = lvHistory->visualRect(index);
    at = QPoint(cell.left(), cell.center().y());
  }
  pmHistory->popup(lvHistory->viewport()->mapToGlobal(at));
  SelectFirstEntry(pmHistory);
}

// ---- History menu ----

void TMainForm::FillMoveMenu() {
  pmHistMove->clear();
  pmHistMove->menuAction()->setEnabled(!Core().Folders().empty());
  for (const TMoveMenuEntry& entry : Core().MoveMenuEntries()) {
    // A folder name's "&" is text, not a mnemonic mark.
    QString caption = ShownBytes(entry.Caption);
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = pmHistMove->addAction(caption);
    const QString location = ShownBytes(entry.Hint);
    action->setToolTip(QStringLiteral("<html>") + location.toHtmlEscaped() +
                       QStringLiteral("</html>"));
    action->setStatusTip(location);
    Accessibility::SetMoveEntryPath(action, location);
    action->setData(int(entry.Tag));
  }
}

void TMainForm::MoveSelected(bool up) {
  if (!Ready()) return;
  Core().MoveSelected(up);
  UpdateQueueActions();
  // The user moved the row: it stays in sight, also when it passed rows that do not wait.
  if (const int row = SelectedRow(); row >= 0) lvHistory->scrollTo(HistoryModel->index(row, 0));
}

void TMainForm::UpdateQueueActions() {
  if (!MainCore || !aStop) return;
  aStop->setEnabled(Core().SelectedRunsOrWaits());
  aMoveUp->setEnabled(Core().CanMoveSelected(true));
  aMoveDown->setEnabled(Core().CanMoveSelected(false));
}

void TMainForm::pmHistoryClose() {
  // Qt hides the menu before it delivers the chosen entry, so the entries go once that
  // delivery is over: a queued call runs after it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!pmHistory->isVisible()) pmHistMove->clear();
      },
      Qt::QueuedConnection);
}

void TMainForm::pmHistoryPopupMoveFolder(QAction* entry) {
  if (!entry || entry->parent() != pmHistMove) return;
  bool ok = false;
  const int tag = entry->data().toInt(&ok);
  if (ok && Ready() && RowChosen()) Core().MoveSelectedToFolder(tag);
}

bool TMainForm::RowChosen() {
  TDLInfo* item = nullptr;
  if (Core().GetSelectedItem(item)) return true;
  // A command chosen from the menu or the keyboard says why it does nothing.
  ShowMessage(HistoryModel->rowCount() == 0
                  ? "The history is empty: there is no download to act on."
                  : "No download is selected: select one in the history first.");
  return false;
}

void TMainForm::aRequeueExecute() {
  if (!RowChosen()) return;
  const TRequeueValues values = Core().Requeue();
  // The record's own bytes go back into the job, even where they are no UTF-8.
  AddressBox::SetText(eAddress, AddressBytes.Show(values.Address));
  cbFormat->setEditText(FormatBytes.Show(values.Format));
  if (values.FolderIndex >= 0) cbFolder->setCurrentIndex(values.FolderIndex);
}

// ---- IMainView ----

std::string TMainForm::AddressText() {
  return AddressBytes.Read(eAddress->text());
}
const std::vector<std::string>* TMainForm::HeldAddresses() {
  return AddressBox::HeldList(eAddress);
}
std::string TMainForm::FormatText() {
  const QString text = cbFormat->currentText();
  const int item = cbFormat->currentIndex();
  // A listed code chosen from the list: the captured bytes behind it.
  if (item >= 0 && cbFormat->itemText(item) == text && cbFormat->itemData(item).isValid())
    return cbFormat->itemData(item).toByteArray().toStdString();
  return FormatBytes.Read(text);
}
int TMainForm::FolderIndex() {
  return cbFolder->currentIndex();
}
std::string TMainForm::FilterText() {
  return ToBytes(eFilter->text());
}

int TMainForm::SelectedRow() {
  const QModelIndexList rows = lvHistory->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

void TMainForm::BeginHistoryReset() {
  HistoryModel->BeginReset();
}
void TMainForm::EndHistoryReset() {
  HistoryModel->EndReset();
  if (lblShown) lblShown->setText(FromBytes(Core().ShownOfTotal()));
  UpdateQueueActions();
}

void TMainForm::HistoryCellChanged(int row, int column) {
  HistoryModel->CellChanged(row, column);
}

void TMainForm::SelectRow(int row) {
  QItemSelectionModel* selection = lvHistory->selectionModel();
  if (row < 0 || row >= HistoryModel->rowCount()) {
    selection->clear();
  } else if (const QModelIndex index = HistoryModel->index(row, 0); lvHistory->hasFocus()) {
    // The row is selected again after a rebuild: the list does not scroll to it.
    const bool autoScroll = lvHistory->hasAutoScroll();
    lvHistory->setAutoScroll(false);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    lvHistory->setAutoScroll(autoScroll);
  } else {
    // The list tells a screen reader of a new current row as a move of the focus, also
    // while the focus is elsewhere: the view is not told, and repaints itself.
    {
      const QSignalBlocker quiet(selection);
      selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    lvHistory->viewport()->update();
  }
  UpdateQueueActions();
}

void TMainForm::SetOutputText(const std::string& text) {
  QString shown = ShownBytes(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QString before = lblOutput->text();
  if (before == shown) return;
  lblOutput->setText(shown);
  // A new file is worth a word to a screen reader; each progress line is not.
  if (shown.section(QLatin1Char('\n'), 0, 0) != before.section(QLatin1Char('\n'), 0, 0))
    Accessibility::AnnounceStatus(lblOutput, before);
}

void TMainForm::SetOutputHint(const std::string& text) {
  lblOutput->setToolTip(ShownBytes(text));
}

void TMainForm::SetProgressPosition(int position) {
  if (pbDownload->value() == position) return;
  // A bar repaints and flushes at once on each change; held back, it is painted with the
  // label in the window's next paint, once per batch however many lines moved it.
  pbDownload->setUpdatesEnabled(false);
  pbDownload->setValue(position);
  pbDownload->setUpdatesEnabled(true);
}
bool TMainForm::ProgressVisible() {
  return !pbDownload->isHidden();
}
void TMainForm::SetProgressVisible(bool visible) {
  pbDownload->setVisible(visible);
}

void TMainForm::SetFormatItems(const std::vector<std::string>& items) {
  cbFormat->clear();
  for (const std::string& item : items)
    cbFormat->addItem(ShownBytes(item), QByteArray(item.data(), qsizetype(item.size())));
  cbFormat->setCurrentIndex(0);
  FitPopupToItems(cbFormat);
}

void TMainForm::SetFolderItems(const std::vector<std::string>& items) {
  QStringList texts;
  texts.reserve(qsizetype(items.size()));
  for (const std::string& item : items) texts.append(ShownBytes(item));
  cbFolder->clear();
  cbFolder->addItems(texts);
  cbFolder->setCurrentIndex(texts.isEmpty() ? -1 : 0);
}

void TMainForm::SetFolderTips(const std::vector<std::string>& locations) {
  for (int i = 0; i < cbFolder->count() && std::size_t(i) < locations.size(); ++i)
    cbFolder->setItemData(i, ShownBytes(locations[std::size_t(i)]), Qt::ToolTipRole);
}

void TMainForm::ShowFormats(const std::vector<std::string>& formatLines) {
  TFormatsForm form(this, formatLines);
  form.exec();
  if (form.PickedCode()) PutFormatCode(*form.PickedCode());
}

void TMainForm::ShowPlaylist(const std::string& listed, const std::string& json) {
  TPlaylistListing listing;
  std::string error;
  if (!ReadPlaylistListing(json, listed, listing, error)) {
    ShowMessage("The entries of " + listed + " could not be shown. " + error);
    return;
  }
  // The entries are downloaded with the format and folder the entry row shows now.
  const TJobRequest request = Core().EntryRequest(TJobKind::Media);
  TPlaylistSelectForm form(this, std::move(listing), listed);
  form.exec();
  if (form.CloseResult == 1 && !form.Chosen.empty()) Core().QueueEntries(form.Chosen, request);
}

void TMainForm::PutFormatCode(const std::string& code) {
  // The box was just filled with the listed codes: the picked one is chosen as an item,
  // so its bytes are the captured ones; a code the box does not list is typed in.
  for (int i = 0; i < cbFormat->count(); ++i) {
    const QVariant bytes = cbFormat->itemData(i);
    if (bytes.isValid() && bytes.toByteArray().toStdString() == code) {
      cbFormat->setCurrentIndex(i);
      return;
    }
  }
  cbFormat->setEditText(FormatBytes.Show(code));
}

void TMainForm::ShowMessage(const std::string& text) {
  Boxes->ShowMessage(this, ShownBytes(text, kShownMessageBytes));
}

bool TMainForm::AskYesNo(const std::string& caption, const std::string& text) {
  return Boxes->AskYesNo(this, ShownBytes(caption), ShownBytes(text, kShownMessageBytes));
}

void TMainForm::ShowError(const std::string& text) {
  Boxes->ShowError(this, ShownBytes(text, kShownMessageBytes));
}

void TMainForm::CopyToClipboard(const std::string& text) {
  // Programs that ask for text get it as the window shows it; the plain bytes are the
  // stored ones, so a file name that is no UTF-8 can still be pasted as itself.
  auto* mime = new QMimeData;
  const QString shown = FromBytes(text);
  mime->setText(shown);
  const QByteArray bytes(text.data(), qsizetype(text.size()));
  if (bytes != shown.toUtf8()) {
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), shown.toUtf8());
    mime->setData(QStringLiteral("text/plain"), bytes);
  }
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TMainForm::OpenDocument(const std::string& path) {
  // Opening the file with the desktop's default application is the command's job. The
  // application runs in the file's folder and is handed the stored bytes. When it cannot
  // be opened the user hears why, not only the terminal.
  QPointer<TMainForm> self(this);
  auto failed = [self, path](const std::string& why) {
    if (!self || why.empty() || self->Destroyed) return;
    self->ShowMessage(path + " could not be opened: " + why);
  };
  if (StartOpener(this, path, FolderOf(path), failed)) return;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(FromBytes(path))))
    failed("there is no program to open files with (xdg-open was not found; on Debian and "
           "Ubuntu: sudo apt-get install xdg-utils)");
}

void TMainForm::ShowInFolder(const std::string& path) {
#ifdef _WIN32
  // Explorer selects the file in its folder; a path never holds a quotation mark there.
  const std::wstring select = L"/select,\"" + FromBytes(path).toStdWString() + L"\"";
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", L"explorer.exe", select.c_str(), nullptr, SW_SHOWNORMAL));
  if (result <= 32) OpenDocument(FolderOf(path));
#else
  // The file managers' shared interface selects the file; without one, the folder opens.
  if (SessionBusAvailable()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(FromBytes(path)).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() &&
        bus.callWithCallback(call, this, SLOT(FolderShown()), SLOT(FolderNotShown()))) {
      PendingFolder = path;
      return;
    }
  }
  OpenDocument(FolderOf(path));
#endif
}

void TMainForm::FolderShown() {
  PendingFolder.clear();
}

void TMainForm::FolderNotShown() {
  const std::string path = std::exchange(PendingFolder, std::string());
  if (!path.empty() && !Destroyed) OpenDocument(FolderOf(path));
}

void TMainForm::PostToGui(std::function<void()> task) {
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool TMainForm::WindowActive() {
  return isActiveWindow();
}

void TMainForm::NotifyDesktop(const std::string& summary, const std::string& body) {
  Desktop().Notify(ShownBytes(summary), ShownBytes(body));
}

void TMainForm::ShowLauncherProgress(bool running, double fraction, int queued) {
  Desktop().ShowLauncherProgress(running, fraction, queued);
}
