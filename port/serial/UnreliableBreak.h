#pragma once

#include <string_view>

namespace drelvan {

// The USB serial adapters whose break is unreliable: some of their chips refuse a break, others
// fake one with a slow byte (a CH340 without a break register: about 196 ms). Both port listings
// mark a port by this one table, the Linux kernel's driver and the Windows service of the
// maker's driver side by side. Each name is matched at the start of the system's own, so that
// "ch341" covers the kernel's "ch341-uart" and "CH341SER" the 64-bit "CH341SER_A64".
struct UnreliableBreakAdapter {
  std::string_view chips;
  std::string_view linuxDriver;
  std::string_view windowsService;
};
inline constexpr UnreliableBreakAdapter UnreliableBreakAdapters[] = {
    {"WCH CH340, CH341", "ch341", "CH341SER"},
    {"Prolific PL2303", "pl2303", "Ser2pl"},
};

// A Linux driver's name as sysfs gives it ("ch341-uart"); the kernel's names are lower case.
bool LinuxDriverBreakUnreliable(std::string_view driver);
// A Windows service's name ("CH341SER_A64", "Ser2pl64"), in any case, as Windows takes them.
bool WindowsServiceBreakUnreliable(std::string_view service);

}  // namespace drelvan
