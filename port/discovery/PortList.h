#pragma once

#include <string>
#include <vector>

namespace drelvan {

// A serial port of this system, as the system describes it; found without opening it.
struct SerialPortInfo {
  std::string port;    // what --port takes: "/dev/ttyUSB0", "COM3", "\\.\COM12"
  // "ch341-uart", "ftdi_sio", "serial"; on Windows the device and its driver's service
  // ("\Device\Serial0, service Serial"), or the device alone where the service is not known
  std::string driver;
  std::string usbId;   // "1a86:7523" (vendor:product), empty when the port is not on USB
  std::string serial;  // the USB device's serial number, where it has one
  // A driver whose break is known to be unreliable: some of its chips refuse a break or fake one
  // with a slow byte (port/UnreliableBreak.h: ch341, pl2303).
  bool unreliableBreak = false;
};

// The system's serial ports, in name order: on Linux those of /sys/class/tty with a driver
// behind them (a legacy 8250 port only when a UART answered there), on Windows those of the
// registry's HARDWARE\DEVICEMAP\SERIALCOMM.
std::vector<SerialPortInfo> ListSerialPorts();

// The FT232R adapters on USB (0403:6001), for --port ftdi: each as "ftdi:SERIAL" ("ftdi" for one
// without a serial number), also while its serial driver is detached; found without opening
// any. Linux only: elsewhere the list is empty (Windows has ListD2xxAdapters).
std::vector<SerialPortInfo> ListFt232rAdapters();

#if !defined(_WIN32)
// Linux: the same from a sysfs tree mounted at sysRoot ("/sys"), so a test can give a tree of
// its own.
std::vector<SerialPortInfo> ListSysfsSerialPorts(const std::string& sysRoot);
std::vector<SerialPortInfo> ListSysfsFt232rAdapters(const std::string& sysRoot);
#endif

// One line for a user: "--port /dev/ttyUSB0  ch341-uart, USB 1a86:7523, serial A9; ...".
std::string DescribePort(const SerialPortInfo& info);

}  // namespace drelvan
