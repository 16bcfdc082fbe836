#pragma once
// The "Formats" window: shows the captured rows of a format listing split into code,
// extension and note. Enter or a double click on a row picks that row's code and closes
// the window; the opener puts it into the format box. The main window creates one per
// listing and runs it modally. GUI thread only; the window keeps its own copy of the
// lines and owns its controls.

#include <QDialog>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QResizeEvent;
class QShowEvent;
class QTreeWidget;

class TFormatsForm : public QDialog {
  Q_OBJECT

 public:
  // mainForm: the window to centre over and the dialog's parent (may be null in tests).
  TFormatsForm(QWidget* mainForm, const std::vector<std::string>& formatLines);

  // Public so that window tests can read them.
  QTreeWidget* lvMain = nullptr;
  QPushButton* btnBack = nullptr;

  // The code of the row the user picked (its bytes as the tool wrote them), if any.
  const std::optional<std::string>& PickedCode() const { return Picked; }

  // Places the window before it first appears.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FormShow();
  void lvMainActivated(int row);

  QWidget* MainForm;
  std::vector<std::string> FormatLines;
  QSize BackSize;
  std::optional<std::string> Picked;
};
