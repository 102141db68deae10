// The system's serial ports as sysfs shows them, on a tree made here: nothing is opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "port/discovery/PortList.h"
#include "tests/support/TempFiles.h"

namespace drelvan::test {
namespace {

namespace fs = std::filesystem;

// A sysfs tree in the test's folder, with devices, their drivers and the tty class linked in as
// the kernel links them.
class FakeSysfs {
 public:
  FakeSysfs() : root_(fs::path(TempFolder()) / "sys") { fs::create_directories(root_ / "class" / "tty"); }

  const fs::path& Root() const { return root_; }

  // A device at devices/<path> bound to bus/<bus>/drivers/<driver>; files are "name=value".
  void Device(const std::string& path, const std::string& bus, const std::string& driver,
              const std::vector<std::string>& files = {}) {
    const fs::path device = root_ / "devices" / path;
    fs::create_directories(device);
    const fs::path driverPath = root_ / "bus" / bus / "drivers" / driver;
    fs::create_directories(driverPath);
    fs::create_directory_symlink(driverPath, device / "driver");
    Files(path, files);
  }
  void Files(const std::string& path, const std::vector<std::string>& files) {
    fs::create_directories(root_ / "devices" / path);
    for (const auto& file : files) {
      const auto equals = file.find('=');
      std::ofstream(root_ / "devices" / path / file.substr(0, equals)) << file.substr(equals + 1) << "\n";
    }
  }
  // A tty of the class, on a device (none: a virtual terminal), with the class's own files.
  void Tty(const std::string& name, const std::string& device, const std::vector<std::string>& files = {}) {
    const fs::path tty = root_ / "devices" / (device.empty() ? "virtual" : device) / "tty" / name;
    fs::create_directories(tty);
    if (!device.empty()) fs::create_directory_symlink(root_ / "devices" / device, tty / "device");
    for (const auto& file : files) {
      const auto equals = file.find('=');
      std::ofstream(tty / file.substr(0, equals)) << file.substr(equals + 1) << "\n";
    }
    fs::create_directory_symlink(tty, root_ / "class" / "tty" / name);
  }

 private:
  fs::path root_;
};

TEST(PortList, FindsThePortsWithADriverAndTheirUsbDetails) {
  FakeSysfs sys;
  const std::string hub = "pci0000:00/0000:00:14.0/usb1";
  // A CH340 without a serial number, an FTDI chip with one, an Arduino's CDC port, a PL2303.
  sys.Files(hub + "/1-2", {"idVendor=1a86", "idProduct=7523"});
  sys.Device(hub + "/1-2/1-2:1.0/ttyUSB0", "usb-serial", "ch341-uart");
  sys.Tty("ttyUSB0", hub + "/1-2/1-2:1.0/ttyUSB0");
  sys.Files(hub + "/1-3", {"idVendor=0403", "idProduct=6001", "serial=A50285BI"});
  sys.Device(hub + "/1-3/1-3:1.0/ttyUSB1", "usb-serial", "ftdi_sio");
  sys.Tty("ttyUSB1", hub + "/1-3/1-3:1.0/ttyUSB1");
  sys.Files(hub + "/1-4", {"idVendor=2341", "idProduct=0043", "serial=85735313932351F0E1B1"});
  sys.Device(hub + "/1-4/1-4:1.0", "usb", "cdc_acm");
  sys.Tty("ttyACM0", hub + "/1-4/1-4:1.0");
  sys.Files(hub + "/1-5", {"idVendor=067b", "idProduct=2303"});
  sys.Device(hub + "/1-5/1-5:1.0/ttyUSB2", "usb-serial", "pl2303");
  sys.Tty("ttyUSB2", hub + "/1-5/1-5:1.0/ttyUSB2");
  // A motherboard port behind the serial core's port and controller devices, and a legacy port
  // where no UART answered.
  sys.Device("pnp0/00:01", "pnp", "serial");
  sys.Device("pnp0/00:01/00:01:0", "serial-base", "ctrl");
  sys.Device("pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port");
  sys.Tty("ttyS0", "pnp0/00:01/00:01:0/00:01:0.0", {"type=4"});
  sys.Device("platform/serial8250", "platform", "serial8250");
  sys.Device("platform/serial8250/serial8250:0/serial8250:0.1", "serial-base", "port");
  sys.Device("platform/serial8250/serial8250:0", "serial-base", "ctrl");
  sys.Tty("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1", {"type=0"});
  // No device, or a device without a driver: a virtual terminal, a gadget not yet bound.
  sys.Tty("tty0", "");
  sys.Files("virtual/unbound", {});
  sys.Tty("ttyGS0", "virtual/unbound");

  const auto ports = ListSysfsSerialPorts(sys.Root().string());
  std::vector<std::string> lines;
  for (const auto& port : ports) lines.push_back(DescribePort(port));
  const std::string unreliable = "; this driver's break is unreliable: some of its chips refuse a break or fake it";
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "--port /dev/ttyACM0   cdc_acm, USB 2341:0043, serial 85735313932351F0E1B1",
                       "--port /dev/ttyS0     serial",
                       "--port /dev/ttyUSB0   ch341-uart, USB 1a86:7523" + unreliable,
                       "--port /dev/ttyUSB1   ftdi_sio, USB 0403:6001, serial A50285BI",
                       "--port /dev/ttyUSB2   pl2303, USB 067b:2303" + unreliable,
                   }));
}

TEST(PortList, FindsFt232rAdaptersByTheirUsbIdAlsoWithTheirSerialDriverDetached) {
  FakeSysfs sys;
  const std::string hub = "pci0000:00/0000:00:14.0/usb1";
  // Two FT232Rs, one bound to ftdi_sio and one detached; one without a serial number; an FT2232H
  // (another product) and a CH340; and an interface, which has no vendor of its own.
  sys.Files(hub + "/1-3", {"idVendor=0403", "idProduct=6001", "serial=A50285BI"});
  sys.Device(hub + "/1-3/1-3:1.0/ttyUSB1", "usb-serial", "ftdi_sio");
  sys.Tty("ttyUSB1", hub + "/1-3/1-3:1.0/ttyUSB1");
  sys.Files(hub + "/1-4", {"idVendor=0403", "idProduct=6001", "serial=AB0JQ6XY"});
  sys.Files(hub + "/1-5", {"idVendor=0403", "idProduct=6001"});
  sys.Files(hub + "/1-6", {"idVendor=0403", "idProduct=6010", "serial=FT4ZQ1"});
  sys.Files(hub + "/1-7", {"idVendor=1a86", "idProduct=7523"});
  sys.Files(hub + "/1-3/1-3:1.0", {"bInterfaceNumber=00"});
  for (const std::string name : {"1-3", "1-4", "1-5", "1-6", "1-7", "1-3:1.0"}) {
    const std::string path = name == "1-3:1.0" ? hub + "/1-3/1-3:1.0" : hub + "/" + name;
    fs::create_directories(sys.Root() / "bus" / "usb" / "devices");
    fs::create_directory_symlink(sys.Root() / "devices" / path, sys.Root() / "bus" / "usb" / "devices" / name);
  }

  std::vector<std::string> lines;
  for (const auto& adapter : ListSysfsFt232rAdapters(sys.Root().string())) lines.push_back(DescribePort(adapter));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "--port ftdi           FT232R, synchronous bit-bang, USB 0403:6001",
                       "--port ftdi:A50285BI  FT232R, synchronous bit-bang, USB 0403:6001, serial A50285BI",
                       "--port ftdi:AB0JQ6XY  FT232R, synchronous bit-bang, USB 0403:6001, serial AB0JQ6XY",
                   }));
}

TEST(PortList, ATreeWithoutTtysListsNothing) {
  EXPECT_TRUE(ListSysfsSerialPorts(TempFolder() + "/nothing-here").empty());
  EXPECT_TRUE(ListSysfsFt232rAdapters(TempFolder() + "/nothing-here").empty());
}

}  // namespace
}  // namespace drelvan::test
