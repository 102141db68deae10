// The serial ports of a Windows system, from the registry's map of serial devices: the key
// that every serial driver writes its ports into. Nothing is opened.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "port/PortList.h"
#include "port/PortName.h"

namespace drelvan {

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The drivers of WCH's CH340/CH341 and Prolific's PL2303 name their devices after themselves.
bool BreakUnreliable(const std::string& device) {
  const std::string name = Lower(device);
  for (const char* maker : {"ch34", "wch", "prolific", "pl2303"}) {
    if (name.find(maker) != std::string::npos) return true;
  }
  return false;
}

// The number of "COM12", for sorting; 0 for anything else.
int PortNumber(const std::string& com) {
  if (com.size() < 4 || com.rfind("COM", 0) != 0) return 0;
  return std::atoi(com.c_str() + 3);
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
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
    info.unreliableBreak = BreakUnreliable(info.driver);
    ports.push_back(info);
  }
  ::RegCloseKey(key);
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
    const std::string na = a.port.substr(a.port.rfind('\\') + 1), nb = b.port.substr(b.port.rfind('\\') + 1);
    return PortNumber(na) != PortNumber(nb) ? PortNumber(na) < PortNumber(nb) : na < nb;
  });
  return ports;
}

// The Windows build has no FT232R back end.
std::vector<SerialPortInfo> ListFt232rAdapters() { return {}; }

}  // namespace drelvan
