#pragma once

#include <memory>
#include <string>
#include <vector>

#include "port/discovery/PortList.h"
#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

// Windows: the first FT232R that FTDI's D2XX driver lists, or the one with this serial number,
// set to synchronous bit-bang with the output pins driven, its rate still to be calibrated; the
// calibration timed on this clock. Throws a DrelvanError that names the step and the driver's
// FT_STATUS, or says that the system has no ftd2xx.dll.
std::unique_ptr<FtdiTransport> OpenD2xxTransport(const std::string& serial, FtdiClock clock = SteadyClockNs);

// The FT232R adapters the D2XX driver lists, each as "ftdi:SERIAL" ("ftdi" for one without a
// serial number); none where the system has no ftd2xx.dll. The list is the driver's: nothing is
// opened.
std::vector<SerialPortInfo> ListD2xxAdapters();

}  // namespace drelvan
