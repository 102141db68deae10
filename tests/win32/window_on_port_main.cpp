// The Win32 window on a port a test names: COM2 is that port (a pseudo-terminal the test has
// linked into the Wine prefix), COM1 a name that leads nowhere, so the start-up probe's
// fallback can reach no real port. Flash hex runs from the window's own button with the given
// file; the program ends when the job has. Exit 0 when the job ended without an error report,
// 1 with the report on stderr, 2 for a wrong command line.
//   drelvan_window_on_port.exe \\.\NAME FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jobs/JobHooks.h"
#include "port/SerialLines.h"
#include "port/serial/Win32Platform.h"
#include "tests/win32/Pump.h"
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: drelvan_window_on_port.exe \\\\.\\NAME FILE\n");
    return 2;
  }
  const std::string port = argv[1];
  drelvan::Win32Platform platform([port](const std::string& device) -> std::string {
    return device == "COM2" ? port : "\\\\.\\DrelvanNoSuchPort" + device;
  });
  drelvan::SerialLines lines(platform);
  std::vector<std::string> reports;
  int status = 0;
  {
    drelvan::TForm1 form(lines);  // the start-up probe opens COM2, finds it ready and closes it
    form.SetErrorReport([&reports](const std::string& message) { reports.push_back(message); });
    AnsweringChooser chooser(argv[2]);
    form.Logic().SetFileChooser(&chooser);
    form.Show();
    drelvan::test::PostClick(form.FlashHex);
    const bool ended = drelvan::test::PumpUntil(form, [&] { return chooser.asked && !form.Logic().JobRunning(); }, 120000);
    if (!ended) {
      std::fprintf(stderr, "the job did not end\n");
      status = 1;
    }
    if (form.Logic().Mark() != 2) {
      std::fprintf(stderr, "the start-up probe did not find COM2\n");
      status = 1;
    }
  }
  drelvan::test::DrainQueue();
  for (const auto& report : reports) std::fprintf(stderr, "%s\n", report.c_str());
  return reports.empty() ? status : 1;
}
