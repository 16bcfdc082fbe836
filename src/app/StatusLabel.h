#pragma once
// The status label's size comes from its row and its fixed height, never from its text.
// A label asks its layout to look again at every new text, and the layout asks for the
// label's size hints, which a plain label works out by laying the text out: once per
// progress line, only to be told nothing moves. These hints cost nothing.

#include <QLabel>

class TStatusLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return {0, minimumHeight()}; }
  QSize minimumSizeHint() const override { return {0, minimumHeight()}; }
};
