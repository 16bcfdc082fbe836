/*
 * Draws the groove through the base style into a pixmap once and copies that pixmap on later
 * repaints. The picture is made anew when the size, state, palette, direction or pixel ratio
 * differs from what it was drawn for.
 */
#include "app/ProgressBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOption>

void TProgressBarStyle::Apply(QProgressBar* bar) {
  auto* style = new TProgressBarStyle(QApplication::style()->name());
  // setStyle does not take ownership, so the parent is what deletes the style with its bar.
  style->setParent(bar);
  bar->setStyle(style);
}

TProgressBarStyle::TProgressBarStyle(const QString& baseKey) : QProxyStyle(baseKey) {}

void TProgressBarStyle::drawControl(ControlElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  if (element != CE_ProgressBarGroove || option->rect.isEmpty()) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  if (Groove.isNull() || GrooveSize != option->rect.size() || GrooveState != option->state ||
      GroovePalette != option->palette.cacheKey() || GrooveDirection != option->direction ||
      GrooveRatio != ratio) {
    // Sized in device pixels to stay sharp: a 200 by 20 groove at ratio 2 takes 400 by 40.
    QPixmap groove(option->rect.size() * ratio);
    groove.setDevicePixelRatio(ratio);
    groove.fill(Qt::transparent);
    QPainter onGroove(&groove);
    // The base style draws at the option's position, which is moved to the pixmap's origin; a bar
    // that only moves can thus reuse the picture.
    onGroove.translate(-option->rect.topLeft());
    QProxyStyle::drawControl(element, option, &onGroove, widget);
    onGroove.end();
    Groove = groove;
    GrooveSize = option->rect.size();
    GrooveState = option->state;
    GroovePalette = option->palette.cacheKey();
    GrooveDirection = option->direction;
    GrooveRatio = ratio;
  }
  painter->drawPixmap(option->rect.topLeft(), Groove);
}
