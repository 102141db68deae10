#pragma once

#include <QWidget>
#include <memory>

#include "log/ProgressLog.h"
#include "port/SerialLines.h"
#include "ui/FormLogic.h"
#include "ui/FormView.h"
#include "ui/qt/InputHold.h"
#include "ui/qt/MemoLines.h"

class QFileDialog;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace drelvan {

// The program's one window with Qt Widgets: the progress log, the three job buttons and the
// choice of port. It makes the controls and forwards their events; FormLogic decides.
class TForm1 : public QWidget, private FormView {
  Q_OBJECT

 public:
  // Builds the window and its log, then runs FormCreate (the start-up probe) before it is shown.
  explicit TForm1(const FormPorts& ports, QWidget* parent = nullptr);
  // Both buttons on the platform's own COM1 and COM2.
  explicit TForm1(SerialLines& lines, QWidget* parent = nullptr) : TForm1(FormPorts::OnOneLines(lines), parent) {}
  ~TForm1() override;

  // Components, in the order the window declares them.
  QFileDialog* OpenDialog1;
  QPushButton* FlashHex;
  QPlainTextEdit* Memo1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Erase;
  QPushButton* FlashBin;

  // Handlers; the sender is not used.
  void FlashHexClick(QObject* Sender);
  void FormCreate(QObject* Sender);
  void RadioButton1Click(QObject* Sender);
  void RadioButton2Click(QObject* Sender);
  void EraseClick(QObject* Sender);
  void FlashBinClick(QObject* Sender);

  FormLogic& Logic() { return logic_; }
  ProgressLog& Log() { return logic_.Log(); }
  // Who answers the flash jobs' question for a file: the file dialog unless replaced.
  void SetFileChooser(FileChooser* chooser) { logic_.SetFileChooser(chooser); }
  bool JobRunning() const { return logic_.JobRunning(); }
  // The program is being ended from outside: a running job stops after its current byte, a
  // dialog still open is closed, and the window closes once the job is over.
  void EndSession();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();

  // What the window logic asks of the widgets.
  void ShowMark(int portNumber) override;
  void ReportError(const std::string& message) override;
  std::optional<std::string> AskForFile(const std::string& presetName) override;
  void Post(std::function<void()> work) override;
  void HoldInput(bool hold) override { inputHold_->Hold(hold); }
  void DiscardHeldInput() override { inputHold_->Discard(); }
  void ShowLogEnd() override;
  void ShowLogLine(std::size_t row) override { memoLines_.ShowRow(row); }
  void ShowCaption(const std::string& caption) override;
  void CloseWindow() override { close(); }
  LogStorage& LogView() override { return memoLines_; }
  void BeginLogUpdate() override;
  void EndLogUpdate() override;

  MemoLines memoLines_;
  InputHold* inputHold_;
  FormLogic logic_;

 public:
  // The selected port, 1 (COM1) or 2 (COM2), as the window logic keeps it.
  int& PortNumber = logic_.PortNumber;
};

}  // namespace drelvan
