/*
 * Carries raw bytes over a serial port at 8 data bits, no parity and one stop bit, with blocking
 * calls bounded by time-outs. One object owns at most one handle, and INVALID_HANDLE_VALUE marks
 * it closed. Open must succeed before Read or Write; a failing call leaves its reason for Reason,
 * which later successes do not clear.
 */
#include <windows.h>

#include "base/Utf16.h"
#include "port/serial/SerialBytes.h"

namespace drelvan {

namespace {

std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Copied before LocalFree releases the system's buffer; a code without a text gives an empty
  // string.
  std::wstring wide = text ? text : L"";
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
  return WideToUtf8(wide);
}

class Win32SerialBytes : public SerialBytes {
 public:
  ~Win32SerialBytes() override { Close(); }

  bool Open(const std::string& device, long baud) override {
    // Opening again drops the port still held, which share mode 0 would otherwise keep from being
    // opened a second time.
    Close();
    handle_ = CreateFileW(Utf8ToWide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) return Failed();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return FailedAndClose();
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle_, &dcb)) return FailedAndClose();
    // Lowered and raised again, DTR resets a board through its capacitor.
    EscapeCommFunction(handle_, CLRDTR);
    EscapeCommFunction(handle_, SETDTR);
    // Discards what arrived or was queued before this point, so the first Read does not begin with
    // old bytes.
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
  }

  void Close() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    // Makes a second Close, such as the destructor's, do nothing.
    handle_ = INVALID_HANDLE_VALUE;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    if (!SetTimeouts(0, 1000)) return false;
    DWORD wrote = 0;
    if (!WriteFile(handle_, bytes, static_cast<DWORD>(count), &wrote, nullptr)) return Failed();
    // A write that times out still counts as a success for WriteFile; only the short count shows
    // it.
    if (wrote != count) return Failed("the port took no more bytes for 1 s");
    return true;
  }

  // Returns the number of bytes read, 0 when the time-out passed without any, or -1 on failure. A
  // time-out of 0 or less becomes 1 ms, because this MAXDWORD combination requires a constant
  // above zero.
  long Read(std::uint8_t* bytes, std::size_t most, int timeoutMs) override {
    // MAXDWORD, MAXDWORD, timeout: returns at once with what has arrived, or with the first byte
    // to arrive within the time-out.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1), 0, 1000};
    if (!SetCommTimeouts(handle_, &timeouts)) return Failed(), -1;
    DWORD got = 0;
    if (!ReadFile(handle_, bytes, static_cast<DWORD>(most), &got, nullptr)) return Failed(), -1;
    return static_cast<long>(got);
  }

  std::string Reason() const override { return reason_; }

 private:
  bool SetTimeouts(DWORD readMs, DWORD writeMs) {
    COMMTIMEOUTS timeouts{MAXDWORD, 0, readMs, 0, writeMs};
    return SetCommTimeouts(handle_, &timeouts) ? true : Failed();
  }
  // Without a reason it takes the thread's last error, so it must run before another system call
  // can replace that.
  bool Failed(const std::string& reason = std::string()) {
    reason_ = reason.empty() ? SystemText(GetLastError()) : reason;
    return false;
  }
  // Failed comes first: CloseHandle could overwrite the error still to be reported.
  bool FailedAndClose() {
    Failed();
    Close();
    return false;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::string reason_;
};

}  // namespace

std::unique_ptr<SerialBytes> MakeSystemSerialBytes() { return std::make_unique<Win32SerialBytes>(); }

// Open adds no prefix itself, so a COM name has to pass through here first.
std::string SerialBytesDevice(const std::string& name) {
  // COM10 and up are reached only through the device namespace; the lower ones too.
  return ComNameNumber(name) > 0 ? "\\\\.\\" + name : name;
}

}  // namespace drelvan
