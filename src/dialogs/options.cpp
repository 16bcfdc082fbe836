/*
 * Shows the program's options, checks them and writes them back when Apply is pressed. Showing the
 * window copies Settings into the controls, and btnApplyClick copies them back after its checks
 * pass. The chosen program is asked for its version on a worker thread; the answer returns to the
 * window through a queued call and also decides which choices ShowNotTaken names as not taken. A
 * TToolUpdater, made by SetStoreFolder, downloads the kept yt-dlp, and UpdateFinished then selects
 * it and asks it anew. LayOut computes all positions by hand and runs again when a download's
 * message needs room.
 */
#include "dialogs/options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <limits>
#include <thread>

#include "dialogs/DialogSupport.h"
#include "dialogs/ToolUpdater.h"
#include "engine/ChildProcess.h"
#include "engine/Options.h"
#include "platform/Platform.h"

using Dialogs::FromQ;

namespace {
// The position is the button's id in ExeGroup, and the first two texts are also what is stored as
// Settings.Executable, so neither order nor spelling can change freely.
const char* const kExeCaptions[3] = {"youtube-dl", "yt-dlp", "Custom"};
constexpr int kCustomItem = 2;
// Stands in for any count that LimitCountOf cannot read.
constexpr int32_t kFallbackCount = 50;
}  // namespace

const char* const kBadSpeedLimit =
    "The speed limit is a number of bytes a second, with K, M or G after it if you like "
    "(500K, 4.2M), or nothing for no limit.";

// Builds the line under the program group: name and version, then a note on age, then ffmpeg. A
// yt-dlp that looks old and has ffmpeg gives "yt-dlp <version>. More than 60 days old: sites may
// refuse it. ffmpeg found."
std::string ToolFactsText(const std::string& executable, const TToolFacts& facts, double nowOle) {
  if (!facts.Answered) {
    // Error 2 is "file not found" on Windows and on Unix alike, so one test serves both.
    if (facts.StartError == 2 || facts.StartError == TChildProcess::kNoErrorCode)
      return executable + " was not found.";
    return executable + " could not be started: " +
           Platform::SystemErrorText(facts.StartError, executable);
  }
  std::string text;
  switch (facts.Kind) {
    case TToolKind::YtDlp:
      text = "yt-dlp " + facts.Version + ".";
      break;
    case TToolKind::YoutubeDl:
      text = "youtube-dl " + facts.Version + ".";
      break;
    case TToolKind::Unknown:
      text = facts.Version.empty() ? std::string("Version unknown.") : "Version " + facts.Version + ".";
      break;
  }
  if (ToolLooksOld(facts, nowOle)) text += " More than 60 days old: sites may refuse it.";
  // For a program of unknown kind the search path is asked directly instead of facts.FfmpegFound,
  // and the text does not claim that the program needs ffmpeg.
  if (facts.Kind == TToolKind::Unknown)
    text += Platform::ProgramOnSearchPath("ffmpeg") ? " ffmpeg found." : " ffmpeg not found.";
  else
    text += facts.FfmpegFound ? " ffmpeg found."
                              : " ffmpeg not found: merging formats, audio and embedding need it.";
  return text;
}

// One question put to a program. Destroying it raises Stop and waits for the thread, so the
// pointer to Stop that the thread holds stays valid as long as the thread runs. A thread still
// joinable at its own destruction would end the process.
struct TOptionsForm::TAsker {
  TWakeup Stop;
  std::thread Worker;
  ~TAsker() {
    Stop.Raise();
    if (Worker.joinable()) Worker.join();
  }
};

const char* const kNoCustomName =
    "Type the name or the full path of the program to call beside Custom, "
    "or choose youtube-dl or yt-dlp.";

// Reads a whole number with an optional sign after leading blanks; anything else gives 50. " 12"
// is 12 and "-5" is -5, while "", "+", "12 " and "2147483648" all give 50. Negative counts and
// zero pass through as they are.
int32_t LimitCountOf(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return kFallbackCount;
  // Accumulate as a negative number so that the minimum value fits too.
  int64_t value = 0;
  // "25" runs 0, -2, -25 and is turned round at the end. The range is tested after each digit, so
  // the 64-bit value cannot overflow however long the text is.
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return kFallbackCount;
    value = value * 10 - (c - '0');
    if (value < int64_t(std::numeric_limits<int32_t>::min())) return kFallbackCount;
  }
  if (!negative) {
    value = -value;
    if (value > int64_t(std::numeric_limits<int32_t>::max())) return kFallbackCount;
  }
  return int32_t(value);
}

// Makes the controls, lays them out and connects them, but does not load the settings: that waits
// for FormShow. The connections come after the controls exist, since their handlers read several
// of them.
TOptionsForm::TOptionsForm(QWidget* mainForm, TOptions& settings)
    : QDialog(mainForm), Settings(settings), MainForm(mainForm) {
  setWindowTitle("Options");
  setObjectName("OptionsForm");

  cbLimitHist = new QCheckBox("Show only the first ", this);
  eLimitHist = new QLineEdit("50", this);
  lblTail = new QLabel("history items", this);
  Label2 = new QLabel("Output format: ", this);
  eOutputFormat = new QLineEdit(this);
  // A screen reader names each box by the label beside it.
  lblTail->setBuddy(eLimitHist);
  Label2->setBuddy(eOutputFormat);

  rgExe = new QGroupBox("Executable to call", this);
  ExeGroup = new QButtonGroup(this);
  // The ids 0 to 2 are the indexes into kExeCaptions; ExeItemIndex and SetExeItemIndex rely on
  // that.
  for (int i = 0; i < 3; ++i) {
    rgExeItems[i] = new QRadioButton(kExeCaptions[i], rgExe);
    ExeGroup->addButton(rgExeItems[i], i);
  }
  rbKept = new QRadioButton(QStringLiteral("yt-dlp kept by Morva"), rgExe);
  ExeGroup->addButton(rbKept, kKeptItem);
  // Stays disabled until ShowKept finds the file, so a copy that is not there cannot be chosen.
  rbKept->setEnabled(false);
  eCustomExe = new QLineEdit(this);
  // No label of its own: it is named after the item it stands beside.
  eCustomExe->setAccessibleName("Custom");
  eCustomExe->hide();
  lblTool = new QLabel(this);
  lblTool->setObjectName(QStringLiteral("lblTool"));
  lblTool->setWordWrap(true);
  lblTool->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  lblTool->setAccessibleName(QStringLiteral("Downloader"));
  // A Tab stop, so that a screen reader's user reaches what the program said.
  lblTool->setFocusPolicy(Qt::StrongFocus);
  btnGetLatest = Dialogs::PlainButton(QStringLiteral("Get the latest yt-dlp"), this);
  btnGetLatest->setEnabled(false);
  pbUpdate = new QProgressBar(this);
  pbUpdate->setAccessibleName(QStringLiteral("Download of yt-dlp"));
  pbUpdate->hide();
  btnStopUpdate = Dialogs::PlainButton(QStringLiteral("Cancel download"), this);
  btnStopUpdate->hide();
  lblUpdate = new QLabel(this);
  lblUpdate->setObjectName(QStringLiteral("lblUpdate"));
  lblUpdate->setWordWrap(true);
  cbDailyCheck = new QCheckBox(QStringLiteral("Check for a new yt-dlp once a day"), this);
  MakeDownloadsSection();

  btnApply = Dialogs::PlainButton("Apply", this);
  btnDefaults = Dialogs::PlainButton("Defaults", this);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  // Measures the size hints of the controls above, the Downloads section included, so it must
  // follow their creation.
  LayOut();

  // Top to bottom, left to right, as the window shows them; the focus starts on Apply.
  QWidget* const order[] = {cbLimitHist,     eLimitHist,       eOutputFormat,   rgExeItems[0],
                            rgExeItems[1],   rgExeItems[2],    eCustomExe,      rbKept,
                            lblTool,         btnGetLatest,     btnStopUpdate,   cbDailyCheck,
                            cbCookies,       eCookiesFile,     eSpeedLimit,     cbEmbedSubs,
                            cbEmbedThumbnail, cbEmbedMetadata, cbEmbedChapters, cbSponsorBlock,
                            eExtraArgs,      seAtOnce,         btnApply,        btnDefaults,
                            btnCancel};
  // Each call links one neighbour to the next, so the array order is the Tab order; a new control
  // has to be put in its place there.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  btnApply->setFocus();
  // CloseResult is still 2 from the show: Escape closes as a Cancel.
  new Dialogs::TEscapeCloses(
      this, [this] { close(); },
      {eLimitHist, eOutputFormat, eCustomExe, eCookiesFile, eSpeedLimit, eExtraArgs, seAtOnce});

  // A change of choice toggles two buttons, one off and one on; only the one switched on counts.
  connect(ExeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) rgExeSelectionChanged();
  });
  // Before the window is visible no program is started; FormShow asks once the settings are in the
  // controls.
  connect(ExeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && isVisible()) AskTool();
  });
  // Fires on Enter or when the box loses the focus, not on each key, so half-typed names are not
  // run as programs.
  connect(eCustomExe, &QLineEdit::editingFinished, this, [this] {
    if (isVisible()) AskTool();
  });
  // The check box's caption is half a sentence that the count and the label finish; a
  // screen reader hears the whole of it.
  const auto nameCheckBox = [this] {
    // With an empty count the pattern leaves two spaces in a row, which simplified() folds into
    // one.
    cbLimitHist->setAccessibleName(QStringLiteral("Show only the first %1 history items")
                                       .arg(eLimitHist->text().trimmed())
                                       .simplified());
  };
  nameCheckBox();
  connect(eLimitHist, &QLineEdit::textChanged, this, nameCheckBox);
  connect(btnApply, &QPushButton::clicked, this, &TOptionsForm::btnApplyClick);
  connect(btnDefaults, &QPushButton::clicked, this, &TOptionsForm::btnDefaultsClick);
  connect(btnCancel, &QPushButton::clicked, this, &TOptionsForm::btnCancelClick);
}

// Works from top to bottom, each block starting where the one above ends. Its results depend on
// the current texts and fonts, so it can be called again after a text has changed, as
// UpdateFinished does.
void TOptionsForm::LayOut() {
  // The design's places and sizes, each grown to what its text needs at the window's
  // font; whatever grows pushes the controls after it right or down, and the window
  // grows around them. At the design font this is the design itself.
  const auto need = [](QWidget* w, int width, int height) {
    // The larger of the design size and what the control asks for, in each direction.
    const QSize hint = w->sizeHint();
    return QSize(std::max(width, hint.width()), std::max(height, hint.height()));
  };
  const QSize check = need(cbLimitHist, 151, 22);
  const QSize count(std::max(40, Dialogs::Scaled(this, 40)), need(eLimitHist, 0, 29).height());
  const QSize tail = need(lblTail, 92, 15);
  // The first row's design height is 29; the excess, row1 - 29, is added to every block below.
  // With a row of 35, top2 is 66 instead of 60 and top3 is 110 instead of 104.
  const int row1 = std::max({29, check.height(), count.height(), tail.height()});
  cbLimitHist->setGeometry(16, 16, check.width(), check.height());
  eLimitHist->setGeometry(16 + check.width(), 16, count.width(), count.height());
  // QRect's right() is the last pixel inside, hence the + 1 before the gap of 2. The vertical
  // offset keeps the label centred when the row grows.
  lblTail->setGeometry(eLimitHist->geometry().right() + 1 + 2, 18 + (row1 - 29) / 2,
                       tail.width(), tail.height());

  const int top2 = 60 + (row1 - 29);
  const QSize label2 = need(Label2, 105, 20);
  const QSize format(Dialogs::Scaled(this, 248), need(eOutputFormat, 0, 29).height());
  const int row2 = std::max(29, format.height());
  const int formatLeft = std::max(128, 16 + label2.width() + 7);
  Label2->setGeometry(16, top2 + 4 + (row2 - 29) / 2, label2.width(), label2.height());
  eOutputFormat->setGeometry(formatLeft, top2, format.width(), format.height());

  // The group: its caption, then the three items in one column sharing the space.
  const int top3 = 104 + (row1 - 29) + (row2 - 29);
  const QFontMetrics fm(rgExe->font());
  const int caption = std::max(18, fm.height() + 4);
  int itemHeight = 22, itemWidth = 187;
  for (QRadioButton* item : {rgExeItems[0], rgExeItems[1], rgExeItems[2], rbKept}) {
    itemHeight = std::max(itemHeight, item->sizeHint().height());
    itemWidth = std::max(itemWidth, item->sizeHint().width());
  }
  // At least two pixels between items. With the smallest values, caption 18 and pitch 24, the four
  // items start at 18, 42, 66 and 90.
  const int pitch = std::max(24, itemHeight + 2);
  for (int i = 0; i < 3; ++i) rgExeItems[i]->setGeometry(8, caption + i * pitch, itemWidth, itemHeight);
  rbKept->setGeometry(8, caption + 3 * pitch, itemWidth, itemHeight);
  // The custom box sits inside the frame, right of the third item's caption, with room
  // for a usual path (a Windows one such as C:\Users\ann\AppData\Local\...\yt-dlp.exe
  // runs to 40 characters and more); the design's 110 pixels held about 15.
  const int pathWidth = QFontMetrics(eCustomExe->font()).averageCharWidth() * 40;
  const QSize custom(std::max(Dialogs::Scaled(this, 110), pathWidth),
                     need(eCustomExe, 0, 27).height());
  const int customLeft = std::max(91, 8 + rgExeItems[2]->sizeHint().width() + 4);
  // Centres the box on the third item's row and lifts it by one. With an item of 22 and a box of
  // 27: 18 + 48 + (22 - 27) / 2 - 1 = 63, as the division truncates -2.5 to -2.
  const int customTop = caption + 2 * pitch + (itemHeight - custom.height()) / 2 - 1;
  // Tall enough for the lower of the fourth item and the custom box. With the values above the
  // item ends at 112 and the box at 90, so the group is 114 high.
  const QSize group(std::max({203, 8 + itemWidth + 8, customLeft + custom.width() + 2}),
                    std::max(92, std::max(caption + 3 * pitch + itemHeight,
                                          customTop + custom.height()) + 2));

  const QSize apply = Dialogs::ButtonSize(btnApply, {75, 25});
  const QSize defaults = Dialogs::ButtonSize(btnDefaults, {75, 25});
  const QSize cancel = Dialogs::ButtonSize(btnCancel, {75, 25});
  const int buttons = std::max({apply.height(), defaults.height(), cancel.height()});
  // Below the design's controls: what the program said of itself, then the Downloads
  // section, as wide as the window.
  const QSize downloads = gbDownloads->sizeHint().expandedTo(gbDownloads->minimumSizeHint());
  // The widest row decides: each entry is the width one row needs with its margins, and 378 is the
  // least. A control added to a row has to be counted in that row's entry, or it may be cut off.
  // The 120 is the room kept for the progress bar between its two buttons.
  const int width = std::max({378, eOutputFormat->geometry().right() + 1 + 2,
                              16 + Dialogs::ButtonSize(btnGetLatest, {150, 25}).width() + 8 + 120 +
                                  Dialogs::ButtonSize(btnStopUpdate, {100, 25}).width() + 16,
                              16 + cbDailyCheck->sizeHint().width() + 16,
                              lblTail->geometry().right() + 1 + 8, 13 + group.width() + 8,
                              13 + apply.width() + defaults.width() + cancel.width() + 10 + 6,
                              13 + downloads.width() + 13});
  // The group and its custom box reach across the window, as wide as it is anyway.
  const int groupWidth = width - 13 - 8;
  // The group takes the window's width less its margins of 13 and 8, and the custom box what is
  // left of that: in a window of 378 with customLeft 91, 357 - 91 - 2 = 264.
  rgExe->setGeometry(13, top3, groupWidth, group.height());
  eCustomExe->setGeometry(13 + customLeft, top3 + customTop, groupWidth - customLeft - 2,
                          custom.height());
  const int toolTop = rgExe->geometry().bottom() + 1 + 8;
  // Room for three lines, so the window keeps its size whatever the program answers.
  const int toolHeight = 3 * QFontMetrics(lblTool->font()).lineSpacing();
  lblTool->setGeometry(16, toolTop, width - 32, toolHeight);
  // The copy Morva keeps: the button, then the progress or what happened, then Cancel.
  const QSize getLatest = Dialogs::ButtonSize(btnGetLatest, {150, 25});
  const QSize stop = Dialogs::ButtonSize(btnStopUpdate, {100, 25});
  const int updateTop = toolTop + toolHeight + 4;
  // Two lines hold most of what happened; a longer reason (a server's own error text)
  // gets the room it needs once it is known.
  const int statusWidth = width - 16 - (16 + getLatest.width() + 8);
  // The height of a wrapped label depends on its width, so the status width is worked out first.
  // With no message yet the third value is 0 and two lines are kept.
  const int updateRow =
      std::max({getLatest.height(), 2 * QFontMetrics(lblUpdate->font()).lineSpacing(),
                lblUpdate->text().isEmpty() ? 0 : lblUpdate->heightForWidth(statusWidth)});
  btnGetLatest->setGeometry(16, updateTop, getLatest.width(), getLatest.height());
  const int statusLeft = 16 + getLatest.width() + 8;
  btnStopUpdate->setGeometry(width - 16 - stop.width(), updateTop, stop.width(), getLatest.height());
  // The bar and lblUpdate share this place and are shown in turn: the bar with its Cancel button
  // during a download, the message afterwards.
  pbUpdate->setGeometry(statusLeft, updateTop, btnStopUpdate->x() - 8 - statusLeft, getLatest.height());
  lblUpdate->setGeometry(statusLeft, updateTop, width - 16 - statusLeft, updateRow);
  const QSize daily = cbDailyCheck->sizeHint();
  cbDailyCheck->setGeometry(16, updateTop + updateRow + 4, std::min(daily.width(), width - 32), daily.height());
  const int downloadsTop = cbDailyCheck->geometry().bottom() + 1 + 6;
  gbDownloads->setGeometry(13, downloadsTop, width - 26, downloads.height());
  const int top4 = std::max(208, gbDownloads->geometry().bottom() + 1 + 12);
  // The buttons are placed from the right edge. At a width of 378 and 75 for each button, Cancel
  // starts at 297, Defaults at 217 and Apply at 137.
  const int cancelLeft = width - 6 - cancel.width();
  const int defaultsLeft = cancelLeft - 5 - defaults.width();
  btnCancel->setGeometry(cancelLeft, top4, cancel.width(), buttons);
  btnDefaults->setGeometry(defaultsLeft, top4, defaults.width(), buttons);
  btnApply->setGeometry(defaultsLeft - 5 - apply.width(), top4, apply.width(), buttons);
  // The user cannot resize the window, so no resize handling is needed; a later LayOut sets a new
  // fixed size.
  setFixedSize(width, top4 + buttons + 8);
}

// Gives -1 when no button is checked, which the callers allow for by testing item >= 0.
int TOptionsForm::ExeItemIndex() const {
  return ExeGroup->checkedId();
}

// An index out of range, or the kept item while it is disabled, leaves the selection as it was.
// Callers that want the kept copy must therefore run ShowKept first.
void TOptionsForm::SetExeItemIndex(int index) {
  if (index < 0 || index > kKeptItem) return;
  if (index == kKeptItem) {
    if (!rbKept->isEnabled()) return;
    rbKept->setChecked(true);
  } else {
    rgExeItems[index]->setChecked(true);
  }
  // Re-selecting the checked item emits nothing; the visibility must still follow.
  rgExeSelectionChanged();
}

void TOptionsForm::setVisible(bool visible) {
  // Placed before the window exists, so that the window manager puts its frame there.
  const bool appearing = visible && !isVisible();
  if (appearing) Dialogs::CentreOver(this, MainForm);
  QDialog::setVisible(visible);
  if (appearing) Dialogs::RecentreWhenFramed(this, MainForm);
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore from minimised.
  // Reloading then would throw away what the user has changed but not applied.
  if (!event->spontaneous()) FormShow();
}

// CloseResult starts as a cancel, so any way of closing other than Apply counts as one. The
// settings go into the controls before AskTool, which takes the program's name from the controls.
void TOptionsForm::FormShow() {
  eLimitHist->move(cbLimitHist->x() + cbLimitHist->width(), eLimitHist->y());
  lblTail->move(eLimitHist->x() + eLimitHist->width() + 2, lblTail->y());
  CloseResult = 2;
  SettingsToControls();
  AskTool();
  btnApply->setFocus();
}

// Fills each control from Settings. FormShow and btnDefaultsClick both use it, so a new option has
// to be loaded here and stored in btnApplyClick.
void TOptionsForm::SettingsToControls() {
  // Index 0 is no cookies, 1 is a file, and browser i of kCookieBrowsers is i + 2, so the second
  // browser is 3. A stored browser that is in the list wins over a stored file; one that is not in
  // it leaves 0 or 1.
  int cookies = Settings.CookiesFile.empty() ? 0 : 1;
  for (std::size_t i = 0; i < kCookieBrowsers.size(); ++i)
    if (Settings.CookiesBrowser == kCookieBrowsers[i]) cookies = int(i) + 2;
  cbCookies->setCurrentIndex(cookies);
  // Set here as well, because setCurrentIndex emits nothing when the index stays the same, as when
  // "None" is shown and stored.
  eCookiesFile->setEnabled(cookies == 1);
  // Show here pairs with Read on the same object in ShownChoices; the two must stay together for
  // the path to come back.
  eCookiesFile->setText(CookiesFileBytes.Show(Settings.CookiesFile));
  eSpeedLimit->setText(Dialogs::ToQ(Settings.SpeedLimit));
  cbEmbedSubs->setChecked(Settings.EmbedSubtitles);
  cbEmbedThumbnail->setChecked(Settings.EmbedThumbnail);
  cbEmbedMetadata->setChecked(Settings.EmbedMetadata);
  cbEmbedChapters->setChecked(Settings.EmbedChapters);
  cbSponsorBlock->setChecked(Settings.RemoveSponsors);
  eExtraArgs->setText(ExtraArgsBytes.Show(Settings.ExtraArguments));
  eExtraArgs->setCursorPosition(0);
  seAtOnce->setValue(Settings.AtOnce());
  // The setters above signal only real changes, so the note is brought up to date once more.
  ShowNotTaken();

  cbLimitHist->setChecked(Settings.LimitHistory);
  eLimitHist->setText(QString::number(Settings.LimitHistoryCount));
  eOutputFormat->setText(OutputFormatBytes.Show(Settings.OutputFormat));
  eOutputFormat->setCursorPosition(0);  // show a long template from its start
  // Only the two program items name a program; "Custom" is no program's name, so a
  // stored "custom" is a custom program like any other.
  cbDailyCheck->setChecked(Settings.DailyToolCheck);
  // KeptPath is empty until SetStoreFolder is called. When the kept file has gone, its path falls
  // through to the custom box and stays visible there.
  if (!KeptPath.empty() && Settings.Executable == KeptPath && rbKept->isEnabled()) {
    SetExeItemIndex(kKeptItem);
    return;
  }
  // Stops before "Custom", so a program stored under that very name reaches the custom box below.
  for (int i = 0; i < kCustomItem; ++i) {
    if (Platform::SameTextLocale(Settings.Executable, kExeCaptions[i])) {
      SetExeItemIndex(i);
      return;
    }
  }
  SetExeItemIndex(kCustomItem);
  eCustomExe->setText(CustomExeBytes.Show(Settings.Executable));
  eCustomExe->setCursorPosition(0);
}

// Runs from the toggle signal and again from SetExeItemIndex, so it must bear being repeated.
// Hiding the custom box keeps its text, which is there again when the user goes back to Custom.
void TOptionsForm::rgExeSelectionChanged() {
  eCustomExe->setVisible(ExeItemIndex() == kCustomItem);
  // The group is one Tab stop, on its selected item, as a radio group is.
  for (QRadioButton* item : {rgExeItems[0], rgExeItems[1], rgExeItems[2], rbKept})
    item->setFocusPolicy(item->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

// All checks come before the first write to Settings, so a refusal leaves them untouched and the
// window open with the focus in the box to correct.
void TOptionsForm::btnApplyClick() {
  // A custom program without a name would silently become youtube-dl.
  if (ExeItemIndex() == kCustomItem && eCustomExe->text().isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Options"), QString::fromUtf8(kNoCustomName),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("NoCustomName"));
    box.exec();
    eCustomExe->setFocus();
    return;
  }
  // The checks and the later ApplyTo work on this one reading of the controls.
  const TDownloadChoices chosen = ShownChoices();
  const auto refuse = [this](const QString& text, const char* name, QLineEdit* edit) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Options"), text, QMessageBox::Ok, this);
    box.setObjectName(QLatin1String(name));
    box.exec();
    edit->setFocus();
  };
  if (!ValidSpeedLimit(chosen.SpeedLimit))
    return refuse(QString::fromUtf8(kBadSpeedLimit), "BadSpeedLimit", eSpeedLimit);
  if (const std::string problem = ExtraArgumentsProblem(chosen.ExtraArguments); !problem.empty())
    return refuse(QStringLiteral("The extra arguments cannot be used: ") + Dialogs::ToQ(problem) +
                      QStringLiteral("."),
                  "BadExtraArguments", eExtraArgs);
  chosen.ApplyTo(Settings);
  // Only the way of giving cookies that is chosen is kept.
  if (cbCookies->currentIndex() != 1) Settings.CookiesFile.clear();
  Settings.LimitHistory = cbLimitHist->isChecked();
  // A count that is no number is not refused here: LimitCountOf makes it 50.
  Settings.LimitHistoryCount = LimitCountOf(FromQ(eLimitHist->text()));
  Settings.OutputFormat = OutputFormatBytes.Read(eOutputFormat->text());
  Settings.DailyToolCheck = cbDailyCheck->isChecked();
  Settings.DownloadsAtOnce = seAtOnce->value();
  // The first two items store their caption as the program's name, the kept item stores its path,
  // and Custom stores what was typed.
  const int item = ExeItemIndex();
  if (item >= 0 && item < kCustomItem)
    Settings.Executable = kExeCaptions[item];
  else if (item == kKeptItem)
    Settings.Executable = KeptPath;
  else
    Settings.Executable = CustomExeBytes.Read(eCustomExe->text());
  if (Settings.Executable.empty()) Settings.Executable = kDefaultExecutable;
  // Set before close(), so that whoever runs the window finds the result once it has closed.
  CloseResult = 1;
  close();
}

void TOptionsForm::btnDefaultsClick() {
  Settings.SetDefaults();
  // The program a first start would call, not one that is not there.
  Settings.Executable = InstalledDefaultExecutable();
  // The controls follow the settings just reset, and AskTool then takes the name from the
  // controls; the calls cannot be swapped.
  SettingsToControls();
  if (isVisible()) AskTool();
}

void TOptionsForm::btnCancelClick() {
  CloseResult = 2;
  close();
}

// Defined in this file, where TAsker is complete, because destroying the pointer to it needs the
// full type. That destruction joins the worker before the QDialog base goes, and Qt drops calls
// still queued for a destroyed object.
TOptionsForm::~TOptionsForm() = default;

// Builds the group in three steps: controls, grid, connections. With the connections last, filling
// the combo box sets off no handler that would read a control not yet made.
void TOptionsForm::MakeDownloadsSection() {
  gbDownloads = new QGroupBox(QStringLiteral("Downloads"), this);
  gbDownloads->setObjectName(QStringLiteral("gbDownloads"));
  lblCookies = new QLabel(QStringLiteral("Cookies:"), gbDownloads);
  // The order of the items is relied on by index: 0 none, 1 a file, browsers from 2 on.
  // SettingsToControls and ShownChoices count the same way.
  cbCookies = new QComboBox(gbDownloads);
  cbCookies->addItem(QStringLiteral("None"));
  cbCookies->addItem(QStringLiteral("From a cookies file"));
  for (const std::string_view browser : kCookieBrowsers) {
    QString name = QString::fromLatin1(browser.data(), qsizetype(browser.size()));
    // Only the caption gets a capital; the item's data keeps the name as listed, and that is what
    // is stored. A name must not be empty, since its first letter is taken.
    name[0] = name[0].toUpper();
    cbCookies->addItem(QStringLiteral("From ") + name,
                       QByteArray(browser.data(), qsizetype(browser.size())));
  }
  lblCookies->setBuddy(cbCookies);
  cbCookies->setAccessibleName(QStringLiteral("Cookies"));
  eCookiesFile = new QLineEdit(gbDownloads);
  eCookiesFile->setAccessibleName(QStringLiteral("Cookies file"));
  eCookiesFile->setPlaceholderText(QStringLiteral("cookies.txt file"));
  lblSpeedLimit = new QLabel(QStringLiteral("Speed limit:"), gbDownloads);
  eSpeedLimit = new QLineEdit(gbDownloads);
  eSpeedLimit->setPlaceholderText(QStringLiteral("none; 500K, 4.2M"));
  eSpeedLimit->setToolTip(QStringLiteral("Bytes a second, with K, M or G after the number"));
  lblSpeedLimit->setBuddy(eSpeedLimit);
  cbEmbedSubs = new QCheckBox(QStringLiteral("Embed subtitles"), gbDownloads);
  cbEmbedThumbnail = new QCheckBox(QStringLiteral("Embed thumbnail"), gbDownloads);
  cbEmbedMetadata = new QCheckBox(QStringLiteral("Embed metadata"), gbDownloads);
  cbEmbedChapters = new QCheckBox(QStringLiteral("Embed chapters"), gbDownloads);
  cbSponsorBlock =
      new QCheckBox(QStringLiteral("Remove sponsored segments (SponsorBlock)"), gbDownloads);
  lblExtraArgs = new QLabel(QStringLiteral("Extra arguments:"), gbDownloads);
  eExtraArgs = new QLineEdit(gbDownloads);
  eExtraArgs->setToolTip(
      QStringLiteral("Given to the program before the address, split as a shell splits words"));
  lblExtraArgs->setBuddy(eExtraArgs);
  lblAtOnce = new QLabel(QStringLiteral("Downloads at once:"), gbDownloads);
  seAtOnce = new QSpinBox(gbDownloads);
  seAtOnce->setRange(kMinAtOnce, kMaxAtOnce);
  seAtOnce->setToolTip(QStringLiteral("The others wait in the queue and start in order"));
  lblAtOnce->setBuddy(seAtOnce);
  seAtOnce->setAccessibleName(QStringLiteral("Downloads at once"));
  lblNotTaken = new QLabel(gbDownloads);
  lblNotTaken->setObjectName(QStringLiteral("lblNotTaken"));
  lblNotTaken->setWordWrap(true);
  // Two lines kept for it, so the section keeps its size as the choices change.
  lblNotTaken->setMinimumHeight(2 * QFontMetrics(lblNotTaken->font()).lineSpacing());

  // Three columns: the captions, their fields, and a wide one that holds the cookies file. Check
  // boxes on the left span the first two columns.
  auto* grid = new QGridLayout(gbDownloads);
  grid->addWidget(lblCookies, 0, 0);
  grid->addWidget(cbCookies, 0, 1);
  grid->addWidget(eCookiesFile, 0, 2);
  grid->addWidget(lblSpeedLimit, 1, 0);
  grid->addWidget(eSpeedLimit, 1, 1);
  grid->addWidget(cbEmbedSubs, 2, 0, 1, 2);
  grid->addWidget(cbEmbedThumbnail, 2, 2);
  grid->addWidget(cbEmbedMetadata, 3, 0, 1, 2);
  grid->addWidget(cbEmbedChapters, 3, 2);
  grid->addWidget(cbSponsorBlock, 4, 0, 1, 3);
  grid->addWidget(lblExtraArgs, 5, 0);
  grid->addWidget(eExtraArgs, 5, 1, 1, 2);
  grid->addWidget(lblAtOnce, 6, 0);
  grid->addWidget(seAtOnce, 6, 1);
  grid->addWidget(lblNotTaken, 7, 0, 1, 3);
  // Extra width goes to the third column, so the cookies file and the extra arguments gain from a
  // wider window.
  grid->setColumnStretch(2, 1);

  const auto changed = [this] { ShowNotTaken(); };
  connect(cbCookies, &QComboBox::currentIndexChanged, this, [this] {
    eCookiesFile->setEnabled(cbCookies->currentIndex() == 1);
    ShowNotTaken();
  });
  connect(eCookiesFile, &QLineEdit::textChanged, this, changed);
  connect(eSpeedLimit, &QLineEdit::textChanged, this, changed);
  connect(eExtraArgs, &QLineEdit::textChanged, this, changed);
  for (QCheckBox* box : {cbEmbedSubs, cbEmbedThumbnail, cbEmbedMetadata, cbEmbedChapters, cbSponsorBlock})
    connect(box, &QCheckBox::toggled, this, changed);
}

// Reads the controls without touching Settings. Apply and ShowNotTaken both use it, so the note
// speaks of the values that Apply would store.
TDownloadChoices TOptionsForm::ShownChoices() const {
  TDownloadChoices c;
  const int cookies = cbCookies->currentIndex();
  // At most one of the two cookie fields is filled. A path left in the disabled box is ignored
  // unless its item is the chosen one.
  if (cookies >= 2) c.CookiesBrowser = cbCookies->currentData().toByteArray().toStdString();
  if (cookies == 1) c.CookiesFile = CookiesFileBytes.Read(eCookiesFile->text());
  c.SpeedLimit = FromQ(eSpeedLimit->text().trimmed());
  c.EmbedSubtitles = cbEmbedSubs->isChecked();
  c.EmbedThumbnail = cbEmbedThumbnail->isChecked();
  c.EmbedMetadata = cbEmbedMetadata->isChecked();
  c.EmbedChapters = cbEmbedChapters->isChecked();
  c.RemoveSponsors = cbSponsorBlock->isChecked();
  c.ExtraArguments = ExtraArgsBytes.Read(eExtraArgs->text());
  return c;
}

// Writes up to two notes: what is wrong with the extra arguments, and which choices the program
// cannot take. With neither, the label is emptied.
void TOptionsForm::ShowNotTaken() {
  const TDownloadChoices chosen = ShownChoices();
  std::string text;
  if (const std::string problem = ExtraArgumentsProblem(chosen.ExtraArguments); !problem.empty())
    text = "Extra arguments: " + problem + ".";
  // The second note needs the kind of the program, so it waits for an answer; a program that could
  // not be started gets none.
  if (HaveFacts && Facts.Answered) {
    std::vector<std::string> notTaken;
    // Called for the list it fills; the arguments it returns are not used here.
    ChoiceArguments(chosen, Facts.Kind, true, &notTaken);
    // The extra arguments have their own sentence above, so they are taken out of the list. If
    // nothing else was in it, no second sentence follows.
    notTaken.erase(std::remove(notTaken.begin(), notTaken.end(), "the extra arguments"),
                   notTaken.end());
    if (!notTaken.empty()) {
      const std::string who = Facts.Kind == TToolKind::YoutubeDl ? "youtube-dl"
                              : Facts.Kind == TToolKind::YtDlp   ? "yt-dlp"
                                                                 : "This program";
      std::string list;
      // Joins the entries as a sentence does: one stands alone, two give "a and b", three give "a,
      // b and c".
      for (std::size_t i = 0; i < notTaken.size(); ++i)
        list += (i == 0 ? "" : i + 1 == notTaken.size() ? " and " : ", ") + notTaken[i];
      if (!text.empty()) text += " ";
      text += who + " cannot take " + list + "; Morva leaves them out.";
    }
  }
  lblNotTaken->setText(Dialogs::ToQ(text));
}

// Chooses as btnApplyClick does, but without the fallback to a default name: an empty custom box
// gives an empty string, on which AskTool clears its label.
std::string TOptionsForm::ChosenExecutable() const {
  const int item = ExeItemIndex();
  if (item >= 0 && item < kCustomItem) return kExeCaptions[item];
  if (item == kKeptItem) return KeptPath;
  return CustomExeBytes.Read(eCustomExe->text());
}

void TOptionsForm::AskTool() {
  const std::string exe = ChosenExecutable();
  // The same name is not asked twice while its answer is known or on its way. UpdateFinished
  // clears AskedFor to get past this when the file behind the name has changed.
  if (exe == AskedFor && (HaveFacts || Asker)) return;
  AskedFor = exe;
  HaveFacts = false;
  // Waits on the GUI thread until the old question has ended; raising Stop is what keeps that wait
  // from lasting as long as the program does.
  Asker.reset();  // stops and joins a question still asked
  if (exe.empty()) {
    lblTool->clear();
    ShowNotTaken();
    return;
  }
  lblTool->setText(QStringLiteral("Asking ") + Dialogs::ToQ(exe) + QStringLiteral(" its version..."));
  Asker = std::make_unique<TAsker>();
  // Points into the object that owns the thread and joins it when destroyed, so it outlives its
  // use in the worker.
  const TWakeup* stop = &Asker->Stop;
  // The worker gets its own copy of the name and touches no control; the labels change only in the
  // queued call on the GUI thread.
  Asker->Worker = std::thread([this, exe, stop] {
    const TToolFacts facts = ProbeTool(exe, stop);
    if (stop->Raised()) return;
    // Queued to the window, which joins this thread before it goes.
    QMetaObject::invokeMethod(this, [this, facts, exe] {
      // An answer may already be queued when another program is chosen. Comparing the names drops
      // it, so an old version is not shown under a new name.
      if (exe == AskedFor) ToolAnswer(facts);
    }, Qt::QueuedConnection);
  });
}

// Runs on the GUI thread with the answer for AskedFor. Facts is stored before ShowNotTaken, which
// reads the program's kind from it.
void TOptionsForm::ToolAnswer(const TToolFacts& facts) {
  Facts = facts;
  HaveFacts = true;
  lblTool->setText(Dialogs::ToQ(ToolFactsText(AskedFor, facts, Platform::NowOle())));
  // Only an answer from the kept copy itself may put a version into that item's caption.
  if (AskedFor == KeptPath && facts.Answered && !facts.Version.empty()) {
    rbKept->setText(QStringLiteral("yt-dlp kept by Morva (") + Dialogs::ToQ(facts.Version) +
                    QStringLiteral(")"));
    // The layout was made for the caption without its version; the group is wide
    // enough for the custom box's path, so the longer caption fits in it.
    rbKept->resize(std::min(std::max(rbKept->width(), rbKept->sizeHint().width()),
                            rgExe->width() - rbKept->x()),
                   rbKept->height());
  }
  ShowNotTaken();
}

// Turns on the kept copy and its download; a second call does nothing. It belongs before the
// window is shown, since SettingsToControls recognises the kept program by KeptPath and would
// otherwise put its path into the custom box.
void TOptionsForm::SetStoreFolder(const std::string& storeFolder) {
  if (Update) return;
  Update = new TToolUpdater(storeFolder, this);
  KeptPath = Update->KeptPath();
  btnGetLatest->setEnabled(true);
  ShowKept();
  connect(btnGetLatest, &QPushButton::clicked, this, [this] {
    lblUpdate->hide();
    // A range of 0 to 0 makes the bar show activity without an amount, until the first size is
    // known.
    pbUpdate->setRange(0, 0);
    pbUpdate->show();
    btnStopUpdate->show();
    btnGetLatest->setEnabled(false);
    // Last, because Start can emit Finished before it returns. UpdateFinished must find the bar
    // and the button already switched, or they would stay in the running state.
    Update->Start();
  });
  connect(btnStopUpdate, &QPushButton::clicked, Update, &TToolUpdater::Cancel);
  // Choosing Morva's copy is choosing to have it kept current.
  connect(rbKept, &QRadioButton::clicked, cbDailyCheck, [this] { cbDailyCheck->setChecked(true); });
  connect(Update, &TToolUpdater::Progress, this, [this](qint64 received, qint64 total) {
    // In KiB, so that the bar's int range holds any size.
    if (total > 0) pbUpdate->setRange(0, int(total / 1024));
    // In the unit of the range: 36700160 bytes become 35840. While the total is unknown, -1, the
    // range is left as it is.
    pbUpdate->setValue(int(received / 1024));
  });
  connect(Update, &TToolUpdater::Finished, this, &TOptionsForm::UpdateFinished);
}

// Called when the store folder is set and again after an install, the moments when the file's
// presence is looked at.
void TOptionsForm::ShowKept() {
  rbKept->setEnabled(!KeptPath.empty() && Platform::FileExists(KeptPath));
}

void TOptionsForm::UpdateFinished(bool installed, const QString& message) {
  // Asked before the button is hidden, since hiding it moves the focus elsewhere. Get the latest
  // is enabled before it takes the focus, because a disabled button cannot have it.
  const bool hadFocus = btnStopUpdate->hasFocus();
  pbUpdate->hide();
  btnStopUpdate->hide();
  btnGetLatest->setEnabled(true);
  if (hadFocus) btnGetLatest->setFocus();
  // The text goes in before LayOut, which measures it to find the height of the row.
  lblUpdate->setText(message);
  lblUpdate->show();
  LayOut();
  // Also the way out when the kept copy was already the latest, which is reported as not
  // installed: the choice of program then stays as it was.
  if (!installed) return;
  // Enables the kept item, without which SetExeItemIndex below would ignore the request.
  ShowKept();
  // The new copy is the one to call, asked anew for its version, and kept current.
  AskedFor.clear();
  // The path is the same but the file behind it is new, so the old answer must not count as known.
  HaveFacts = false;
  SetExeItemIndex(kKeptItem);
  cbDailyCheck->setChecked(true);
  AskTool();
}
