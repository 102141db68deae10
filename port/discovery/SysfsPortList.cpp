// The serial ports of a Linux system, read from sysfs: nothing is opened.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "port/ftdi/FtdiTransport.h"
#include "port/discovery/PortList.h"
#include "port/serial/UnreliableBreak.h"

namespace drelvan {

namespace fs = std::filesystem;

namespace {

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The driver of a device, past the kernel's serial core: since Linux 6.5 an 8250 port's device
// is a "port" of the serial-base bus, whose parents lead to the driver that found the UART.
std::string DriverOf(fs::path device) {
  std::error_code error;
  for (int depth = 0; depth < 4; ++depth) {
    const fs::path driver = fs::canonical(device / "driver", error);
    if (error) return {};
    if (driver.parent_path().parent_path().filename() != "serial-base") return driver.filename().string();
    device = device.parent_path();
  }
  return {};
}

// The USB device above a port: the first directory up the tree with a vendor and a product.
void AddUsbDetails(fs::path device, const fs::path& sysRoot, SerialPortInfo& info) {
  for (; device.has_relative_path() && device != sysRoot; device = device.parent_path()) {
    if (fs::exists(device / "idVendor") && fs::exists(device / "idProduct")) {
      info.usbId = FirstLine(device / "idVendor") + ":" + FirstLine(device / "idProduct");
      if (fs::exists(device / "serial")) info.serial = FirstLine(device / "serial");
      return;
    }
  }
}

}  // namespace

std::vector<SerialPortInfo> ListSysfsSerialPorts(const std::string& sysRoot) {
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  const fs::path root = fs::canonical(sysRoot, error);
  if (error) return ports;
  for (const auto& entry : fs::directory_iterator(root / "class" / "tty", error)) {
    const fs::path tty = entry.path();
    const fs::path device = fs::canonical(tty / "device", error);
    if (error) continue;  // virtual terminals, pseudo-terminals: no device behind them
    SerialPortInfo info;
    info.driver = DriverOf(device);
    if (info.driver.empty()) continue;
    // The 8250 driver registers every legacy port it might have; type 0 is one where no UART
    // answered.
    if (fs::exists(tty / "type") && FirstLine(tty / "type") == "0") continue;
    info.port = "/dev/" + tty.filename().string();
    info.unreliableBreak = LinuxDriverBreakUnreliable(info.driver);
    AddUsbDetails(device, root, info);
    ports.push_back(info);
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
  return ports;
}

std::vector<SerialPortInfo> ListSysfsFt232rAdapters(const std::string& sysRoot) {
  std::vector<SerialPortInfo> adapters;
  std::error_code error;
  const fs::path root = fs::canonical(sysRoot, error);
  if (error) return adapters;
  char wanted[10];
  std::snprintf(wanted, sizeof wanted, "%04x:%04x", FtdiVendorId, Ft232rProductId);
  // Every USB device and interface is linked here; only devices have a vendor and a product.
  for (const auto& entry : fs::directory_iterator(root / "bus" / "usb" / "devices", error)) {
    const fs::path device = fs::canonical(entry.path(), error);
    if (error || !fs::exists(device / "idVendor")) continue;
    SerialPortInfo info;
    AddUsbDetails(device, root, info);  // the device's own vendor, product and serial number
    if (info.usbId != wanted) continue;
    info.port = info.serial.empty() ? "ftdi" : "ftdi:" + info.serial;
    info.driver = "FT232R, synchronous bit-bang";
    adapters.push_back(info);
  }
  std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
  return adapters;
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSysfsSerialPorts("/sys"); }
std::vector<SerialPortInfo> ListFt232rAdapters() { return ListSysfsFt232rAdapters("/sys"); }

}  // namespace drelvan
