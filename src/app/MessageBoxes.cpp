#include "app/MessageBoxes.h"

#include <QMessageBox>

namespace {

// The texts come with Windows line breaks; Qt would show the CR as a stray glyph.
// Every box shows plain text: file names and tool names must never be read as markup.
QString ShownText(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

void TQtMessageBoxes::ShowMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kProgramCaption), ShownText(text),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool TQtMessageBoxes::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, ShownText(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  // The only question asks before a file is deleted for good: Enter must not do it.
  box.setDefaultButton(QMessageBox::No);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

void TQtMessageBoxes::ShowError(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kProgramCaption), ShownText(text),
                  QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

bool TQtMessageBoxes::AskClose(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kProgramCaption), ShownText(text),
                  QMessageBox::Close | QMessageBox::Cancel, parent);
  // Enter and Escape keep the download running; only Close itself closes.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Close;
}
