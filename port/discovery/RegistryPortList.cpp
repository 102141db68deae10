// The serial ports of a Windows system, from the registry's map of serial devices: the key
// that every serial driver writes its ports into. Nothing is opened.
#include <windows.h>

#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "base/Utf16.h"
#include "port/discovery/PortList.h"
#include "port/PortName.h"
#include "port/serial/UnreliableBreak.h"

namespace drelvan {

namespace {

// The service (the driver) of each present port, by its name ("COM3" to "Ser2pl64"), from the
// Ports class of the device manager: the registry's map of serial devices names only the
// device object, which each maker names as it likes.
std::map<std::string, std::string> ServicesByPortName() {
  std::map<std::string, std::string> services;
  // GUID_DEVCLASS_PORTS, written out: devguid.h defines it only for a file that includes
  // initguid.h first.
  static const GUID portsClass{0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  const HDEVINFO devices = ::SetupDiGetClassDevsW(&portsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return services;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    const HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    wchar_t port[64] = {};
    DWORD size = sizeof port - sizeof port[0];
    DWORD type = 0;
    const LONG read = ::RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) continue;
    wchar_t service[256] = {};
    if (!::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_SERVICE, nullptr, reinterpret_cast<BYTE*>(service),
                                             sizeof service - sizeof service[0], nullptr)) {
      continue;
    }
    services[WideToUtf8(port)] = WideToUtf8(service);
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return services;
}

// The number of "COM12", for sorting; 0 for anything else.
int PortNumber(const std::string& com) {
  if (com.size() < 4 || com.rfind("COM", 0) != 0) return 0;
  return std::atoi(com.c_str() + 3);
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  const std::map<std::string, std::string> services = ServicesByPortName();
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    char name[256];
    BYTE data[256];
    DWORD nameLength = sizeof name;
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    const LONG result = ::RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataLength] = 0;
    std::string com(reinterpret_cast<const char*>(data));
    while (!com.empty() && com.back() == '\0') com.pop_back();
    SerialPortInfo info;
    // COM1..COM9 are reached by their names; higher numbers only in the device namespace.
    info.port = ComNumber(com) ? com : "\\\\.\\" + com;
    info.driver = std::string(name, nameLength);
    if (const auto service = services.find(com); service != services.end()) {
      info.driver += ", service " + service->second;
      info.unreliableBreak = WindowsServiceBreakUnreliable(service->second);
    }
    ports.push_back(info);
  }
  ::RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    const std::string na = a.port.substr(a.port.rfind('\\') + 1), nb = b.port.substr(b.port.rfind('\\') + 1);
    return PortNumber(na) != PortNumber(nb) ? PortNumber(na) < PortNumber(nb) : na < nb;
  });
  return ports;
}

// On Windows the FT232R adapters are the D2XX driver's list (port/ftdi/D2xxTransport.h), not the registry's.
std::vector<SerialPortInfo> ListFt232rAdapters() { return {}; }

}  // namespace drelvan
