#pragma once
// The "Download playlist" window: one checkable row per entry of a listing (number,
// title, duration), all checked at first; Select all and Select none act on the rows the
// filter shows. OK hands back every checked entry's address in playlist order; Cancel,
// Escape and the title bar hand back nothing. Enter is OK, unless another button has the
// focus (Enter presses that one). The main window creates one per listing and runs it
// modally. GUI thread only; the window keeps its own copy of the listing and owns its
// controls.

#include <QAbstractTableModel>
#include <QDialog>
#include <string>
#include <vector>

#include "dialogs/DialogSupport.h"
#include "dialogs/PlaylistListing.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QResizeEvent;
class QTreeView;

// The rows of the window: every entry the filter lets through, in playlist order, with
// its check. Column 0 holds the check and the number.
class TPlaylistModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TPlaylistModel(std::vector<TPlaylistEntry> entries, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Shows the entries whose title contains `text` (letter case ignored); all when empty.
  void SetFilter(const QString& text);
  // Checks or unchecks every shown entry that has an address.
  void CheckShown(bool checked);
  // Flips the check of the shown row `row`.
  void Toggle(int row);
  bool Checked(int entry) const { return Checks[std::size_t(entry)]; }
  int CheckedCount() const { return CheckedTotal; }
  int EntryCount() const { return int(Entries.size()); }
  // The entry a shown row stands for.
  int EntryOfRow(int row) const { return Shown[std::size_t(row)]; }
  const TPlaylistEntry& Entry(int entry) const { return Entries[std::size_t(entry)]; }

 signals:
  void ChecksChanged();

 private:
  std::vector<TPlaylistEntry> Entries;
  // The texts shown, made once: a filter key must not decode every title again.
  std::vector<QString> Titles, Numbers, Durations;
  std::vector<bool> Checks;
  std::vector<int> Shown;
  int CheckedTotal = 0;
};

class TPlaylistSelectForm : public QDialog {
  Q_OBJECT

 public:
  // mainForm: the window to centre over and the dialog's parent (may be null in tests).
  // listed: the address that was listed, shown above the rows.
  TPlaylistSelectForm(QWidget* mainForm, TPlaylistListing listing, const std::string& listed);

  // 0 when created, 1 after OK, 2 after Cancel, Escape or the title bar.
  int CloseResult = 0;
  // After OK: the checked entries' addresses, in playlist order. Empty otherwise.
  std::vector<std::string> Chosen;

  // Places the window before it first appears.
  void setVisible(bool visible) override;

  // Public so that window tests can drive them.
  QLabel* lblTitle = nullptr;
  QTreeView* lvEntries = nullptr;
  QLineEdit* eFilter = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnSelectNone = nullptr;
  QLabel* lblCount = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  TPlaylistModel* Model = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowTitle();
  void ShowCount();
  void btnOkClick();
  void btnCancelClick();

  void reject() override;

  QWidget* MainForm;
  QString TitleText;
  Dialogs::TKeyTracker Keys;
};
