#include "dialogs/formats.h"

#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTreeWidget>
#include <algorithm>

#include "dialogs/DialogSupport.h"
#include "dialogs/FormatWords.h"

using Dialogs::ShownQ;

namespace {
// Design client size and the margins the anchored controls keep to its edges: the list
// ends 8 above the button, the button 10 above the bottom and 6 left of the right edge.
constexpr int kWidth = 768, kHeight = 443;
constexpr int kListRightGap = kWidth - (8 + 754);
constexpr int kListToBack = 408 - 400, kBackRight = kWidth - (687 + 75), kBackBottom = 10;
}  // namespace

TFormatsForm::TFormatsForm(QWidget* mainForm, const std::vector<std::string>& formatLines)
    : QDialog(mainForm), MainForm(mainForm), FormatLines(formatLines) {
  setWindowTitle("Formats");
  setObjectName("FormatsForm");

  lvMain = new QTreeWidget(this);
  lvMain->setGeometry(8, 0, 754, 400);
  lvMain->setAccessibleName("Formats");
  Dialogs::SetUpReportList(lvMain, {{"Code", 128, 64}, {"Extension", 64, 64}, {"Note", 546, 128}});
  lvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  btnBack = Dialogs::PlainButton("Back", this);
  BackSize = Dialogs::ButtonSize(btnBack, {75, 25});
  btnBack->resize(BackSize);

  setTabOrder(lvMain, btnBack);
  lvMain->setFocus();
  connect(btnBack, &QPushButton::clicked, this, &QDialog::close);
  new Dialogs::TEscapeCloses(this, [this] { close(); });
  // Enter, or a double click where the desktop activates items so.
  connect(lvMain, &QTreeWidget::activated, this,
          [this](const QModelIndex& index) { lvMainActivated(index.row()); });
  // The design size, or more when a larger font widened the columns.
  const int listWidth = std::max(754, lvMain->header()->length() + 2 * lvMain->frameWidth());
  resize(std::max(kWidth, 8 + listWidth + kListRightGap), Dialogs::Scaled(this, kHeight));
}

void TFormatsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // lvMain is anchored to all four edges, btnBack to the right and bottom.
  const int w = event->size().width(), h = event->size().height();
  const int backTop = h - kBackBottom - BackSize.height();
  lvMain->setGeometry(8, 0, std::max(0, w - 8 - kListRightGap), std::max(0, backTop - kListToBack));
  btnBack->move(w - kBackRight - BackSize.width(), backTop);
}

void TFormatsForm::setVisible(bool visible) {
  // Placed before the window exists, so that the window manager puts its frame there.
  const bool appearing = visible && !isVisible();
  if (appearing) Dialogs::CentreOver(this, MainForm);
  QDialog::setVisible(visible);
  if (appearing) Dialogs::RecentreWhenFramed(this, MainForm);
}

void TFormatsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFormatsForm::FormShow() {
  lvMain->clear();
  QList<QTreeWidgetItem*> rows;
  for (const std::string& line : FormatLines) {
    const TFormatRow row = FormatRowOf(line);
    rows << new QTreeWidgetItem(
        QStringList{ShownQ(row.Code), ShownQ(row.Extension), ShownQ(row.Note)});
  }
  lvMain->addTopLevelItems(rows);
}

void TFormatsForm::lvMainActivated(int row) {
  // Rows are made one per line, in order, and never sorted.
  if (row < 0 || std::size_t(row) >= FormatLines.size()) return;
  Picked = FormatRowOf(FormatLines[std::size_t(row)]).Code;
  close();
}
