// The Win32 window on the ports --com1 and --com2 would name, made through the back-end registry
// as drelvan.exe makes them: the D2XX tests run it with COM1 on "sim" and COM2 on "ftdi" under
// Wine. Flash hex runs from the window's own button with the given file, on the button the
// start-up probe chose; the program ends when the job has. Exit 0 when the job ended without an
// error report, 1 with the reports on stderr, 2 for a wrong command line.
//   drelvan_window_on_backends.exe COM1-PORT COM2-PORT FILE
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "jobs/JobHooks.h"
#include "tests/win32/Pump.h"
#include "ui/WindowPorts.h"
#include "ui/win32/TForm1.h"

namespace {

// Answers with the file, and notes that the job has asked.
class AnsweringChooser : public drelvan::FileChooser {
 public:
  explicit AnsweringChooser(std::string file) : file_(std::move(file)) {}
  std::optional<std::string> ChooseFile(const std::string&) override {
    asked = true;
    return file_;
  }
  bool asked = false;

 private:
  std::string file_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: drelvan_window_on_backends.exe COM1-PORT COM2-PORT FILE\n");
    return 2;
  }
  drelvan::WindowPorts ports(argv[1], argv[2]);
  std::vector<std::string> reports;
  int status = 0;
  {
    drelvan::TForm1 form(ports.Ports());
    form.SetErrorReport([&reports](const std::string& message) { reports.push_back(message); });
    AnsweringChooser chooser(argv[3]);
    form.Logic().SetFileChooser(&chooser);
    form.Show();
    std::printf("start-up probe: COM%d\n", form.Logic().Mark());
    drelvan::test::PostClick(form.FlashHex);
    const bool ended = drelvan::test::PumpUntil(form, [&] { return chooser.asked && !form.Logic().JobRunning(); }, 120000);
    if (!ended) {
      std::fprintf(stderr, "the job did not end\n");
      status = 1;
    }
  }
  drelvan::test::DrainQueue();
  for (const auto& report : reports) std::fprintf(stderr, "%s\n", report.c_str());
  return reports.empty() ? status : 1;
}
