#pragma once
// A progress bar drawn exactly as its style draws it, with the groove kept as a picture.
// The groove does not change with the value, and it is the costly part of a repaint: the
// raster engine spreads its many small fills over a thread pool and wakes every thread of
// it, once per repaint, which a download does once per progress line.

#include <QPixmap>
#include <QProxyStyle>

class QProgressBar;

class TProgressBarStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Gives `bar` a style of its own, an instance of the application's, owned by the bar.
  static void Apply(QProgressBar* bar);

  explicit TProgressBarStyle(const QString& baseKey);
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

 private:
  // The groove last drawn, and what it was drawn for.
  mutable QPixmap Groove;
  mutable QSize GrooveSize;
  mutable State GrooveState;
  mutable qint64 GroovePalette = 0;
  mutable Qt::LayoutDirection GrooveDirection = Qt::LeftToRight;
  mutable qreal GrooveRatio = 0;
};
