#include "dialogs/options.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <limits>

#include "dialogs/DialogSupport.h"
#include "engine/Options.h"
#include "platform/Platform.h"

using Dialogs::FromQ;
using Dialogs::ToQ;

namespace {
const char* const kExeCaptions[3] = {"youtube-dl", "yt-dlp", "Custom"};
constexpr int kCustomItem = 2;
constexpr int32_t kFallbackCount = 50;
}  // namespace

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

TOptionsForm::TOptionsForm(QWidget* mainForm) : QDialog(mainForm), MainForm(mainForm) {
  setWindowTitle("Options");
  setObjectName("OptionsForm");
  setFixedSize(378, 241);

  cbLimitHist = new QCheckBox("Show only the first ", this);
  cbLimitHist->setGeometry(16, 16, 151, 22);
  eLimitHist = new QLineEdit("50", this);
  eLimitHist->setGeometry(168, 16, 40, 29);
  lblTail = new QLabel("history items", this);
  lblTail->setGeometry(212, 18, 92, 15);
  Label2 = new QLabel("Output format: ", this);
  Label2->setGeometry(16, 64, 105, 20);
  eOutputFormat = new QLineEdit(this);
  eOutputFormat->setGeometry(128, 60, 248, 29);

  rgExe = new QGroupBox("Executable to call", this);
  rgExe->setGeometry(13, 104, 203, 92);
  ExeGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    rgExeItems[i] = new QRadioButton(kExeCaptions[i], rgExe);
    // One column, the items share the space under the caption.
    rgExeItems[i]->setGeometry(8, 18 + i * 24, 187, 22);
    ExeGroup->addButton(rgExeItems[i], i);
  }
  eCustomExe = new QLineEdit(this);
  // Two pixels narrower and shorter than designed, so that the group's frame stays visible.
  eCustomExe->setGeometry(104, 167, 110, 27);
  eCustomExe->hide();

  btnApply = Dialogs::PlainButton("Apply", this);
  btnApply->setGeometry(137, 208, 75, 25);
  btnDefaults = Dialogs::PlainButton("Defaults", this);
  btnDefaults->setGeometry(217, 208, 75, 25);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  btnCancel->setGeometry(297, 208, 75, 25);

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

int TOptionsForm::ExeItemIndex() const {
  return ExeGroup->checkedId();
}

void TOptionsForm::SetExeItemIndex(int index) {
  if (index < 0 || index > kCustomItem) return;
  rgExeItems[index]->setChecked(true);
  // Re-selecting the checked item emits nothing; the visibility must still follow.
  rgExeSelectionChanged();
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);  // Qt's own placement first, so ours wins
  if (!event->spontaneous()) FormShow();
}

void TOptionsForm::FormShow() {
  Dialogs::CentreOver(this, MainForm);
  eLimitHist->move(cbLimitHist->x() + cbLimitHist->width(), eLimitHist->y());
  lblTail->move(eLimitHist->x() + eLimitHist->width() + 2, lblTail->y());
  CloseResult = 2;
  SettingsToControls();
  btnApply->setFocus();
}

void TOptionsForm::SettingsToControls() {
  cbLimitHist->setChecked(Options.LimitHistory);
  eLimitHist->setText(QString::number(Options.LimitHistoryCount));
  eOutputFormat->setText(ToQ(Options.OutputFormat));
  eOutputFormat->setCursorPosition(0);  // show a long template from its start
  for (int i = 0; i < 3; ++i) {
    if (Platform::SameTextLocale(Options.Executable, kExeCaptions[i])) {
      SetExeItemIndex(i);
      return;
    }
  }
  SetExeItemIndex(kCustomItem);
  eCustomExe->setText(ToQ(Options.Executable));
  eCustomExe->setCursorPosition(0);
}

void TOptionsForm::rgExeSelectionChanged() {
  eCustomExe->setVisible(ExeItemIndex() == kCustomItem);
  // The group is one Tab stop, on its selected item, as a radio group is.
  for (int i = 0; i < 3; ++i)
    rgExeItems[i]->setFocusPolicy(rgExeItems[i]->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void TOptionsForm::btnApplyClick() {
  Options.LimitHistory = cbLimitHist->isChecked();
  Options.LimitHistoryCount = LimitCountOf(FromQ(eLimitHist->text()));
  Options.OutputFormat = FromQ(eOutputFormat->text());
  const int item = ExeItemIndex();
  if (item >= 0 && item < kCustomItem)
    Options.Executable = kExeCaptions[item];
  else
    Options.Executable = FromQ(eCustomExe->text());
  if (Options.Executable.empty()) Options.Executable = kDefaultExecutable;
  CloseResult = 1;
  close();
}

void TOptionsForm::btnDefaultsClick() {
  Options.SetDefaults();
  SettingsToControls();
}

void TOptionsForm::btnCancelClick() {
  CloseResult = 2;
  close();
}

void TOptionsForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on the key press; the window closes on the key release instead.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TOptionsForm::keyReleaseEvent(QKeyEvent* event) {
  if (!FormKeyUp(event)) QDialog::keyReleaseEvent(event);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease && FormKeyUp(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

bool TOptionsForm::FormKeyUp(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || event->isAutoRepeat()) return false;
  close();  // CloseResult is still 2 from the show: a Cancel
  return true;
}
