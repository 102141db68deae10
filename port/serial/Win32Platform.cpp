/*
 * Drives a serial port through Win32 calls on a handle that the caller keeps: OpenDevice hands it
 * out, ConfigureDevice and SetTimeouts prepare it, ChangeLine moves the output lines and
 * CloseDevice gives it back. A failed open, configuration or line change leaves its kind and a
 * text naming the port in lastError_. Success does not clear that record, so it means something
 * only right after a call that reported failure. The counter methods need no port.
 */
#include "port/serial/Win32Platform.h"

#include <windows.h>

#include <utility>

#include "base/Utf16.h"
#include "port/PortName.h"

namespace drelvan {

namespace {

bool IsOpen(DeviceHandle handle) { return handle != NoPort && handle != InvalidPort; }
HANDLE Handle(DeviceHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

PortErrorKind Win32Platform::KindOfError(unsigned long error) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
      return PortErrorKind::NotSupported;
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
    case ERROR_OPERATION_ABORTED:
      return PortErrorKind::Gone;
    // ERROR_FILE_NOT_FOUND from an open lands here, for example: it tells neither of a refused
    // line nor of a lost connection.
    default:
      return PortErrorKind::Other;
  }
}

std::string Win32Platform::ErrorText(unsigned long error) {
  // The system's text in UTF-16, then UTF-8 as every message of the program: in the code page's
  // narrow form a German "für" would reach the window and the console garbled.
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast. Inserts are
  // ignored because some system texts hold placeholders like %1 and no arguments are passed for
  // them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 && text ? WideToUtf8(std::wstring_view(text, length)) : std::string();
  if (text) ::LocalFree(text);
  // System messages end in a period and CR LF; stripped, the text can stand inside a longer
  // message.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  // A code without a system text still gives something to search for: 1234 becomes "error 1234".
  return message.empty() ? "error " + std::to_string(error) : message;
}

// Returns false in every case, so that a caller can record the error and report failure in one
// expression.
bool Win32Platform::Fail(const std::string& device, unsigned long error) {
  lastError_ = {KindOfError(error), device + ": " + ErrorText(error)};
  return false;
}

bool Win32Platform::FailOn(DeviceHandle handle, unsigned long error) {
  // A handle that is not open has no port to blame, and name_ may still hold an earlier one.
  return Fail(IsOpen(handle) ? name_ : std::string("no port"), error);
}

Win32Platform::Win32Platform() : map_(&Win32Platform::StandardDevicePath) {}
Win32Platform::Win32Platform(DeviceMap map) : map_(std::move(map)) {}

std::string Win32Platform::StandardDevicePath(const std::string& device) {
  return ComNumber(device) ? "\\\\.\\" + device : std::string();
}

DeviceHandle Win32Platform::OpenDevice(const std::string& device) {
  const std::string name = map_(device);
  // An empty path is the map's way of saying that it does not know the device; no system call is
  // made, so the text is written here.
  if (name.empty()) {
    lastError_ = {PortErrorKind::Other, device + ": no device has this name here"};
    return InvalidPort;
  }
  // Share mode 0: the port is this process's alone, and a port held elsewhere will not open.
  const HANDLE handle =
      ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(name, ::GetLastError());
    return InvalidPort;
  }
  // Set only after a successful open, since FailOn uses it for errors on an open handle.
  name_ = name;
  return reinterpret_cast<DeviceHandle>(handle);
}

bool Win32Platform::ConfigureDevice(DeviceHandle handle, const std::string& mode) {
  if (!IsOpen(handle)) return FailOn(handle, ERROR_INVALID_HANDLE);
  DCB settings{};
  settings.DCBlength = sizeof settings;
  (void)::GetCommState(Handle(handle), &settings);
  (void)::BuildCommDCBA(mode.c_str(), &settings);
  // The whole flag word becomes 1: binary mode and nothing else. No parity check, no flow
  // control of any kind, and DTR and RTS cleared, to be moved only by EscapeCommFunction.
  settings.fBinary = 1;
  // These fields are set after BuildCommDCBA because a mode string can itself switch on flow
  // control or DTR and RTS. Speed, data bits and stop bits stay as they stand in the structure.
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
  // FailOn runs only when SetCommState returned 0, so GetLastError is read straight after the call
  // that failed.
  return ::SetCommState(Handle(handle), &settings) != 0 || FailOn(handle, ::GetLastError());
}

void Win32Platform::SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) {
  if (!IsOpen(handle)) return;
  COMMTIMEOUTS values{};
  values.ReadIntervalTimeout = timeouts.readInterval;
  values.ReadTotalTimeoutMultiplier = timeouts.readTotalMultiplier;
  values.ReadTotalTimeoutConstant = timeouts.readTotalConstant;
  values.WriteTotalTimeoutMultiplier = timeouts.writeTotalMultiplier;
  values.WriteTotalTimeoutConstant = timeouts.writeTotalConstant;
  (void)::SetCommTimeouts(Handle(handle), &values);
}

bool Win32Platform::ChangeLine(DeviceHandle handle, LineChange change) {
  if (!IsOpen(handle)) return FailOn(handle, ERROR_INVALID_HANDLE);
  // LineChange carries the escape function codes themselves (SETRTS 3 ... CLRBREAK 9).
  return ::EscapeCommFunction(Handle(handle), static_cast<DWORD>(change)) != 0 || FailOn(handle, ::GetLastError());
}

void Win32Platform::CloseDevice(DeviceHandle handle) {
  if (IsOpen(handle)) (void)::CloseHandle(Handle(handle));
}

// Ticks per second, the divisor for differences of CounterValue: at 10,000,000 a difference of
// 25,000 ticks is 2.5 ms.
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
