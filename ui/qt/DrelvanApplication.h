#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace drelvan {

// The application object. An error that ends a handler lands in its error report, a critical
// message box with the error's text, and the program carries on.
class DrelvanApplication : public QApplication {
 public:
  using ErrorReport = std::function<void(const std::string& message)>;

  DrelvanApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an error the way the application reports every error that ends a handler.
  static void ReportError(const std::string& message);
  // Replaces the message box (tests record the text instead).
  static void SetErrorReport(ErrorReport report);
};

}  // namespace drelvan
