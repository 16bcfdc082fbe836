#include "dialogs/formats.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTreeWidget>
#include <algorithm>

#include "dialogs/DialogSupport.h"
#include "dialogs/FormatWords.h"

using Dialogs::ToQ;

namespace {
// Design client size and the margins the anchored controls keep to its edges.
constexpr int kWidth = 768, kHeight = 443;
constexpr int kListRightGap = kWidth - (8 + 754), kListBottomGap = kHeight - 400;
constexpr int kBackRight = kWidth - 687, kBackBottom = kHeight - 408;
}  // namespace

TFormatsForm::TFormatsForm(QWidget* mainForm, const std::vector<std::string>& formatLines)
    : QDialog(mainForm), MainForm(mainForm), FormatLines(formatLines) {
  setWindowTitle("Formats");
  setObjectName("FormatsForm");

  lvMain = new QTreeWidget(this);
  lvMain->setGeometry(8, 0, 754, 400);
  Dialogs::SetUpReportList(lvMain, {{"Code", 128, 64}, {"Extension", 64, 64}, {"Note", 546, 128}});
  lvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  btnBack = Dialogs::PlainButton("Back", this);
  btnBack->setGeometry(687, 408, 75, 25);

  setTabOrder(lvMain, btnBack);
  lvMain->setFocus();
  connect(btnBack, &QPushButton::clicked, this, &QDialog::close);
  resize(kWidth, kHeight);
}

void TFormatsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // lvMain is anchored to all four edges, btnBack to the right and bottom.
  const int w = event->size().width(), h = event->size().height();
  lvMain->setGeometry(8, 0, std::max(0, w - 8 - kListRightGap), std::max(0, h - kListBottomGap));
  btnBack->move(w - kBackRight, h - kBackBottom);
}

void TFormatsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFormatsForm::FormShow() {
  Dialogs::CentreOver(this, MainForm);
  lvMain->clear();
  QList<QTreeWidgetItem*> rows;
  for (const std::string& line : FormatLines) {
    const TFormatRow row = FormatRowOf(line);
    rows << new QTreeWidgetItem(QStringList{ToQ(row.Code), ToQ(row.Extension), ToQ(row.Note)});
  }
  lvMain->addTopLevelItems(rows);
}
