// The one table of adapters whose break is unreliable, as each system's listing asks it.
#include <gtest/gtest.h>

#include <string>

#include "port/serial/UnreliableBreak.h"

namespace drelvan::test {
namespace {

TEST(UnreliableBreak, EachSystemsNamesOfTheSameAdaptersAreMarked) {
  const struct {
    const char* name;
    bool linuxMarked;
    bool windowsMarked;
  } cases[] = {
      // The names the systems give: the kernel's drivers, the makers' services (32 and 64 bit).
      {"ch341-uart", true, false},
      {"pl2303", true, false},
      {"CH341SER", false, true},
      {"CH341SER_A64", false, true},
      {"ch341ser_a64", true, true},  // a service in any case; a kernel driver by its own prefix
      {"Ser2pl", false, true},
      {"Ser2pl64", false, true},
      // Adapters and ports whose break holds.
      {"ftdi_sio", false, false},
      {"cp210x", false, false},
      {"cdc_acm", false, false},
      {"serial", false, false},
      {"FTSER2K", false, false},
      {"usbser", false, false},
      {"silabser", false, false},
      {"Serial", false, false},
      {"", false, false},
      // A name cut short matches no adapter.
      {"ch34", false, false},
      {"Ser2", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinuxDriverBreakUnreliable(c.name), c.linuxMarked) << c.name;
    EXPECT_EQ(WindowsServiceBreakUnreliable(c.name), c.windowsMarked) << c.name;
  }
}

}  // namespace
}  // namespace drelvan::test
