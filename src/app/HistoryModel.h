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

  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }

 private:
  const TMainCore& Core;
};

// Draws a history cell as the style does, but lays its text out once: the style's own
// item drawing lays out each cell's text three or four times, which was most of a large
// window's first paint. Other styles than Fusion, and text of more than one line, are
// left to the style.
class THistoryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
