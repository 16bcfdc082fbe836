#include "dialogs/options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <limits>

#include "dialogs/DialogSupport.h"
#include "engine/Options.h"
#include "platform/Platform.h"

using Dialogs::FromQ;

namespace {
const char* const kExeCaptions[3] = {"youtube-dl", "yt-dlp", "Custom"};
constexpr int kCustomItem = 2;
constexpr int32_t kFallbackCount = 50;
}  // namespace

const char* const kNoCustomName =
    "Type the name or the full path of the program to call beside Custom, "
    "or choose youtube-dl or yt-dlp.";

int32_t LimitCountOf(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return kFallbackCount;
  // Accumulate as a negative number so that the minimum value fits too.
  int64_t value = 0;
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
  for (int i = 0; i < 3; ++i) {
    rgExeItems[i] = new QRadioButton(kExeCaptions[i], rgExe);
    ExeGroup->addButton(rgExeItems[i], i);
  }
  eCustomExe = new QLineEdit(this);
  // No label of its own: it is named after the item it stands beside.
  eCustomExe->setAccessibleName("Custom");
  eCustomExe->hide();

  btnApply = Dialogs::PlainButton("Apply", this);
  btnDefaults = Dialogs::PlainButton("Defaults", this);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  LayOut();

  setTabOrder(btnApply, btnCancel);
  setTabOrder(btnCancel, cbLimitHist);
  setTabOrder(cbLimitHist, eLimitHist);
  setTabOrder(eLimitHist, btnDefaults);
  setTabOrder(btnDefaults, eOutputFormat);
  setTabOrder(eOutputFormat, rgExeItems[0]);
  setTabOrder(rgExeItems[0], rgExeItems[1]);
  setTabOrder(rgExeItems[1], rgExeItems[2]);
  setTabOrder(rgExeItems[2], eCustomExe);
  btnApply->setFocus();
  // Line edits keep their key releases to themselves; Escape must close from them too.
  for (QLineEdit* edit : {eLimitHist, eOutputFormat, eCustomExe}) edit->installEventFilter(this);

  connect(ExeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) rgExeSelectionChanged();
  });
  connect(btnApply, &QPushButton::clicked, this, &TOptionsForm::btnApplyClick);
  connect(btnDefaults, &QPushButton::clicked, this, &TOptionsForm::btnDefaultsClick);
  connect(btnCancel, &QPushButton::clicked, this, &TOptionsForm::btnCancelClick);
}

void TOptionsForm::LayOut() {
  // The design's places and sizes, each grown to what its text needs at the window's
  // font; whatever grows pushes the controls after it right or down, and the window
  // grows around them. At the design font this is the design itself.
  const auto need = [](QWidget* w, int width, int height) {
    const QSize hint = w->sizeHint();
    return QSize(std::max(width, hint.width()), std::max(height, hint.height()));
  };
  const QSize check = need(cbLimitHist, 151, 22);
  const QSize count(std::max(40, Dialogs::Scaled(this, 40)), need(eLimitHist, 0, 29).height());
  const QSize tail = need(lblTail, 92, 15);
  const int row1 = std::max({29, check.height(), count.height(), tail.height()});
  cbLimitHist->setGeometry(16, 16, check.width(), check.height());
  eLimitHist->setGeometry(16 + check.width(), 16, count.width(), count.height());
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
  for (QRadioButton* item : rgExeItems) {
    itemHeight = std::max(itemHeight, item->sizeHint().height());
    itemWidth = std::max(itemWidth, item->sizeHint().width());
  }
  const int pitch = std::max(24, itemHeight + 2);
  for (int i = 0; i < 3; ++i) rgExeItems[i]->setGeometry(8, caption + i * pitch, itemWidth, itemHeight);
  // The custom box sits inside the frame, right of the third item's caption.
  const QSize custom(Dialogs::Scaled(this, 110), need(eCustomExe, 0, 27).height());
  const int customLeft = std::max(91, 8 + rgExeItems[2]->sizeHint().width() + 4);
  const int customTop = caption + 2 * pitch + (itemHeight - custom.height()) / 2 - 1;
  const QSize group(std::max({203, 8 + itemWidth + 8, customLeft + custom.width() + 2}),
                    std::max(92, std::max(caption + 2 * pitch + itemHeight,
                                          customTop + custom.height()) + 2));
  rgExe->setGeometry(13, top3, group.width(), group.height());
  eCustomExe->setGeometry(13 + customLeft, top3 + customTop, custom.width(),
                          custom.height());

  const QSize apply = Dialogs::ButtonSize(btnApply, {75, 25});
  const QSize defaults = Dialogs::ButtonSize(btnDefaults, {75, 25});
  const QSize cancel = Dialogs::ButtonSize(btnCancel, {75, 25});
  const int buttons = std::max({apply.height(), defaults.height(), cancel.height()});
  const int top4 = std::max(208, rgExe->geometry().bottom() + 1 + 12);
  const int width = std::max({378, eOutputFormat->geometry().right() + 1 + 2,
                              lblTail->geometry().right() + 1 + 8, rgExe->geometry().right() + 1 + 8,
                              13 + apply.width() + defaults.width() + cancel.width() + 10 + 6});
  const int cancelLeft = width - 6 - cancel.width();
  const int defaultsLeft = cancelLeft - 5 - defaults.width();
  btnCancel->setGeometry(cancelLeft, top4, cancel.width(), buttons);
  btnDefaults->setGeometry(defaultsLeft, top4, defaults.width(), buttons);
  btnApply->setGeometry(defaultsLeft - 5 - apply.width(), top4, apply.width(), buttons);
  setFixedSize(width, top4 + buttons + 8);
}

int TOptionsForm::ExeItemIndex() const {
  return ExeGroup->checkedId();
}

void TOptionsForm::SetExeItemIndex(int index) {
  if (index < 0 || index > kCustomItem) return;
  rgExeItems[index]->setChecked(true);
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
  if (!event->spontaneous()) FormShow();
}

void TOptionsForm::FormShow() {
  eLimitHist->move(cbLimitHist->x() + cbLimitHist->width(), eLimitHist->y());
  lblTail->move(eLimitHist->x() + eLimitHist->width() + 2, lblTail->y());
  CloseResult = 2;
  SettingsToControls();
  btnApply->setFocus();
}

void TOptionsForm::SettingsToControls() {
  cbLimitHist->setChecked(Settings.LimitHistory);
  eLimitHist->setText(QString::number(Settings.LimitHistoryCount));
  eOutputFormat->setText(OutputFormatBytes.Show(Settings.OutputFormat));
  eOutputFormat->setCursorPosition(0);  // show a long template from its start
  // Only the two program items name a program; "Custom" is no program's name, so a
  // stored "custom" is a custom program like any other.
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

void TOptionsForm::rgExeSelectionChanged() {
  eCustomExe->setVisible(ExeItemIndex() == kCustomItem);
  // The group is one Tab stop, on its selected item, as a radio group is.
  for (int i = 0; i < 3; ++i)
    rgExeItems[i]->setFocusPolicy(rgExeItems[i]->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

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
  Settings.LimitHistory = cbLimitHist->isChecked();
  Settings.LimitHistoryCount = LimitCountOf(FromQ(eLimitHist->text()));
  Settings.OutputFormat = OutputFormatBytes.Read(eOutputFormat->text());
  const int item = ExeItemIndex();
  if (item >= 0 && item < kCustomItem)
    Settings.Executable = kExeCaptions[item];
  else
    Settings.Executable = CustomExeBytes.Read(eCustomExe->text());
  if (Settings.Executable.empty()) Settings.Executable = kDefaultExecutable;
  CloseResult = 1;
  close();
}

void TOptionsForm::btnDefaultsClick() {
  Settings.SetDefaults();
  // The program a first start would call, not one that is not there.
  Settings.Executable = InstalledDefaultExecutable();
  SettingsToControls();
}

void TOptionsForm::btnCancelClick() {
  CloseResult = 2;
  close();
}

void TOptionsForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on the key press; the window closes on the key release instead.
  if (event->key() == Qt::Key_Escape) {
    EscapeKey.FreshPress(event);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TOptionsForm::keyReleaseEvent(QKeyEvent* event) {
  if (!FormKeyUp(event)) QDialog::keyReleaseEvent(event);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) EscapeKey.FreshPress(key);
  }
  if (event->type() == QEvent::KeyRelease && FormKeyUp(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

bool TOptionsForm::FormKeyUp(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return false;
  // Only a keystroke that began here closes the window: the Escape that closed a text
  // box's menu arrives here with its release alone.
  if (EscapeKey.OwnRelease(event)) close();  // CloseResult is still 2 from the show: a Cancel
  return true;
}
