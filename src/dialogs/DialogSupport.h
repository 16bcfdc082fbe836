#pragma once
// Small Qt helpers shared by the three secondary windows. GUI thread only.

#include <QHeaderView>
#include <QPushButton>
#include <QString>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "dialogs/WindowPlacement.h"

namespace Dialogs {

inline QString ToQ(const std::string& s) {
  return QString::fromLocal8Bit(s.data(), qsizetype(s.size()));
}
inline std::string FromQ(const QString& s) {
  return s.toLocal8Bit().toStdString();
}

// Centres `self` over `mainForm` by the outer (frame) bounds of both windows, which is
// what a window's left, top, width and height mean to its user. Before the window
// system has framed `self`, its frame equals its client area. No main window: stays put.
inline void CentreOver(QWidget* self, const QWidget* mainForm) {
  if (!mainForm) return;
  const QRect main = mainForm->frameGeometry();
  const QRect own = self->frameGeometry();
  self->move(CentredOrigin(main.x(), main.width(), own.width()),
             CentredOrigin(main.y(), main.height(), own.height()));
}

// Enter must not press a button: none of these windows has a default button.
inline QPushButton* PlainButton(const QString& caption, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

struct TColumn {
  QString Caption;
  int Width;
  int MinWidth;
};

// A read-only report-style list: whole-row single selection, no tree decoration, the
// given columns, each kept at least at its minimum width when the user drags it.
inline void SetUpReportList(QTreeWidget* lv, const std::vector<TColumn>& columns) {
  lv->setColumnCount(int(columns.size()));
  QStringList captions;
  for (const TColumn& c : columns) captions << c.Caption;
  lv->setHeaderLabels(captions);
  lv->setRootIsDecorated(false);
  lv->setItemsExpandable(false);
  lv->setUniformRowHeights(true);
  lv->setSelectionMode(QAbstractItemView::SingleSelection);
  lv->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lv->setAllColumnsShowFocus(true);
  QHeaderView* header = lv->header();
  header->setStretchLastSection(false);
  header->setSectionsMovable(false);
  std::vector<int> minimum;
  for (int i = 0; i < int(columns.size()); ++i) {
    header->resizeSection(i, columns[std::size_t(i)].Width);
    minimum.push_back(columns[std::size_t(i)].MinWidth);
  }
  QObject::connect(
      header, &QHeaderView::sectionResized, lv, [header, minimum](int column, int, int width) {
        if (column >= 0 && column < int(minimum.size()) && width < minimum[std::size_t(column)])
          header->resizeSection(column, minimum[std::size_t(column)]);
      });
}

}  // namespace Dialogs
