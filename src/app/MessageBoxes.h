#pragma once
// Every message box of the main window goes through IMessageBoxes, so window tests can
// answer them without a modal loop. TQtMessageBoxes shows the real boxes. GUI thread
// only; the texts are shown as given (a CR LF pair becomes one line break).

#include <QString>

class QWidget;

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // A plain message with an OK button; the caption is the program's name.
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A question with Yes and No; true only for Yes.
  virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) = 0;
  // An error the program survives, e.g. the system's message for a store file it could
  // not read or write.
  virtual void ShowError(QWidget* parent, const QString& text) = 0;
  // Whether to close the window after all, with Close and Cancel; true only for Close.
  virtual bool AskClose(QWidget* parent, const QString& text) = 0;
};

class TQtMessageBoxes : public IMessageBoxes {
 public:
  void ShowMessage(QWidget* parent, const QString& text) override;
  bool AskYesNo(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowError(QWidget* parent, const QString& text) override;
  bool AskClose(QWidget* parent, const QString& text) override;
};

// The caption of the boxes that have none of their own.
inline constexpr const char* kProgramCaption = "Morva";
