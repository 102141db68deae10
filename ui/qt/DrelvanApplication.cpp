#include "ui/qt/DrelvanApplication.h"

#include <QMessageBox>
#include <exception>

#include "ui/FormLogic.h"

namespace drelvan {

namespace {

DrelvanApplication::ErrorReport& CurrentReport() {
  static DrelvanApplication::ErrorReport report = [](const std::string& message) {
    QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(WindowCaption),
                          QString::fromStdString(message));
  };
  return report;
}

}  // namespace

DrelvanApplication::DrelvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool DrelvanApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ReportError(error.what());
  } catch (...) {
    ReportError("unknown error");
  }
  return true;
}

void DrelvanApplication::ReportError(const std::string& message) { CurrentReport()(message); }

void DrelvanApplication::SetErrorReport(ErrorReport report) { CurrentReport() = std::move(report); }

}  // namespace drelvan
