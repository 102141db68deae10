// Reading CTS on Windows: the port's modem status.
#include <windows.h>

#include "port/serial/Win32Platform.h"

namespace drelvan {

std::optional<bool> Win32Platform::ReadCts(DeviceHandle handle) {
  if (handle == NoPort || handle == InvalidPort) {
    FailOn(handle, ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  DWORD status = 0;
  // Anything but a serial port (and a port whose adapter is gone) refuses the call.
  if (!::GetCommModemStatus(reinterpret_cast<HANDLE>(handle), &status)) {
    FailOn(handle, ::GetLastError());
    return std::nullopt;
  }
  return (status & MS_CTS_ON) != 0;
}

}  // namespace drelvan
