#include "port/Win32Platform.h"

#include <windows.h>

#include <utility>

#include "port/PortName.h"

namespace drelvan {

namespace {

bool IsOpen(PortHandleValue handle) { return handle != NoPort && handle != InvalidPort; }
HANDLE Handle(PortHandleValue handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

Win32Platform::Win32Platform() : map_(&Win32Platform::StandardDevicePath) {}
Win32Platform::Win32Platform(DeviceMap map) : map_(std::move(map)) {}

std::string Win32Platform::StandardDevicePath(const std::string& device) {
  return ComNumber(device) ? "\\\\.\\" + device : std::string();
}

PortHandleValue Win32Platform::OpenDevice(const std::string& device) {
  const std::string name = map_(device);
  if (name.empty()) return InvalidPort;
  // Share mode 0: the port is this process's alone, and a port held elsewhere will not open.
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? InvalidPort : reinterpret_cast<PortHandleValue>(handle);
}

bool Win32Platform::ConfigureDevice(PortHandleValue handle, const std::string& mode) {
  if (!IsOpen(handle)) return false;
  DCB settings{};
  settings.DCBlength = sizeof settings;
  (void)::GetCommState(Handle(handle), &settings);
  (void)::BuildCommDCBA(mode.c_str(), &settings);
  // The whole flag word becomes 1: binary mode and nothing else. No parity check, no flow
  // control of any kind, and DTR and RTS cleared, to be moved only by EscapeCommFunction.
  settings.fBinary = 1;
  settings.fParity = 0;
  settings.fOutxCtsFlow = 0;
  settings.fOutxDsrFlow = 0;
  settings.fDtrControl = DTR_CONTROL_DISABLE;
  settings.fDsrSensitivity = 0;
  settings.fTXContinueOnXoff = 0;
  settings.fOutX = 0;
  settings.fInX = 0;
  settings.fErrorChar = 0;
  settings.fNull = 0;
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  settings.fAbortOnError = 0;
  settings.fDummy2 = 0;
  return ::SetCommState(Handle(handle), &settings) != 0;
}

void Win32Platform::SetTimeouts(PortHandleValue handle, const PortTimeouts& timeouts) {
  if (!IsOpen(handle)) return;
  COMMTIMEOUTS values{};
  values.ReadIntervalTimeout = timeouts.readInterval;
  values.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
  values.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
  values.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
  values.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
  (void)::SetCommTimeouts(Handle(handle), &values);
}

bool Win32Platform::Escape(PortHandleValue handle, LineChange change) {
  if (!IsOpen(handle)) return false;
  // LineChange carries the escape function codes themselves (SETRTS 3 ... CLRBREAK 9).
  return ::EscapeCommFunction(Handle(handle), static_cast<DWORD>(change)) != 0;
}

void Win32Platform::CloseDevice(PortHandleValue handle) {
  if (IsOpen(handle)) (void)::CloseHandle(Handle(handle));
}

std::int64_t Win32Platform::CounterFrequency() {
  LARGE_INTEGER frequency{};
  (void)::QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

std::int64_t Win32Platform::CounterValue() {
  LARGE_INTEGER value{};
  (void)::QueryPerformanceCounter(&value);
  return value.QuadPart;
}

}  // namespace drelvan
