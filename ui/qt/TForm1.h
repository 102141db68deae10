#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "jobs/JobHooks.h"
#include "log/ProgressLog.h"
#include "port/SerialLines.h"
#include "ui/qt/MemoLines.h"

class QFileDialog;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace drelvan {
class LogRepainter;
}

namespace drelvan {

// The program's one window: the progress log, the three job buttons and the choice of port.
// Every job runs to its end inside its click handler.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the window and its log, then runs FormCreate (the start-up probe) before it is shown.
  explicit TForm1(SerialLines& lines, QWidget* parent = nullptr);
  ~TForm1() override;

  // Components, in the order the window declares them.
  QFileDialog* OpenDialog1;
  QPushButton* FlashHex;
  QPlainTextEdit* Memo1;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Erase;
  QPushButton* FlashBin;

  // The selected port, 1 (COM1) or 2 (COM2); written only by the port selection.
  int PortNumber = 2;

  // Handlers; the sender is not used.
  void FlashHexClick(QObject* Sender);
  void FormCreate(QObject* Sender);
  void RadioButton1Click(QObject* Sender);
  void RadioButton2Click(QObject* Sender);
  void EraseClick(QObject* Sender);
  void FlashBinClick(QObject* Sender);

  ProgressLog& Log() { return log_; }
  // Who answers the flash jobs' question for a file: the file dialog unless replaced.
  void SetFileChooser(FileChooser* chooser) { chooser_ = chooser; }
  bool JobRunning() const { return jobRunning_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FillInitialLog();
  void SelectPort(int number);
  // Runs a job with the window's frame around it: repaint while it runs, errors to the report,
  // a close asked for meanwhile carried out once it has ended.
  void RunJob(const std::function<void()>& job);

  SerialLines& lines_;
  MemoLines memoLines_;
  ProgressLog log_;
  std::unique_ptr<FileChooser> dialogChooser_;
  FileChooser* chooser_;
  std::unique_ptr<LogRepainter> repainter_;
  bool jobRunning_ = false;
  bool closeAsked_ = false;
};

}  // namespace drelvan
