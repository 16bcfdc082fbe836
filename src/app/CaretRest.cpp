/*
 * Two states share one single-shot timer and the saved flash time. Input seen by the
 * application-wide filter goes to Wake, which restarts the timer; when that runs out, Rest saves
 * the flash time and sets it to 0. The next input or the destructor puts the saved value back.
 */
#include "app/CaretRest.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

TCaretRest::TCaretRest(QObject* parent, int blinkMs) : QObject(parent) {
  Pause.setSingleShot(true);
  Pause.setInterval(blinkMs);
  connect(&Pause, &QTimer::timeout, this, &TCaretRest::Rest);
  QCoreApplication::instance()->installEventFilter(this);
  Pause.start();
}

TCaretRest::~TCaretRest() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  if (IsResting) QGuiApplication::styleHints()->setCursorFlashTime(FlashTime);
}

bool TCaretRest::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      Wake();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void TCaretRest::Rest() {
  QStyleHints* hints = QGuiApplication::styleHints();
  FlashTime = hints->cursorFlashTime();
  // IsResting stays false here, so neither Wake nor the destructor writes a flash time back.
  if (FlashTime <= 0) return;  // the desktop does not blink it
  IsResting = true;
  // No flash time: the caret is drawn and stays, and its blink timer is gone.
  hints->setCursorFlashTime(0);
}

void TCaretRest::Wake() {
  if (IsResting) {
    IsResting = false;
    QGuiApplication::styleHints()->setCursorFlashTime(FlashTime);
  }
  // Starting a running timer begins its interval anew, so the pause counts from the latest input.
  Pause.start();
}
