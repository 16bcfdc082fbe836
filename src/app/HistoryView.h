#pragma once
// The history's list view. Its rows are all one height (uniform row heights), so a change
// of one cell cannot change a row's height; QTreeView measures the top row again on
// every change to it all the same, laying out the text of every one of its cells, and a
// running download's Status cell, most often on the top row, changes at each per cent
// line.

#include <QTreeView>

class THistoryView : public QTreeView {
 public:
  using QTreeView::QTreeView;

  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override {
    // Column 0 also says whether a row has children, which the tree keeps.
    if (uniformRowHeights() && topLeft == bottomRight && topLeft.column() > 0) {
      // Past QTreeView's own on purpose: it is the one that measures the row again.
      // NOLINTNEXTLINE(bugprone-parent-virtual-call)
      QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
      return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
  }
};
