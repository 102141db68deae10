#pragma once

#include <optional>
#include <string>

#include "port/ftdi/D2xxApi.h"

namespace drelvan {

// The functions of FTDI's ftd2xx.dll that the FT232R needs.
struct D2xxFunctions {
  d2xx::CreateDeviceInfoListFn createDeviceInfoList;
  d2xx::GetDeviceInfoDetailFn getDeviceInfoDetail;
  d2xx::OpenFn open;
  d2xx::OpenExFn openEx;
  d2xx::CloseFn close;
  d2xx::ResetDeviceFn resetDevice;
  d2xx::SetBitModeFn setBitMode;
  d2xx::SetBaudRateFn setBaudRate;
  d2xx::SetLatencyTimerFn setLatencyTimer;
  d2xx::SetTimeoutsFn setTimeouts;
  d2xx::PurgeFn purge;
  d2xx::WriteFn write;
  d2xx::ReadFn read;
  d2xx::GetStatusFn getStatus;
  // Optional: a DLL without it still loads, and its reads go into the driver's 4096-byte buffer.
  d2xx::SetUSBParametersFn setUSBParameters;
};

// What a user is told when the system has no ftd2xx.dll.
inline constexpr const char* D2xxMissingText =
    "the FT232R needs FTDI's D2XX driver (ftd2xx.dll), which FTDI's driver package installs";

// ftd2xx.dll from the system folder, loaded at the first call and kept for the rest of the
// process. Only the system folder is searched: a DLL of that name in the program's folder or
// the current one is never loaded. Throws a DrelvanError when the DLL is missing or lacks one
// of the functions it needs (an optional one is left null).
const D2xxFunctions& D2xx();
// Why D2xx() would throw, or nothing when the DLL is there with every function.
std::optional<std::string> D2xxMissing();

}  // namespace drelvan
