#pragma once
// The text caret blinks for a while after the last key, click or focus change, then
// rests, shown steadily, as other desktop toolkits do: a blinking caret wakes the program
// twice a second for as long as a text field has the focus, even while nobody is there.
// Any key, click or focus change makes it blink again. It works through the
// application's cursor flash time, so it holds for every text field; a desktop that does
// not blink the caret at all is left alone. GUI thread only; one at a time.

#include <QObject>
#include <QTimer>

class TCaretRest : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBlinkMs = 10000;

  // Starts watching the application's input; the caret blinks for `blinkMs` from now.
  explicit TCaretRest(QObject* parent = nullptr, int blinkMs = kBlinkMs);
  // The flash time is given back.
  ~TCaretRest() override;
  TCaretRest(const TCaretRest&) = delete;
  TCaretRest& operator=(const TCaretRest&) = delete;

  bool Resting() const { return IsResting; }
  int BlinkMs() const { return Pause.interval(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Rest();
  void Wake();

  QTimer Pause;
  int FlashTime = 0;  // the desktop's, while resting
  bool IsResting = false;
};
