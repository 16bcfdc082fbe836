/*
 * Shows a playlist's entries as a checkable, filterable list and hands back the addresses of the
 * checked ones. The model keeps texts and check marks by entry index, while Shown holds the entry
 * indexes that pass the filter, so filtering changes which rows appear and not what is checked.
 * Changes to the checks go through setData, Toggle or CheckShown, and the ChecksChanged signal has
 * the window rewrite its count and enable or disable OK. OK fills Chosen and sets CloseResult to
 * 1; reject() leaves Chosen empty and sets it to 2.
 */
#include "dialogs/PlaylistSelect.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

using Dialogs::ToQ;

namespace {
// The order here is the order of the columns on screen; colCount must stay last, as columnCount
// returns it.
enum { colNumber, colTitle, colDuration, colCount };
}  // namespace

// Turns each entry's texts into QStrings once, so that data() does no conversion while the view
// paints or scrolls. Titles, Numbers, Durations and Checks run parallel to Entries and must keep
// its length and order.
TPlaylistModel::TPlaylistModel(std::vector<TPlaylistEntry> entries, QObject* parent)
    : QAbstractTableModel(parent), Entries(std::move(entries)) {
  const std::size_t n = Entries.size();
  Titles.reserve(n);
  Numbers.reserve(n);
  Durations.reserve(n);
  // Sized here and not just reserved, because the loop below writes Checks[i] by index.
  Checks.assign(n, false);
  Shown.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const TPlaylistEntry& e = Entries[i];
    Titles.push_back(e.Title.empty() ? QStringLiteral("(no title)") : ToQ(Text::ShownText(e.Title)));
    Numbers.push_back(QString::number(e.Number));
    Durations.push_back(ToQ(DurationText(e.Duration)));
    // An entry the tool gave no address for cannot be fetched on its own.
    Checks[i] = !e.Address.empty();
    // CheckedTotal must always equal the number of true values in Checks; setData and CheckShown
    // keep it in step the same way.
    if (Checks[i]) ++CheckedTotal;
    Shown.push_back(int(i));
  }
}

int TPlaylistModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row of this flat table, and rows have no children; a count here would make
  // the tree view look for nested rows.
  return parent.isValid() ? 0 : int(Shown.size());
}

int TPlaylistModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TPlaylistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(Shown.size())) return {};
  // Rows are positions in Shown, not entry indexes. With a filter that leaves entries 2 and 5,
  // Shown is {2, 5} and row 1 reads entry 5.
  const std::size_t entry = std::size_t(Shown[std::size_t(index.row())]);
  const bool fetchable = !Entries[entry].Address.empty();
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == colNumber) return Numbers[entry];
      if (index.column() == colTitle) return Titles[entry];
      return Durations[entry];
    case Qt::CheckStateRole:
      if (index.column() == colNumber) return Checks[entry] ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == colTitle) return int(Qt::AlignLeft | Qt::AlignVCenter);
      return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      // The reason an entry cannot be checked comes before its title, and shows on any column.
      if (!fetchable) return QStringLiteral("The tool named no address for this entry.");
      if (index.column() == colTitle) return Titles[entry];
      return {};
    default:
      return {};
  }
}

// Accepts a change of check state in the number column and refuses it for an entry without an
// address, so such an entry can never end up among the chosen ones.
bool TPlaylistModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != colNumber ||
      index.row() >= int(Shown.size()))
    return false;
  const std::size_t entry = std::size_t(Shown[std::size_t(index.row())]);
  if (Entries[entry].Address.empty()) return false;
  const bool checked = Qt::CheckState(value.toInt()) == Qt::Checked;
  // Setting the state it already has counts as success but must not reach the line that adjusts
  // CheckedTotal, or the total would drift.
  if (Checks[entry] == checked) return true;
  Checks[entry] = checked;
  CheckedTotal += checked ? 1 : -1;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // Sent after Checks and CheckedTotal agree again, since the connected ShowCount reads the total
  // at once.
  emit ChecksChanged();
  return true;
}

Qt::ItemFlags TPlaylistModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  const std::size_t entry = std::size_t(Shown[std::size_t(index.row())]);
  // Without this flag the box is still drawn, from the state data() returns, but a click does not
  // change it.
  if (index.column() == colNumber && !Entries[entry].Address.empty()) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TPlaylistModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    if (section == colNumber) return QStringLiteral("#");
    if (section == colTitle) return QStringLiteral("Title");
    if (section == colDuration) return QStringLiteral("Duration");
  }
  if (role == Qt::TextAlignmentRole)
    return int((section == colTitle ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  return {};
}

// Rebuilds Shown in entry order, matching the title as displayed and ignoring case; an empty text
// shows all entries. Checks is left alone, so hidden entries stay checked. The reset makes views
// drop their current row and selection, which the caller has to set again.
void TPlaylistModel::SetFilter(const QString& text) {
  beginResetModel();
  Shown.clear();
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (text.isEmpty() || Titles[i].contains(text, Qt::CaseInsensitive)) Shown.push_back(int(i));
  endResetModel();
}

// Works on the filtered rows alone: with 10 entries checked and 3 shown, unchecking leaves 7
// checked. Entries without an address are passed over.
void TPlaylistModel::CheckShown(bool checked) {
  for (int entry : Shown) {
    if (Entries[std::size_t(entry)].Address.empty() || Checks[std::size_t(entry)] == checked)
      continue;
    Checks[std::size_t(entry)] = checked;
    CheckedTotal += checked ? 1 : -1;
  }
  // One signal spans all rows instead of one per entry; with no rows shown the last row would be
  // -1, which is no valid index.
  if (!Shown.empty())
    emit dataChanged(index(0, colNumber), index(int(Shown.size()) - 1, colNumber),
                     {Qt::CheckStateRole});
  emit ChecksChanged();
}

void TPlaylistModel::Toggle(int row) {
  if (row < 0 || row >= int(Shown.size())) return;
  const bool checked = Checks[std::size_t(Shown[std::size_t(row)])];
  // Goes through setData so that the address rule, the total and the signals are handled in one
  // place.
  setData(index(row, colNumber), checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

TPlaylistSelectForm::TPlaylistSelectForm(QWidget* mainForm, TPlaylistListing listing,
                                         const std::string& listed)
    : QDialog(mainForm), MainForm(mainForm) {
  setWindowTitle("Download playlist");
  setObjectName("PlaylistSelectForm");

  const std::string& name = listing.Title.empty() ? listed : listing.Title;
  TitleText = ToQ(Text::ShownText(name));
  lblTitle = new QLabel(this);
  lblTitle->setObjectName("lblTitle");
  lblTitle->setTextFormat(Qt::PlainText);
  // The label takes what the window gives it and shows the rest elided, so a long title
  // never widens the window past the screen.
  lblTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lblTitle->setToolTip(TitleText);

  // The entries move into the model here, so from now on they are read through Model and no longer
  // from listing.
  Model = new TPlaylistModel(std::move(listing.Entries), this);
  lvEntries = new QTreeView(this);
  lvEntries->setObjectName("lvEntries");
  lvEntries->setAccessibleName("Playlist entries");
  lvEntries->setModel(Model);
  lvEntries->setRootIsDecorated(false);
  lvEntries->setItemsExpandable(false);
  lvEntries->setUniformRowHeights(true);
  lvEntries->setAllColumnsShowFocus(true);
  lvEntries->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvEntries->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvEntries->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvEntries->installEventFilter(this);
  QHeaderView* header = lvEntries->header();
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  // Fixed widths from the font: measuring 5,000 rows for their widest cell would cost
  // more than showing them.
  const QFontMetrics fm(lvEntries->font());
  const int check = lvEntries->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, lvEntries);
  const int digits = int(std::to_string(std::max(1, Model->EntryCount())).size());
  const int pad = 3 * fm.averageCharWidth();
  header->resizeSection(colNumber, check + fm.horizontalAdvance(QString(digits, '0')) + 2 * pad);
  header->resizeSection(colDuration,
                        std::max(fm.horizontalAdvance("00:00:00"), fm.horizontalAdvance("Duration")) + 2 * pad);
  header->setSectionResizeMode(colNumber, QHeaderView::Interactive);
  header->setSectionResizeMode(colTitle, QHeaderView::Stretch);
  header->setSectionResizeMode(colDuration, QHeaderView::Interactive);
  // The minimum holds for all columns and keeps the check box visible when the number column is
  // dragged narrow.
  header->setMinimumSectionSize(std::max(header->minimumSectionSize(), check + pad));

  eFilter = new QLineEdit(this);
  eFilter->setObjectName("eFilter");
  eFilter->setPlaceholderText("Filter");
  eFilter->setAccessibleName("Filter");
  eFilter->setClearButtonEnabled(true);
  btnSelectAll = Dialogs::PlainButton("Select all", this);
  btnSelectNone = Dialogs::PlainButton("Select none", this);
  lblCount = new QLabel(this);
  lblCount->setObjectName("lblCount");
  btnOk = Dialogs::PlainButton("OK", this);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  for (QPushButton* b : {btnSelectAll, btnSelectNone, btnOk, btnCancel})
    b->setMinimumSize(Dialogs::ButtonSize(b, {75, 25}));

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(eFilter, 1);
  filterRow->addWidget(btnSelectAll);
  filterRow->addWidget(btnSelectNone);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(lblCount, 1);
  buttonRow->addWidget(btnOk);
  buttonRow->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(lblTitle);
  layout->addWidget(lvEntries, 1);
  layout->addLayout(filterRow);
  layout->addLayout(buttonRow);

  setTabOrder(lvEntries, eFilter);
  setTabOrder(eFilter, btnSelectAll);
  setTabOrder(btnSelectAll, btnSelectNone);
  setTabOrder(btnSelectNone, btnOk);
  setTabOrder(btnOk, btnCancel);
  lvEntries->setFocus();
  if (Model->rowCount() > 0) lvEntries->setCurrentIndex(Model->index(0, colNumber));

  connect(eFilter, &QLineEdit::textChanged, this, [this](const QString& text) {
    Model->SetFilter(text);
    // The model reset cleared the current row; without a new one Space would have nothing to flip.
    if (Model->rowCount() > 0) lvEntries->setCurrentIndex(Model->index(0, colNumber));
    // SetFilter does not emit ChecksChanged, so the number of shown rows is refreshed by hand.
    ShowCount();
  });
  connect(btnSelectAll, &QPushButton::clicked, this, [this] { Model->CheckShown(true); });
  connect(btnSelectNone, &QPushButton::clicked, this, [this] { Model->CheckShown(false); });
  connect(Model, &TPlaylistModel::ChecksChanged, this, &TPlaylistSelectForm::ShowCount);
  connect(btnOk, &QPushButton::clicked, this, &TPlaylistSelectForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TPlaylistSelectForm::btnCancelClick);
  // The model set its first checks before anything was connected, so the label and the OK button
  // get their first state here.
  ShowCount();

  const QSize least = minimumSizeHint();
  resize(std::max(least.width(), Dialogs::Scaled(this, 640)),
         std::max(least.height(), Dialogs::Scaled(this, 480)));
}

void TPlaylistSelectForm::setVisible(bool visible) {
  // Placed before the window exists, so that the window manager puts its frame there.
  const bool appearing = visible && !isVisible();
  if (appearing) Dialogs::CentreOver(this, MainForm);
  QDialog::setVisible(visible);
  if (appearing) Dialogs::RecentreWhenFramed(this, MainForm);
}

void TPlaylistSelectForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ShowTitle();
}

// Elides from the full TitleText and not from the label's present text, so that a widened window
// brings the cut part back.
void TPlaylistSelectForm::ShowTitle() {
  const QFontMetrics fm(lblTitle->font());
  lblTitle->setText(fm.elidedText(TitleText, Qt::ElideRight, lblTitle->contentsRect().width()));
}

// With 12 entries, 10 checked and a filter leaving 3, this reads "10 of 12 checked, 3 shown"; the
// last part is left out while all are shown.
void TPlaylistSelectForm::ShowCount() {
  const int shown = Model->rowCount();
  QString text = QString("%1 of %2 checked").arg(Model->CheckedCount()).arg(Model->EntryCount());
  if (shown != Model->EntryCount()) text += QString(", %1 shown").arg(shown);
  lblCount->setText(text);
  btnOk->setEnabled(Model->CheckedCount() > 0);
}

// Walks all entries and not just the shown ones, so checked entries hidden by the filter are
// handed back too, in playlist order.
void TPlaylistSelectForm::btnOkClick() {
  Chosen.clear();
  for (int i = 0; i < Model->EntryCount(); ++i)
    if (Model->Checked(i)) Chosen.push_back(Model->Entry(i).Address);
  // Set before accept(), which ends a modal run and emits its signals, so that whoever reacts
  // finds the result in place.
  CloseResult = 1;
  accept();
}

void TPlaylistSelectForm::btnCancelClick() {
  reject();
}

void TPlaylistSelectForm::reject() {
  // Escape and the title bar come here too: nothing is handed back.
  CloseResult = 2;
  Chosen.clear();
  QDialog::reject();
}

void TPlaylistSelectForm::keyPressEvent(QKeyEvent* event) {
  // Enter is OK wherever the focus is but on a button, which takes it for itself.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // FreshPress comes first in the test so that it is called for each Enter press arriving here,
    // even while OK is disabled.
    if (Keys.FreshPress(event) && btnOk->isEnabled()) btnOkClick();
    // Accepted even when nothing was done; handed on, QDialog would look for a default button to
    // click.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TPlaylistSelectForm::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Keys.OwnRelease(event);
    event->accept();
    return;
  }
  QDialog::keyReleaseEvent(event);
}

bool TPlaylistSelectForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvEntries) {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Space flips the check of the current row from any column (the view alone would
      // flip it only from the check's own column).
      if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
        // Key repeats are swallowed without a flip, so holding Space down changes the check once
        // and does not make it flicker.
        if (!key->isAutoRepeat()) {
          const QModelIndex current = lvEntries->currentIndex();
          if (current.isValid()) Model->Toggle(current.row());
        }
        // Stops the event before the view sees it; in the check's own column the view would flip
        // the box a second time and undo the change.
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}
