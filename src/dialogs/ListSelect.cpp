#include "dialogs/ListSelect.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <algorithm>

#include "dialogs/DialogSupport.h"
#include "util/TextUtil.h"

using Dialogs::FromQ;
using Dialogs::ShownQ;
using Dialogs::ToQ;

namespace {
// How long after the picker has gone this window checks the focus once more.
constexpr int kRefocusMs = 150;
}  // namespace

bool TQtFolderPicker::PickFolder(QWidget* parent, const std::string& start, std::string& chosen) {
  const QString dir = QFileDialog::getExistingDirectory(parent, QString(), ToQ(start));
  if (dir.isEmpty()) return false;  // the dialog's only way of saying "cancelled"
  chosen = FromQ(QDir::toNativeSeparators(dir));
  return true;
}

bool SameLocation(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows names files without regard to letter case.
  return Platform::SameTextLocale(a, b);
#else
  // Here /data/Videos and /data/VIDEOS are two folders.
  return a == b;
#endif
}

std::string WithTrailingDelim(const std::string& path, char delim) {
  if (!path.empty() && (path.back() == delim || path.back() == '/')) return path;
  return path + delim;
}

TListSelectForm::TListSelectForm(QWidget* mainForm, std::vector<std::string>& folderList,
                                 std::string profileFolder, IFolderPicker& picker)
    : QDialog(mainForm),
      MainForm(mainForm),
      FolderList(folderList),
      ProfileFolder(std::move(profileFolder)),
      Picker(picker) {
  setWindowTitle("Folders");
  setObjectName("ListSelectForm");

  // The controls keep their design positions when the window is resized: no layout.
  lvMain = new QTreeWidget(this);
  lvMain->setGeometry(8, 0, 488, 398);
  lvMain->setAccessibleName("Folders");
  Dialogs::SetUpReportList(lvMain, {{"Short name", 128, 32}, {"Location", 358, 64}});
  lvMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // The design's places, grown with the font: the buttons keep their row under the
  // list, and the window grows around what grew.
  btnAdd = Dialogs::PlainButton("Add", this);
  btnDelete = Dialogs::PlainButton("Delete", this);
  btnOk = Dialogs::PlainButton("OK", this);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  const QSize add = Dialogs::ButtonSize(btnAdd, {75, 25});
  const QSize del = Dialogs::ButtonSize(btnDelete, {75, 25});
  const QSize ok = Dialogs::ButtonSize(btnOk, {75, 25});
  const QSize cancel = Dialogs::ButtonSize(btnCancel, {75, 25});
  const int buttonHeight = std::max({add.height(), del.height(), ok.height(), cancel.height()});
  const int listWidth = std::max(488, lvMain->header()->length() + 2 * lvMain->frameWidth());
  const int listHeight = Dialogs::Scaled(this, 398);
  const int width = std::max(listWidth + 16, 8 + add.width() + 5 + del.width() + 20 + ok.width() +
                                                 5 + cancel.width() + 5);
  lvMain->setGeometry(8, 0, listWidth, listHeight);
  const int row = listHeight + 2;
  btnAdd->setGeometry(8, row, add.width(), buttonHeight);
  btnDelete->setGeometry(8 + add.width() + 5, row, del.width(), buttonHeight);
  btnCancel->setGeometry(width - 5 - cancel.width(), row, cancel.width(), buttonHeight);
  btnOk->setGeometry(btnCancel->x() - 5 - ok.width(), row, ok.width(), buttonHeight);
  resize(width, row + buttonHeight + 9);

  setTabOrder(lvMain, btnAdd);
  setTabOrder(btnAdd, btnDelete);
  setTabOrder(btnDelete, btnCancel);
  setTabOrder(btnCancel, btnOk);
  lvMain->setFocus();

  connect(btnAdd, &QPushButton::clicked, this, &TListSelectForm::btnAddClick);
  connect(btnDelete, &QPushButton::clicked, this, &TListSelectForm::btnDeleteClick);
  connect(btnOk, &QPushButton::clicked, this, &TListSelectForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TListSelectForm::btnCancelClick);
  // Escape is a Cancel: a title-bar close would still have the opener rebuild and save.
  new Dialogs::TEscapeCloses(this, [this] { btnCancelClick(); });
}

void TListSelectForm::setVisible(bool visible) {
  // Placed before the window exists, so that the window manager puts its frame there.
  const bool appearing = visible && !isVisible();
  if (appearing) Dialogs::CentreOver(this, MainForm);
  QDialog::setVisible(visible);
  if (appearing) Dialogs::RecentreWhenFramed(this, MainForm);
}

void TListSelectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TListSelectForm::FormShow() {
  Locations = FolderList;
  SortLocations();
  FillList();
}

void TListSelectForm::SortLocations() {
  // Stable, so locations that compare equal keep the order they came in.
  std::stable_sort(Locations.begin(), Locations.end(),
                   [](const std::string& a, const std::string& b) {
                     return Platform::CompareTextLocale(a, b) < 0;
                   });
}

void TListSelectForm::FillList() {
  lvMain->clear();
  QList<QTreeWidgetItem*> rows;
  for (const std::string& location : Locations) {
    // Cut to what a row can take (a real location is far shorter than the cut).
    const QString shown = ShownQ(Text::ShownText(location));
    auto* row = new QTreeWidgetItem(
        QStringList{ShownQ(Text::ShownText(Text::FolderShortName(location, Delim))), shown});
    // A location longer than its column shows whole in the tooltip, on either column.
    const QString tip = QStringLiteral("<html>") + shown.toHtmlEscaped() + QStringLiteral("</html>");
    row->setToolTip(0, tip);
    row->setToolTip(1, tip);
    rows << row;
  }
  lvMain->addTopLevelItems(rows);
}

void TListSelectForm::AddLocation(const std::string& location) {
  for (const std::string& known : Locations)
    if (SameLocation(known, location)) return;
  Locations.push_back(location);
  SortLocations();
  FillList();
}

void TListSelectForm::btnAddClick() {
  std::string chosen;
  const bool picked = Picker.PickFolder(this, ProfileFolder, chosen);
  // An empty answer names no folder; a delimiter alone would name the root instead.
  if (picked && !chosen.empty()) AddLocation(WithTrailingDelim(chosen, Delim));
  // The picker, left with Enter while its completion list was open, left this window
  // active with nothing focused: no key reached any control. The list takes the focus
  // back on every way out, on the folder just added.
  if (picked && !chosen.empty()) {
    const std::string added = WithTrailingDelim(chosen, Delim);
    for (std::size_t i = 0; i < Locations.size(); ++i)
      if (SameLocation(Locations[i], added)) lvMain->setCurrentItem(lvMain->topLevelItem(int(i)));
  }
  TakeBackFocus();
  // The window manager may hand the focus back only after the picker has gone.
  QTimer::singleShot(kRefocusMs, this, [this] {
    if (!isVisible()) return;
    if (QGuiApplication::focusWindow() != windowHandle()) {
      raise();
      activateWindow();
    }
    TakeBackFocus();
  });
}

void TListSelectForm::TakeBackFocus() {
  // Left with Enter, the picker is hidden while its completion list is still open, and
  // the window system may give this window the focus in between. Qt's widgets take
  // that for a late focus event of the list and drop it: the window has the system's
  // focus while the widgets have no active window, so keys reach no control, and no
  // later focus event comes to mend it. The list is closed by now.
  if (QGuiApplication::focusWindow() == windowHandle() && QApplication::activeWindow() != this &&
      QApplication::activePopupWidget() == nullptr)
    QApplication::setActiveWindow(this);
  lvMain->setFocus(Qt::OtherFocusReason);
}

void TListSelectForm::btnDeleteClick() {
  const QList<QTreeWidgetItem*> selected = lvMain->selectedItems();
  if (selected.isEmpty()) return;
  const int row = lvMain->indexOfTopLevelItem(selected.first());
  if (row < 0 || row >= int(Locations.size())) return;
  Locations.erase(Locations.begin() + row);
  FillList();
}

void TListSelectForm::btnOkClick() {
  FolderList = Locations;
  CloseResult = 1;
  close();
}

void TListSelectForm::btnCancelClick() {
  CloseResult = 2;
  close();
}
