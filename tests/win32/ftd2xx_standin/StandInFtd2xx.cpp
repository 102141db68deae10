// A stand-in for FTDI's ftd2xx.dll, for the tests under Wine: the FT232R adapters it lists are
// the simulated bench (sim/SimFtdiTransport) with a chip model on each, behind the D2XX calls
// the program makes. It behaves as the driver and the adapter do where the program depends on
// it: a sample clock from the baud rate (FTDI's 16 times, or the factor a test sets), inputs
// that come back only once their samples have been clocked, FT_Read giving what has come by its
// timeout, an adapter that can be unplugged. Each call is appended to a report file, with the
// chip's state at FT_Close, so that a test can check what the program asked of the adapter.
//
// Set by the environment, read at the first call:
//   DRELVAN_FTD2XX_ADAPTERS          SERIAL[/TYPE],...: the devices listed (TYPE 5, an FT232R,
//                                    unless given); default one FT232R, DRV00001
//   DRELVAN_FTD2XX_CLOCK_PER_BAUD    samples a second per baud (default 16), capped at 3 MHz
//   DRELVAN_FTD2XX_UNPLUG_AFTER      FT_Write calls that succeed before the adapter is gone
//   DRELVAN_FTD2XX_STALL_AFTER       FT_Write calls after which the adapter takes bytes but
//                                    clocks none out: no input comes back
//   DRELVAN_FTD2XX_SHORT_TRANSFERS   N: FT_Write and FT_Read move at most N bytes a call, as the
//                                    driver's do when their timeout runs out part way
//   DRELVAN_FTD2XX_REPORT            the report file

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "port/ftdi/D2xxApi.h"
#include "sim/ChipModel.h"
#include "sim/SimFtdiTransport.h"

using namespace drelvan;
using Clock = std::chrono::steady_clock;

namespace {

std::string Env(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}

void Report(const std::string& line) {
  const std::string path = Env("DRELVAN_FTD2XX_REPORT", "");
  if (path.empty()) return;
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

struct Adapter {
  std::string serial;
  DWORD type = d2xx::DeviceType232R;
  bool open = false;
  bool unplugged = false;
  ChipModel chip;
  SimFtdiBench bench;
  std::unique_ptr<SimFtdiTransport> pins;  // while in synchronous bit-bang mode
  UCHAR mask = 0;
  ULONG baud = 9600;   // the adapter's rate after a reset
  ULONG readTimeoutMs = 0;  // none: FT_Read waits for every byte asked for
  // The inputs of the samples written, each with the time its sample is clocked.
  std::deque<std::pair<std::uint8_t, Clock::time_point>> inputs;
  Clock::time_point clockFree{};
  long writeCalls = 0;
  std::size_t largestWrite = 0;
  std::size_t mostUnread = 0;
};

std::vector<std::unique_ptr<Adapter>>& Adapters() {
  static std::vector<std::unique_ptr<Adapter>> adapters = [] {
    std::vector<std::unique_ptr<Adapter>> made;
    std::string list = Env("DRELVAN_FTD2XX_ADAPTERS", "DRV00001");
    std::size_t start = 0;
    while (start <= list.size()) {
      const std::size_t end = std::min(list.find(',', start), list.size());
      const std::string item = list.substr(start, end - start);
      start = end + 1;
      if (item.empty()) continue;
      auto adapter = std::make_unique<Adapter>();
      const std::size_t slash = item.find('/');
      adapter->serial = item.substr(0, slash);
      if (slash != std::string::npos) adapter->type = static_cast<DWORD>(std::stoul(item.substr(slash + 1)));
      adapter->bench.device = &adapter->chip;
      adapter->bench.cts = &adapter->chip;
      made.push_back(std::move(adapter));
    }
    return made;
  }();
  return adapters;
}

Adapter* Of(d2xx::Handle handle) {
  for (auto& adapter : Adapters()) {
    if (adapter.get() == handle && adapter->open) return adapter.get();
  }
  return nullptr;
}

// The most bytes one FT_Write or FT_Read moves.
DWORD Most(DWORD asked) {
  const long most = std::atol(Env("DRELVAN_FTD2XX_SHORT_TRANSFERS", "0").c_str());
  return most > 0 && static_cast<DWORD>(most) < asked ? static_cast<DWORD>(most) : asked;
}

long UnplugAfter() { return std::atol(Env("DRELVAN_FTD2XX_UNPLUG_AFTER", "-1").c_str()); }
long StallAfter() { return std::atol(Env("DRELVAN_FTD2XX_STALL_AFTER", "-1").c_str()); }

Clock::duration SamplePeriod(const Adapter& adapter) {
  const double perBaud = std::atof(Env("DRELVAN_FTD2XX_CLOCK_PER_BAUD", "16").c_str());
  const double rate = std::min(3e6, static_cast<double>(adapter.baud) * perBaud);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

// The pins let go: the chip sees its lines at rest.
void LeaveBitBang(Adapter& adapter) {
  if (adapter.pins) adapter.pins->Close();
  adapter.pins.reset();
}

d2xx::Status Opened(Adapter& adapter, d2xx::Handle* handle) {
  if (adapter.open) return d2xx::DeviceNotOpened;
  adapter.open = true;
  *handle = &adapter;
  Report("open " + adapter.serial);
  return d2xx::Ok;
}

void Unplug(Adapter& adapter) {
  adapter.unplugged = true;
  LeaveBitBang(adapter);
  Report("unplugged after " + std::to_string(adapter.writeCalls) + " writes");
}

}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT d2xx::Status WINAPI FT_CreateDeviceInfoList(LPDWORD count) {
  *count = static_cast<DWORD>(Adapters().size());
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                                          LPDWORD locationId, LPVOID serialNumber, LPVOID description,
                                                          d2xx::Handle* handle) {
  if (index >= Adapters().size()) return d2xx::DeviceNotFound;
  const Adapter& adapter = *Adapters()[index];
  if (flags) *flags = adapter.open ? d2xx::FlagOpened : 0;
  if (type) *type = adapter.type;
  if (id) *id = 0x04036001;
  if (locationId) *locationId = index + 1;
  if (serialNumber) std::snprintf(static_cast<char*>(serialNumber), d2xx::SerialNumberSize, "%s", adapter.serial.c_str());
  if (description) std::snprintf(static_cast<char*>(description), d2xx::DescriptionSize, "FT232R USB UART");
  if (handle) *handle = adapter.open ? const_cast<Adapter*>(&adapter) : nullptr;
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Open(int index, d2xx::Handle* handle) {
  if (index < 0 || static_cast<std::size_t>(index) >= Adapters().size()) return d2xx::DeviceNotFound;
  return Opened(*Adapters()[static_cast<std::size_t>(index)], handle);
}

STANDIN_EXPORT d2xx::Status WINAPI FT_OpenEx(PVOID argument, DWORD flags, d2xx::Handle* handle) {
  if (flags != d2xx::OpenBySerialNumber) return d2xx::InvalidParameter;
  for (auto& adapter : Adapters()) {
    if (adapter->serial == static_cast<const char*>(argument)) return Opened(*adapter, handle);
  }
  return d2xx::DeviceNotFound;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Close(d2xx::Handle handle) {
  Adapter* adapter = Of(handle);
  if (!adapter) return d2xx::InvalidHandle;
  LeaveBitBang(*adapter);
  adapter->open = false;
  std::string line = "close: writes " + std::to_string(adapter->writeCalls) + ", samples " +
                     std::to_string(adapter->bench.samples) + ", largest write " + std::to_string(adapter->largestWrite) +
                     ", most unread " + std::to_string(adapter->mostUnread) + ", code bytes written " +
                     std::to_string(adapter->chip.CodeBytesWritten()) + ", violations " +
                     std::to_string(adapter->chip.Violations().size());
  Report(line);
  for (std::size_t i = 0; i < adapter->chip.Violations().size() && i < 5; ++i) Report("violation: " + adapter->chip.Violations()[i]);
  return d2xx::Ok;
}

// Every call on a handle after the unplug fails as the driver's do.
#define STANDIN_ADAPTER(handle)                   \
  Adapter* adapter = Of(handle);                  \
  if (!adapter) return d2xx::InvalidHandle;       \
  if (adapter->unplugged) return d2xx::IoError

STANDIN_EXPORT d2xx::Status WINAPI FT_ResetDevice(d2xx::Handle handle) {
  STANDIN_ADAPTER(handle);
  LeaveBitBang(*adapter);
  adapter->baud = 9600;
  adapter->inputs.clear();
  Report("reset");
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetBitMode(d2xx::Handle handle, UCHAR mask, UCHAR mode) {
  STANDIN_ADAPTER(handle);
  char line[40];
  std::snprintf(line, sizeof line, "bitmode 0x%02X %u", mask, mode);
  Report(line);
  if (mode == d2xx::ModeSyncBitBang) {
    adapter->mask = mask;
    if (!adapter->pins) adapter->pins = std::make_unique<SimFtdiTransport>(adapter->bench);
  } else if (mode == d2xx::ModeReset) {
    LeaveBitBang(*adapter);
  } else {
    return d2xx::InvalidParameter;  // the only modes the stand-in has
  }
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetBaudRate(d2xx::Handle handle, ULONG baudRate) {
  STANDIN_ADAPTER(handle);
  // The divisor's range: 3 MBd down to about 183 Bd.
  if (baudRate < 183 || baudRate > 3'000'000) return 7;  // FT_INVALID_BAUD_RATE
  adapter->baud = baudRate;
  Report("baud " + std::to_string(baudRate));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetLatencyTimer(d2xx::Handle handle, UCHAR milliseconds) {
  STANDIN_ADAPTER(handle);
  if (milliseconds < 1) return d2xx::InvalidParameter;
  Report("latency " + std::to_string(milliseconds));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetTimeouts(d2xx::Handle handle, ULONG readMs, ULONG writeMs) {
  STANDIN_ADAPTER(handle);
  adapter->readTimeoutMs = readMs;
  Report("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Purge(d2xx::Handle handle, ULONG buffers) {
  STANDIN_ADAPTER(handle);
  if (buffers & d2xx::PurgeRx) adapter->inputs.clear();
  Report("purge " + std::to_string(buffers));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Write(d2xx::Handle handle, LPVOID buffer, DWORD toWrite, LPDWORD written) {
  STANDIN_ADAPTER(handle);
  *written = 0;
  const long unplugAfter = UnplugAfter();
  if (unplugAfter >= 0 && adapter->writeCalls >= unplugAfter) {
    Unplug(*adapter);
    return d2xx::IoError;
  }
  ++adapter->writeCalls;
  adapter->largestWrite = std::max<std::size_t>(adapter->largestWrite, toWrite);
  toWrite = Most(toWrite);
  const long stallAfter = StallAfter();
  const bool stalled = stallAfter >= 0 && adapter->writeCalls > stallAfter;
  // Outside bit-bang mode the bytes would leave as serial characters: no pin moves, no input.
  if (adapter->pins && !stalled) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // Pins outside the mask are inputs, held high by the adapter's pull-ups.
    std::vector<std::uint8_t> samples(toWrite);
    for (DWORD i = 0; i < toWrite; ++i) {
      samples[i] = static_cast<std::uint8_t>((bytes[i] & adapter->mask) | (~adapter->mask & 0xFF));
    }
    const std::vector<std::uint8_t> input = adapter->pins->Write(samples);
    // The clock runs on while samples wait; an idle adapter starts it anew at the write. A write a
    // moment late (Wine's scheduling on a busy machine) would stall a real adapter too, but what
    // the tests measure is the program's calls, not the test machine's load: the stand-in keeps
    // its clock through such a gap, up to 1.5 ms, well inside what the program's check of the
    // adapter's pace allows a run of transfers (a tenth of 20 ms at the least).
    const Clock::duration period = SamplePeriod(*adapter);
    const Clock::time_point now = Clock::now();
    Clock::time_point at = adapter->clockFree;
    if (now - adapter->clockFree > std::chrono::microseconds(1500)) at = now;
    for (std::uint8_t byte : input) {
      at += period;
      adapter->inputs.emplace_back(byte, at);
    }
    adapter->clockFree = at;
    adapter->mostUnread = std::max(adapter->mostUnread, adapter->inputs.size());
  }
  *written = toWrite;
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Read(d2xx::Handle handle, LPVOID buffer, DWORD toRead, LPDWORD read) {
  STANDIN_ADAPTER(handle);
  *read = 0;
  toRead = Most(toRead);
  // The driver's default is to wait for every byte; the stand-in gives up after half a minute,
  // so that a test fails instead of hanging.
  const ULONG timeoutMs = adapter->readTimeoutMs ? adapter->readTimeoutMs : 30'000;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto ready = [&] {
    const Clock::time_point now = Clock::now();
    std::size_t n = 0;
    while (n < adapter->inputs.size() && n < toRead && adapter->inputs[n].second <= now) ++n;
    return n;
  };
  std::size_t n = ready();
  while (n < toRead && Clock::now() < deadline) {
    // Until the last byte asked for has been clocked, or the timeout.
    Clock::time_point until = deadline;
    if (toRead <= adapter->inputs.size()) until = std::min(until, adapter->inputs[toRead - 1].second);
    std::this_thread::sleep_until(until);
    n = ready();
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = adapter->inputs.front().first;
    adapter->inputs.pop_front();
  }
  *read = static_cast<DWORD>(n);
  return d2xx::Ok;
}

// The exports are the program's own declarations: the two cannot drift apart.
static_assert(std::is_same_v<decltype(&FT_CreateDeviceInfoList), d2xx::CreateDeviceInfoListFn>);
static_assert(std::is_same_v<decltype(&FT_GetDeviceInfoDetail), d2xx::GetDeviceInfoDetailFn>);
static_assert(std::is_same_v<decltype(&FT_Open), d2xx::OpenFn>);
static_assert(std::is_same_v<decltype(&FT_OpenEx), d2xx::OpenExFn>);
static_assert(std::is_same_v<decltype(&FT_Close), d2xx::CloseFn>);
static_assert(std::is_same_v<decltype(&FT_ResetDevice), d2xx::ResetDeviceFn>);
static_assert(std::is_same_v<decltype(&FT_SetBitMode), d2xx::SetBitModeFn>);
static_assert(std::is_same_v<decltype(&FT_SetBaudRate), d2xx::SetBaudRateFn>);
static_assert(std::is_same_v<decltype(&FT_SetLatencyTimer), d2xx::SetLatencyTimerFn>);
static_assert(std::is_same_v<decltype(&FT_SetTimeouts), d2xx::SetTimeoutsFn>);
static_assert(std::is_same_v<decltype(&FT_Purge), d2xx::PurgeFn>);
static_assert(std::is_same_v<decltype(&FT_Write), d2xx::WriteFn>);
static_assert(std::is_same_v<decltype(&FT_Read), d2xx::ReadFn>);
