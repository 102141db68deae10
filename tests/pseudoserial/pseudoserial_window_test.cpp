// The Qt window's job through the real serial path: the window in this process, its POSIX
// platform on a pseudo-terminal whose lines the preloaded library keeps. COM2 is the pty and
// COM1 a device that does not exist, so the start-up probe's fallback can reach nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>

#include "port/serial/PosixPlatform.h"
#include "tests/pseudoserial/JobCrossing.h"
#include "tests/support/TestMain.h"
#include "ui/qt/DrelvanApplication.h"
#include "ui/qt/TForm1.h"

namespace drelvan::test {
namespace {

TEST(PseudoSerialWindow, FlashHexFromTheWindowCrossesThePortWhole) {
  ASSERT_TRUE(PseudoSerialLoaded());
  PseudoSerialPort port;
  ::setenv("DRELVAN_PSEUDOSERIAL_LOG", port.LogPath().c_str(), 1);
  const std::string pty = port.Path();
  PosixPlatform platform([&pty](const std::string& device) -> std::string {
    if (device == "COM2") return pty;
    if (device == "COM1") return "/nonexistent/drelvan-no-com1";
    return {};
  });
  SerialLines lines(platform);
  std::vector<std::string> reports;
  DrelvanApplication::SetErrorReport([&reports](const std::string& message) { reports.push_back(message); });

  TForm1 form(lines);  // the start-up probe opens COM2, finds it ready and closes it
  EXPECT_TRUE(form.RadioButton2->isChecked());
  FixedChooser chooser(Blink());
  form.SetFileChooser(&chooser);
  QTest::mouseClick(form.FlashHex, Qt::LeftButton);
  // A minute at most: the job on the pseudo-terminal runs on the real clock, but must not hang.
  const QDeadlineTimer limit(60000);
  while (form.JobRunning() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_FALSE(form.JobRunning()) << "the job still runs after a minute";
  ::unsetenv("DRELVAN_PSEUDOSERIAL_LOG");

  EXPECT_TRUE(reports.empty()) << reports.front();
  ExpectJobCrossed(port, JobCase{Job::FlashHex, Blink()});
  // Closed for good: another holder gets it now.
  PosixPlatform other([&pty](const std::string&) { return pty; });
  SerialLines second(other);
  EXPECT_TRUE(second.OpenPort("COM1:9600,N,8,1")) << second.OpenError().reason;
  second.ClosePort();
}

}  // namespace
}  // namespace drelvan::test

int main(int argc, char** argv) {
  // The window drives the pty from this process: the library must be in it from the start.
  drelvan::test::PreloadIntoThisProcess(argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  drelvan::DrelvanApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  drelvan::test::RemoveTempFoldersAfterEachTest();
  return RUN_ALL_TESTS();
}
