#include "port/ftdi/D2xxTransport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/DrelvanError.h"
#include "port/ftdi/D2xxLibrary.h"

namespace drelvan {

namespace {

// FTDI states that the bit-bang clock runs at 16 times the baud rate set, and one scope
// measurement agrees; FT_SetBaudRate applies no factor of its own. Under any other rule the
// clock comes out slower than FtdiSampleRate, which only makes the job slower.
constexpr ULONG BaudRate = static_cast<ULONG>(FtdiSampleRate / 16);
// At most this many samples go to the driver in one FT_Write, and at most so many are written
// and not yet read back: the adapter's own buffers (128 bytes out, 256 in), which its clock
// never outruns, and other programs' experience that larger transfers hang some adapters.
constexpr DWORD WritePiece = 64;
constexpr std::size_t MostInFlight = 128;
// A read or write that sees no byte for this long finds the adapter gone quiet.
constexpr ULONG ReadTimeoutMs = 500;
constexpr ULONG WriteTimeoutMs = 500;

std::string StatusName(d2xx::Status status) {
  static constexpr const char* names[] = {
      "FT_OK", "FT_INVALID_HANDLE", "FT_DEVICE_NOT_FOUND", "FT_DEVICE_NOT_OPENED", "FT_IO_ERROR",
      "FT_INSUFFICIENT_RESOURCES", "FT_INVALID_PARAMETER", "FT_INVALID_BAUD_RATE", "FT_DEVICE_NOT_OPENED_FOR_ERASE",
      "FT_DEVICE_NOT_OPENED_FOR_WRITE", "FT_FAILED_TO_WRITE_DEVICE", "FT_EEPROM_READ_FAILED", "FT_EEPROM_WRITE_FAILED",
      "FT_EEPROM_ERASE_FAILED", "FT_EEPROM_NOT_PRESENT", "FT_EEPROM_NOT_PROGRAMMED", "FT_INVALID_ARGS",
      "FT_NOT_SUPPORTED", "FT_OTHER_ERROR", "FT_DEVICE_LIST_NOT_READY"};
  if (status < std::size(names)) return names[status];
  return "FT_STATUS " + std::to_string(status);
}

// One entry of the driver's device list.
struct D2xxDevice {
  DWORD index = 0;
  DWORD flags = 0;
  DWORD type = 0;
  DWORD id = 0;
  std::string serial;
  std::string description;
};

// A C string the driver filled into a buffer of this size; one that fills it wholly ends there.
std::string FilledText(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

std::vector<D2xxDevice> ListDevices(const D2xxFunctions& ft) {
  DWORD count = 0;
  if (const d2xx::Status status = ft.createDeviceInfoList(&count); status != d2xx::Ok) {
    throw DrelvanError("FT232R: FTDI's driver could not list its devices (" + StatusName(status) + ")");
  }
  std::vector<D2xxDevice> devices;
  for (DWORD index = 0; index < count; ++index) {
    D2xxDevice device;
    device.index = index;
    char serial[d2xx::SerialNumberSize + 1] = {};
    char description[d2xx::DescriptionSize + 1] = {};
    d2xx::Handle handle = nullptr;
    const d2xx::Status status = ft.getDeviceInfoDetail(index, &device.flags, &device.type, &device.id, nullptr,
                                                       serial, description, &handle);
    // A device that went away since the list was made has no details: it is not there.
    if (status != d2xx::Ok) continue;
    device.serial = FilledText(serial, d2xx::SerialNumberSize);
    device.description = FilledText(description, d2xx::DescriptionSize);
    devices.push_back(device);
  }
  return devices;
}

std::string Listed(const std::vector<D2xxDevice>& devices) {
  std::string serials;
  for (const D2xxDevice& device : devices) {
    if (device.serial.empty()) continue;
    serials += (serials.empty() ? "" : ", ") + device.serial;
  }
  return serials.empty() ? "FTDI's driver lists no serial numbers" : "FTDI's driver lists " + serials;
}

// The device "ftdi" (serial empty) or "ftdi:SERIAL" names, or a DrelvanError that says why none.
const D2xxDevice& Choose(const std::vector<D2xxDevice>& devices, const std::string& serial) {
  const auto held = std::count_if(devices.begin(), devices.end(),
                                  [](const D2xxDevice& d) { return (d.flags & d2xx::FlagOpened) != 0; });
  // The driver shows neither the type nor the serial number of a device another program holds.
  const std::string heldNote =
      held == 0 ? "" : "; " + std::to_string(held) + " FTDI device(s) are held open by another program";
  if (serial.empty()) {
    for (const D2xxDevice& device : devices) {
      if (device.type == d2xx::DeviceType232R && (device.flags & d2xx::FlagOpened) == 0) return device;
    }
    throw DrelvanError("FT232R: FTDI's driver lists no FT232R adapter" + heldNote);
  }
  for (const D2xxDevice& device : devices) {
    if (device.serial != serial) continue;
    if (device.type != d2xx::DeviceType232R) {
      throw DrelvanError("FT232R: the FTDI device with serial number " + serial + " is not an FT232R (D2XX type " +
                         std::to_string(device.type) + ")");
    }
    return device;
  }
  throw DrelvanError("FT232R: no adapter has the serial number " + serial + " (" + Listed(devices) + heldNote + ")");
}

// The FT232R through FTDI's D2XX driver. Written from FTDI's programmer's guide; it has met the
// test suite's stand-in for the driver, not yet an adapter.
class D2xxTransport : public FtdiTransport {
 public:
  D2xxTransport(const D2xxFunctions& ft, const std::string& serial, FtdiClock clock)
      : ft_(ft), clock_(std::move(clock)) {
    const std::vector<D2xxDevice> devices = ListDevices(ft_);
    const D2xxDevice& device = Choose(devices, serial);
    const d2xx::Status opened =
        device.serial.empty()
            ? ft_.open(static_cast<int>(device.index), &handle_)
            : ft_.openEx(const_cast<char*>(device.serial.c_str()), d2xx::OpenBySerialNumber, &handle_);
    if (opened != d2xx::Ok) {
      handle_ = nullptr;
      const std::string which = device.serial.empty() ? "it" : "the adapter with serial number " + device.serial;
      throw DrelvanError("FT232R: could not open " + which + " (" + StatusName(opened) + ")");
    }
    try {
      Check(ft_.resetDevice(handle_), "reset it");
      Check(ft_.setTimeouts(handle_, ReadTimeoutMs, WriteTimeoutMs), "set its timeouts");
      Check(ft_.setLatencyTimer(handle_, 1), "set its latency timer");
      // A rate before the mode, so that the first samples already clock at a known figure; the
      // calibration then measures what the figure gives and sets the one to keep.
      Check(ft_.setBaudRate(handle_, BaudRate), "set its sample rate");
      Check(ft_.setBitMode(handle_, ftdi_pin::Outputs, d2xx::ModeSyncBitBang), "start synchronous bit-bang");
      bitBang_ = true;
      Check(ft_.purge(handle_, d2xx::PurgeRx | d2xx::PurgeTx), "empty its buffers");
    } catch (...) {
      Close();
      throw;
    }
  }
  ~D2xxTransport() override { Close(); }

  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    if (!handle_) throw DrelvanError("FT232R: the adapter is closed");
    // The driver's calls take a buffer they may write to.
    std::vector<std::uint8_t> out = samples;
    std::vector<std::uint8_t> in(samples.size());
    std::size_t written = 0;
    std::size_t read = 0;
    while (read < samples.size()) {
      const std::size_t inFlight = written - read;
      if (written < samples.size() && inFlight < MostInFlight) {
        const DWORD piece =
            static_cast<DWORD>(std::min({static_cast<std::size_t>(WritePiece), samples.size() - written, MostInFlight - inFlight}));
        DWORD done = 0;
        Check(ft_.write(handle_, out.data() + written, piece, &done), "write to it");
        if (done == 0) throw DrelvanError(Quiet("took no samples"));
        written += done;
        continue;
      }
      // FT_Read gives what has come by its timeout, which may be less than asked for.
      DWORD got = 0;
      Check(ft_.read(handle_, in.data() + read, static_cast<DWORD>(inFlight), &got), "read from it");
      if (got == 0) throw DrelvanError(Quiet("sent back fewer samples than were written: none"));
      read += got;
    }
    return in;
  }

  void SetBaudRate(int baud) override {
    Check(ft_.setBaudRate(handle_, static_cast<ULONG>(baud)), "set its sample rate");
  }
  std::int64_t NowNs() override { return clock_(); }

  void Close() noexcept override {
    if (!handle_) return;
    DWORD done = 0;
    if (bitBang_) {
      // The pins at rest (DTR and RTS low, TXD high), then the pins back to the serial port.
      std::uint8_t rest = ftdi_pin::Txd;
      ft_.write(handle_, &rest, 1, &done);
      ft_.setBitMode(handle_, 0, d2xx::ModeReset);
      bitBang_ = false;
    }
    ft_.purge(handle_, d2xx::PurgeRx | d2xx::PurgeTx);
    ft_.close(handle_);
    handle_ = nullptr;
  }

 private:
  static std::string Quiet(const std::string& what) {
    return "FT232R: the adapter " + what + " within " + std::to_string(ReadTimeoutMs) + " ms";
  }
  static void Check(d2xx::Status status, const std::string& step) {
    if (status != d2xx::Ok) throw DrelvanError("FT232R: could not " + step + " (" + StatusName(status) + ")");
  }
  const D2xxFunctions& ft_;
  FtdiClock clock_;
  d2xx::Handle handle_ = nullptr;
  bool bitBang_ = false;
};

}  // namespace

std::unique_ptr<FtdiTransport> OpenD2xxTransport(const std::string& serial, FtdiClock clock) {
  return std::make_unique<D2xxTransport>(D2xx(), serial, std::move(clock));
}

std::vector<SerialPortInfo> ListD2xxAdapters() {
  if (D2xxMissing()) return {};
  std::vector<D2xxDevice> devices;
  try {
    devices = ListDevices(D2xx());
  } catch (const DrelvanError& error) {
    // The listing goes on with the serial ports; the failure is shown in the adapters' place.
    SerialPortInfo failed;
    failed.port = "ftdi";
    failed.driver = error.what();
    return {failed};
  }
  std::vector<SerialPortInfo> adapters;
  for (const D2xxDevice& device : devices) {
    if (device.type != d2xx::DeviceType232R) continue;
    SerialPortInfo info;
    info.port = device.serial.empty() ? "ftdi" : "ftdi:" + device.serial;
    info.driver = "FT232R, synchronous bit-bang, FTDI's D2XX driver";
    char usbId[10];
    std::snprintf(usbId, sizeof usbId, "%04lx:%04lx", (device.id >> 16) & 0xFFFFUL, device.id & 0xFFFFUL);
    info.usbId = usbId;
    info.serial = device.serial;
    adapters.push_back(info);
  }
  std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
  return adapters;
}

}  // namespace drelvan
