#include "dialogs/ListSelect.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <algorithm>

#include "dialogs/DialogSupport.h"
#include "util/TextUtil.h"

using Dialogs::FromQ;
using Dialogs::ToQ;

bool TQtFolderPicker::PickFolder(QWidget* parent, const std::string& start, std::string& chosen) {
  const QString dir = QFileDialog::getExistingDirectory(parent, QString(), ToQ(start));
  if (dir.isEmpty()) return false;  // the dialog's only way of saying "cancelled"
  chosen = FromQ(QDir::toNativeSeparators(dir));
  return true;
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
  resize(504, 434);

  // The controls keep their design positions when the window is resized: no layout.
  lvMain = new QTreeWidget(this);
  lvMain->setGeometry(8, 0, 488, 398);
  Dialogs::SetUpReportList(lvMain, {{"Short name", 128, 32}, {"Location", 358, 64}});
  lvMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  lvMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  btnAdd = Dialogs::PlainButton("Add", this);
  btnAdd->setGeometry(8, 400, 75, 25);
  btnDelete = Dialogs::PlainButton("Delete", this);
  btnDelete->setGeometry(88, 400, 75, 25);
  btnOk = Dialogs::PlainButton("OK", this);
  btnOk->setGeometry(344, 400, 75, 25);
  btnCancel = Dialogs::PlainButton("Cancel", this);
  btnCancel->setGeometry(424, 400, 75, 25);

  setTabOrder(lvMain, btnAdd);
  setTabOrder(btnAdd, btnDelete);
  setTabOrder(btnDelete, btnCancel);
  setTabOrder(btnCancel, btnOk);
  lvMain->setFocus();

  connect(btnAdd, &QPushButton::clicked, this, &TListSelectForm::btnAddClick);
  connect(btnDelete, &QPushButton::clicked, this, &TListSelectForm::btnDeleteClick);
  connect(btnOk, &QPushButton::clicked, this, &TListSelectForm::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &TListSelectForm::btnCancelClick);
}

void TListSelectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TListSelectForm::FormShow() {
  Dialogs::CentreOver(this, MainForm);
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
  for (const std::string& location : Locations)
    rows << new QTreeWidgetItem(
        QStringList{ToQ(Text::ShownText(Text::FolderShortName(location, Delim))),
                    ToQ(Text::ShownText(location))});
  lvMain->addTopLevelItems(rows);
}

void TListSelectForm::AddLocation(const std::string& location) {
  for (const std::string& known : Locations)
    if (Platform::SameTextLocale(known, location)) return;
  Locations.push_back(location);
  SortLocations();
  FillList();
}

void TListSelectForm::btnAddClick() {
  std::string chosen;
  if (!Picker.PickFolder(this, ProfileFolder, chosen)) return;
  // An empty answer names no folder; a delimiter alone would name the root instead.
  if (chosen.empty()) return;
  AddLocation(WithTrailingDelim(chosen, Delim));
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

void TListSelectForm::keyPressEvent(QKeyEvent* event) {
  // The window has no cancel key: Escape would count as a title-bar close and throw the
  // edits away while the opener still rebuilds and saves.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
