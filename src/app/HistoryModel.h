#pragma once
// The history list's rows as a table model: row r is the record History()[Rows()[r]]
// of the working state, and every cell's text comes from TMainCore::CellText, so the
// view holds no copy of the history. The model reads the core it is given and never
// changes it; the core must outlive the model. GUI thread only.
//
// The core rewrites its rows between BeginReset() and EndReset() (IMainView's
// BeginHistoryReset / EndHistoryReset), which is when the view drops and re-reads rows.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <memory>

#include "app/ProgressBarStyle.h"

class TMainCore;

class THistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  THistoryModel(const TMainCore& core, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The whole per cent a running row's Status cell draws as a bar, 0 to 100; no value
  // for every other cell.
  static constexpr int ProgressRole = Qt::UserRole + 1;
  // "42 %": the bar's text, after "Downloading " what a screen reader is told.
  static QString PercentText(int percent);

  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // The one cell's text and progress changed; the rows stay as they are.
  void CellChanged(int row, int column);

 private:
  const TMainCore& Core;
};

// Draws a history cell as the style does, but lays its text out once: the style's own
// item drawing lays out each cell's text three or four times, which was most of a large
// window's first paint. Other styles than Fusion, and text of more than one line, are
// left to the style. A running row's Status cell is a progress bar as the style draws
// one, with its per cent, over the cell's own background and selection.
class THistoryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  ~THistoryDelegate() override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  void PaintProgress(QPainter* painter, QStyleOptionViewItem& option, int percent) const;
  // The application's style with the bar's groove kept as a picture (TProgressBarStyle),
  // made on the first running row and again when the style changes.
  mutable std::unique_ptr<TProgressBarStyle> BarStyle;
};
