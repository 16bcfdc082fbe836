#include "app/HistoryModel.h"

#include "core/MainCore.h"
#include "dialogs/DialogSupport.h"
#include "util/TextUtil.h"

THistoryModel::THistoryModel(const TMainCore& core, QObject* parent)
    : QAbstractTableModel(parent), Core(core) {}

int THistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(Core.Rows().size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : hcCount;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Cut to what a row can show: a value of megabytes would stall or crash the layout.
      return Dialogs::ToQ(Text::ShownText(Core.CellText(index.row(), index.column())));
    case Qt::TextAlignmentRole:
      if (index.column() == hcAdded) return int(Qt::AlignCenter);
      return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case hcAdded:
        return QStringLiteral("Added");
      case hcTitle:
        return QStringLiteral("Title");
      case hcStatus:
        return QStringLiteral("Status");
      case hcFolder:
        return QStringLiteral("Folder");
      default:
        return {};
    }
  }
  // A column's alignment is its caption's too.
  if (role == Qt::TextAlignmentRole)
    return section == hcAdded ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags THistoryModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Selectable but never editable: the list is a view of the history only.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
