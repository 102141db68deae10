// The Win32 window with its buttons on two back ends, as `drelvan.exe --com1 sim --com2 ftdi-sim`
// has it: the probe, the status texts and a job from each button's click, each on its own chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/win32/Pump.h"
#include "ui/WindowPorts.h"
#include "ui/win32/TForm1.h"

namespace drelvan::test {
namespace {

void ClickAndWaitForTheJob(TForm1& form, HWND button) {
  PostClick(button);
  PumpPending(form);
  ASSERT_TRUE(PumpUntil(form, [&] { return !form.Logic().JobRunning(); }));
  PumpPending(form);
}

TEST(WindowOnPorts, EachButtonsJobsRunOnTheBackEndGivenForIt) {
  WindowPorts ports("sim", "ftdi-sim");
  std::vector<std::string> reports;
  {
    TForm1 form(ports.Ports());
    form.SetErrorReport([&reports](const std::string& message) { reports.push_back(message); });
    form.Show();
    EXPECT_EQ(form.Logic().PortNumber, 2);  // COM2, the FT232R's, was ready at the start
    ClickAndWaitForTheJob(form, form.Erase);
    EXPECT_EQ(ports.BackendOf(2).Chip()->ChipErases(), 1u);
    EXPECT_EQ(ports.BackendOf(1).Chip()->ChipErases(), 0u);

    PostClick(form.RadioButton1);
    ASSERT_TRUE(PumpUntil(form, [&] { return form.Logic().Log().ReadLine(1) == "COM1 geöffnet"; }));
    ClickAndWaitForTheJob(form, form.Erase);
    EXPECT_EQ(ports.BackendOf(1).Chip()->ChipErases(), 1u);
    EXPECT_EQ(ports.BackendOf(2).Chip()->ChipErases(), 1u);
  }
  DrainQueue();
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(ports.BackendOf(1).Chip()->Violations().empty());
  EXPECT_TRUE(ports.BackendOf(2).Chip()->Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
