#include "app/HistoryModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTextLayout>
#include <algorithm>

#include "app/ProgressBarStyle.h"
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

QString THistoryModel::PercentText(int percent) {
  return QString::number(percent) + QStringLiteral(" %");
}

void THistoryModel::CellChanged(int row, int column) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= hcCount) return;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::AccessibleTextRole, ProgressRole});
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      // Cut to what a row can show: a value of megabytes would stall or crash the layout.
      return Dialogs::ShownQ(Text::ShownText(Core.CellText(index.row(), index.column())));
    case ProgressRole:
    case Qt::AccessibleTextRole: {
      if (index.column() != hcStatus) return {};
      const int percent = Core.RowProgress(index.row());
      if (percent < 0) return {};
      // The bar says "42 %" to the eye; a screen reader says what the bar stands for too.
      if (role == ProgressRole) return percent;
      return Dialogs::ShownQ(Core.CellText(index.row(), index.column())) + QLatin1Char(' ') +
             PercentText(percent);
    }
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

THistoryDelegate::~THistoryDelegate() = default;

void THistoryDelegate::PaintProgress(QPainter* painter, QStyleOptionViewItem& opt,
                                     int percent) const {
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // The background, the selection and the focus frame as for every other cell.
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  if (!BarStyle || BarStyle->baseStyle()->name() != style->name())
    BarStyle = std::make_unique<TProgressBarStyle>(style->name());

  // The bar inside the text's margins, a little shorter than the row so that the
  // selection shows around it.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  QStyleOptionProgressBar bar;
  bar.rect = opt.rect.adjusted(margin, 2, -margin, -2);
  if (bar.rect.isEmpty()) return;
  bar.direction = opt.direction;
  bar.fontMetrics = opt.fontMetrics;
  // The bar is a control of its own, in the window's colours whatever the row's state:
  // its text keeps the contrast its style gives it over its own groove and fill.
  bar.palette = opt.palette;
  QPalette::ColorGroup group =
      (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  bar.palette.setCurrentColorGroup(group);
  bar.state = (opt.state & (QStyle::State_Enabled | QStyle::State_Active)) |
              QStyle::State_Horizontal;
  // Whole per cents, as the text: the cell is drawn again only when they change.
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = std::clamp(percent, 0, 100);
  bar.text = THistoryModel::PercentText(percent);
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  painter->save();
  painter->setFont(opt.font);
  BarStyle->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
  painter->restore();
}

void THistoryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  if (const QVariant percent = index.data(THistoryModel::ProgressRole); percent.isValid()) {
    PaintProgress(painter, opt, percent.toInt());
    return;
  }
  const QString text = opt.text;
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  // Only where the drawing below is known to be the style's own.
  if (style->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
      text.contains(QChar::LineSeparator) || !opt.icon.isNull() ||
      (opt.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::WrapText))) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The background, the selection and the focus frame, as the style draws them.
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  if (text.isEmpty()) return;

  // The text where the style puts it: the cell less the focus frame's margin, one line,
  // cut at the end when it does not fit, in the colours of the cell's state.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect area = opt.rect.adjusted(margin, 0, -margin, 0);
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::ManualWrap);
  textOption.setTextDirection(opt.direction);
  textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
  QTextLayout layout(text, opt.font);
  layout.setTextOption(textOption);
  auto layOut = [&] {
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(area.width());
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    return line;
  };
  QTextLine line = layOut();
  if (line.naturalTextWidth() > area.width()) {
    layout.setText(opt.fontMetrics.elidedText(text, opt.textElideMode, area.width()));
    line = layOut();
  }
  QPalette::ColorGroup group =
      (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
  if (group == QPalette::Normal && !(opt.state & QStyle::State_Active)) group = QPalette::Inactive;
  const QRect placed =
      QStyle::alignedRect(opt.direction, opt.displayAlignment & Qt::AlignVertical_Mask,
                          QSize(area.width(), int(line.height())), area);
  painter->save();
  painter->setClipRect(opt.rect);
  painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected)
                                               ? QPalette::HighlightedText
                                               : QPalette::Text));
  layout.draw(painter, placed.topLeft());
  painter->restore();
}
