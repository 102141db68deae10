#include "port/discovery/PortList.h"

namespace drelvan {

std::string DescribePort(const SerialPortInfo& info) {
  std::string line = "--port " + info.port;
  line += std::string(line.size() < 22 ? 22 - line.size() : 1, ' ');
  line += info.driver.empty() ? "no driver named" : info.driver;
  if (!info.usbId.empty()) line += ", USB " + info.usbId;
  if (!info.serial.empty()) line += ", serial " + info.serial;
  if (info.unreliableBreak) line += "; this driver's break is unreliable: some of its chips refuse a break or fake it";
  return line;
}

}  // namespace drelvan
