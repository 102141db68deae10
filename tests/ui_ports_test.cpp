// The Qt window with its buttons on two back ends, as `drelvan --com1 sim --com2 ftdi-sim` has
// it: the probe, the status texts and a job from each button's click, each on its own chip.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "ui/WindowPorts.h"
#include "ui/qt/TForm1.h"

namespace drelvan::test {
namespace {

void EraseAndWait(TForm1& form) {
  QTest::mouseClick(form.Erase, Qt::LeftButton);
  while (form.JobRunning()) QTest::qWait(5);
}

TEST(WindowOnPorts, EachButtonsJobsRunOnTheBackEndGivenForIt) {
  WindowPorts ports("sim", "ftdi-sim");
  TForm1 form(ports.Ports());
  form.show();
  EXPECT_TRUE(form.RadioButton2->isChecked());  // COM2, the FT232R's, was ready at the start
  EraseAndWait(form);
  EXPECT_EQ(ports.BackendOf(2).Chip()->ChipErases(), 1u);
  EXPECT_EQ(ports.BackendOf(1).Chip()->ChipErases(), 0u);

  QTest::mouseClick(form.RadioButton1, Qt::LeftButton);
  EXPECT_EQ(form.Log().ReadLine(1), "COM1 geöffnet");
  EraseAndWait(form);
  EXPECT_EQ(ports.BackendOf(1).Chip()->ChipErases(), 1u);
  EXPECT_EQ(ports.BackendOf(2).Chip()->ChipErases(), 1u);
  EXPECT_TRUE(ports.BackendOf(1).Chip()->Violations().empty());
  EXPECT_TRUE(ports.BackendOf(2).Chip()->Violations().empty());
}

}  // namespace
}  // namespace drelvan::test
