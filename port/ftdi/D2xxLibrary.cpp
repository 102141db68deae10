#include "port/ftdi/D2xxLibrary.h"

#include <variant>

#include "base/DrelvanError.h"

namespace drelvan {

namespace {

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function& function, std::string& missing) {
  // GetProcAddress gives every export as one pointer type; the declarations say what it is.
  const FARPROC found = ::GetProcAddress(module, name);
  if (!found) {
    missing += missing.empty() ? name : std::string(", ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(found));
  return true;
}

// The DLL's functions, or why there are none.
std::variant<D2xxFunctions, std::string> Load() {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 keeps the search to the system folder: the program's own
  // folder, the current one and PATH could hold any DLL of that name.
  const HMODULE module = ::LoadLibraryExW(L"ftd2xx.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return std::string(D2xxMissingText);
  D2xxFunctions f{};
  std::string missing;
  Resolve(module, "FT_CreateDeviceInfoList", f.createDeviceInfoList, missing);
  Resolve(module, "FT_GetDeviceInfoDetail", f.getDeviceInfoDetail, missing);
  Resolve(module, "FT_Open", f.open, missing);
  Resolve(module, "FT_OpenEx", f.openEx, missing);
  Resolve(module, "FT_Close", f.close, missing);
  Resolve(module, "FT_ResetDevice", f.resetDevice, missing);
  Resolve(module, "FT_SetBitMode", f.setBitMode, missing);
  Resolve(module, "FT_SetBaudRate", f.setBaudRate, missing);
  Resolve(module, "FT_SetLatencyTimer", f.setLatencyTimer, missing);
  Resolve(module, "FT_SetTimeouts", f.setTimeouts, missing);
  Resolve(module, "FT_Purge", f.purge, missing);
  Resolve(module, "FT_Write", f.write, missing);
  Resolve(module, "FT_Read", f.read, missing);
  Resolve(module, "FT_GetStatus", f.getStatus, missing);
  std::string optional;
  Resolve(module, "FT_SetUSBParameters", f.setUSBParameters, optional);
  if (!missing.empty()) {
    ::FreeLibrary(module);
    return "the system's ftd2xx.dll lacks " + missing + "; FTDI's driver package installs a complete one";
  }
  // Kept loaded: the functions are used until the process ends.
  return f;
}

const std::variant<D2xxFunctions, std::string>& Loaded() {
  static const std::variant<D2xxFunctions, std::string> loaded = Load();
  return loaded;
}

}  // namespace

const D2xxFunctions& D2xx() {
  const auto& loaded = Loaded();
  if (const auto* reason = std::get_if<std::string>(&loaded)) throw DrelvanError(*reason);
  return std::get<D2xxFunctions>(loaded);
}

std::optional<std::string> D2xxMissing() {
  const auto& loaded = Loaded();
  if (const auto* reason = std::get_if<std::string>(&loaded)) return *reason;
  return std::nullopt;
}

}  // namespace drelvan
