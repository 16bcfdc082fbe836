// The download bar with its groove kept as a picture looks exactly like a bar drawn by the
// style alone, at any value and after whatever changes the groove: its size, its state,
// its palette.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QProgressBar>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/ProgressBarStyle.h"

namespace {

// The largest difference of one colour channel between two pictures of the same size.
int LargestDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(ProgressBarStyle, DrawsWhatTheStyleDrawsAsTheBarChanges) {
  QProgressBar kept, plain;
  TProgressBarStyle::Apply(&kept);
  for (QProgressBar* bar : {&kept, &plain}) {
    bar->setRange(0, 1024);
    bar->setTextVisible(false);
    bar->resize(600, 20);
  }
  auto both = [&](const std::function<void(QProgressBar&)>& change) {
    change(kept);
    change(plain);
  };
  QPalette red = QApplication::palette();
  red.setColor(QPalette::Window, Qt::red);
  red.setColor(QPalette::Highlight, Qt::darkRed);
  struct TStep {
    const char* Name;
    std::function<void(QProgressBar&)> Change;
  } steps[] = {
      {"empty", [](QProgressBar& b) { b.setValue(0); }},
      {"a third", [](QProgressBar& b) { b.setValue(341); }},
      {"full", [](QProgressBar& b) { b.setValue(1024); }},
      {"wider", [](QProgressBar& b) { b.resize(750, 20); }},
      {"taller, half", [](QProgressBar& b) {
         b.resize(750, 26);
         b.setValue(512);
       }},
      {"disabled", [](QProgressBar& b) { b.setEnabled(false); }},
      {"enabled again", [](QProgressBar& b) { b.setEnabled(true); }},
      {"another palette", [&](QProgressBar& b) { b.setPalette(red); }},
      {"right to left", [](QProgressBar& b) { b.setLayoutDirection(Qt::RightToLeft); }},
  };
  for (const TStep& step : steps) {
    both(step.Change);
    // Rounding of the picture's blending may move a channel by one, no more.
    EXPECT_LE(LargestDifference(kept.grab().toImage(), plain.grab().toImage()), 1) << step.Name;
  }
}

}  // namespace
