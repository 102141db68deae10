// A stand-in for FTDI's ftd2xx.dll, for the tests under Wine: the FT232R adapters it lists each
// have a chip model on their pins, behind the D2XX calls the program makes. It behaves as the
// driver and the adapter do where the program depends on it: a sample clock from the baud rate
// (FTDI's 16 times, or the factor a test sets), USB's frames, packets and the chip's FIFOs as
// FTDI documents them (Ft232rUsbModel.h), FT_Read giving what has come by its timeout, an adapter
// that can be unplugged. Each call is appended to a report file, with the chip's state and the
// stalls of its clock at FT_Close, so that a test can check what the program asked of the adapter.
//
// Time is the steady clock, or with DRELVAN_FTD2XX_VIRTUAL_CLOCK a virtual one that moves only
// while the thread that opened the adapter waits in a call (the program's other threads, such as
// a transport's writers, wait for it): what the program computes costs no time, so a program run
// on it (DrelvanStandInNowNs) gets exact figures whatever the machine's load.
//
// Set by the environment, read at the first call:
//   DRELVAN_FTD2XX_ADAPTERS          SERIAL[/TYPE],...: the devices listed (TYPE 5, an FT232R,
//                                    unless given); default one FT232R, DRV00001
//   DRELVAN_FTD2XX_CLOCK_PER_BAUD    samples a second per baud (default 16), capped at 3 MHz
//   DRELVAN_FTD2XX_UNPLUG_AFTER      FT_Write calls since the last FT_SetBaudRate that succeed
//                                    before the adapter is gone (counted from the rate, so that
//                                    a test reaches the job's stream whatever the measurement at
//                                    the open took)
//   DRELVAN_FTD2XX_STALL_AFTER       the same count, after which the adapter takes bytes but
//                                    clocks none out: no input comes back
//   DRELVAN_FTD2XX_SHORT_TRANSFERS   N: FT_Read gives at most N bytes a call, as the driver's
//                                    does when its timeout runs out part way
//   DRELVAN_FTD2XX_VIRTUAL_CLOCK     1: the virtual clock above
//   DRELVAN_FTD2XX_REPORT            the report file

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "port/ftdi/D2xxApi.h"
#include "port/ftdi/FtdiTransport.h"
#include "sim/ChipModel.h"
#include "sim/LineLevels.h"
#include "tests/win32/ftd2xx_standin/Ft232rUsbModel.h"

using namespace drelvan;
using standin::Ft232rUsbModel;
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

// Every adapter's state, and the virtual clock, under one lock.
std::mutex lock;
std::condition_variable changed;
const bool virtualClock = Env("DRELVAN_FTD2XX_VIRTUAL_CLOCK", "") == "1";
const Clock::time_point started = Clock::now();
std::int64_t virtualNs = 0;

std::int64_t NowNs() {
  if (virtualClock) return virtualNs;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
}

struct Adapter {
  Adapter() : usb([this](std::int64_t ns, std::uint8_t byte) { return Clocked(ns, byte); }) {}

  // One sample: the pins read just before the byte sets them (FTDI's synchronous bit-bang
  // note), the outputs as the last sample left them, every input pin pulled high but CTS, which
  // is the chip's MISO.
  std::uint8_t Clocked(std::int64_t ns, std::uint8_t byte) {
    const std::uint8_t inputs = static_cast<std::uint8_t>(~mask & ~ftdi_pin::Cts & 0xFF);
    const std::uint8_t cts = (mask & ftdi_pin::Cts) ? 0 : (chip.Cts(ns) ? ftdi_pin::Cts : 0);
    const std::uint8_t read = static_cast<std::uint8_t>((pins & mask) | inputs | cts);
    pins = static_cast<std::uint8_t>((byte & mask) | (~mask & 0xFF));
    const LineLevels now{(pins & ftdi_pin::Dtr) != 0, (pins & ftdi_pin::Rts) != 0, (pins & ftdi_pin::Txd) == 0};
    if (now != lines) {
      lines = now;
      chip.LinesChanged(ns, lines);
    }
    return read;
  }

  std::string serial;
  DWORD type = d2xx::DeviceType232R;
  bool open = false;
  bool unplugged = false;
  bool bitBang = false;
  std::thread::id opener;
  ChipModel chip;
  Ft232rUsbModel usb;
  LineLevels lines;
  std::uint8_t pins = 0;
  UCHAR mask = 0;
  ULONG baud = 9600;        // the adapter's rate after a reset
  ULONG readTimeoutMs = 0;  // none: FT_Read waits for every byte asked for
  ULONG writeTimeoutMs = 0;
  long writeCalls = 0;
  long writesAtThisRate = 0;  // since the last FT_SetBaudRate
  std::size_t largestWrite = 0;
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
      adapter->usb.SetSamplePeriodNs(1e9 / 9600);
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

// The adapters' buses and clocks up to now; on the virtual clock they stand where it stands.
void Advance() {
  const std::int64_t now = NowNs();
  for (auto& adapter : Adapters()) adapter->usb.AdvanceTo(now);
}

// Waits, with the lock held, until the condition holds (true) or the time passes (false). On the
// steady clock the models are brought up to the time at each look; on the virtual clock the
// thread that opened the adapter moves time from one bus slot to the next, and any other waits
// for it (or, should it not move for 2 s, moves it on itself from then on, so that no test
// hangs: the wait then runs to its condition or its timeout).
template <typename Holds>
bool WaitFor(std::unique_lock<std::mutex>& held, const Adapter& adapter, std::int64_t deadlineNs, Holds holds) {
  bool moves = std::this_thread::get_id() == adapter.opener;
  for (;;) {
    Advance();
    if (holds()) return true;
    const std::int64_t now = NowNs();
    if (now >= deadlineNs) return false;
    if (!virtualClock) {
      held.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      held.lock();
      continue;
    }
    if (!moves) {
      moves = !changed.wait_for(held, std::chrono::seconds(2), [&] { return holds() || NowNs() != now; });
      if (!moves) continue;
    }
    std::int64_t next = deadlineNs;
    for (auto& other : Adapters()) next = std::min(next, other->usb.NextSlotNs());
    virtualNs = std::max(next, now + 1);
    changed.notify_all();
  }
}

std::int64_t DeadlineNs(ULONG timeoutMs) {
  // The driver's default is to wait for ever; the stand-in gives up after half a minute, so
  // that a test fails instead of hanging.
  return NowNs() + static_cast<std::int64_t>(timeoutMs ? timeoutMs : 30'000) * 1'000'000;
}

// The most bytes one FT_Read gives.
DWORD Most(DWORD asked) {
  const long most = std::atol(Env("DRELVAN_FTD2XX_SHORT_TRANSFERS", "0").c_str());
  return most > 0 && static_cast<DWORD>(most) < asked ? static_cast<DWORD>(most) : asked;
}

long UnplugAfter() { return std::atol(Env("DRELVAN_FTD2XX_UNPLUG_AFTER", "-1").c_str()); }
long StallAfter() { return std::atol(Env("DRELVAN_FTD2XX_STALL_AFTER", "-1").c_str()); }

double SamplePeriodNs(ULONG baud) {
  const double perBaud = std::atof(Env("DRELVAN_FTD2XX_CLOCK_PER_BAUD", "16").c_str());
  return 1e9 / std::min(3e6, static_cast<double>(baud) * perBaud);
}

// The pins let go: the chip sees its lines at rest.
void LeaveBitBang(Adapter& adapter) {
  if (adapter.bitBang && adapter.lines != LineLevels{}) adapter.chip.LinesChanged(NowNs(), LineLevels{});
  adapter.lines = {};
  adapter.pins = 0;
  adapter.bitBang = false;
}

d2xx::Status Opened(Adapter& adapter, d2xx::Handle* handle) {
  if (adapter.open) return d2xx::DeviceNotOpened;
  adapter.open = true;
  adapter.opener = std::this_thread::get_id();
  *handle = &adapter;
  Report("open " + adapter.serial);
  return d2xx::Ok;
}

void Unplug(Adapter& adapter) {
  adapter.unplugged = true;
  LeaveBitBang(adapter);
  adapter.usb.PurgeTx();
  changed.notify_all();
  Report("unplugged after " + std::to_string(adapter.writesAtThisRate) + " writes at the rate set last");
}

}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

STANDIN_EXPORT d2xx::Status WINAPI FT_CreateDeviceInfoList(LPDWORD count) {
  const std::lock_guard<std::mutex> held(lock);
  *count = static_cast<DWORD>(Adapters().size());
  // The program's first call: a run that failed with none of this in the report never reached
  // the driver.
  Report("list " + std::to_string(*count));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_GetDeviceInfoDetail(DWORD index, LPDWORD flags, LPDWORD type, LPDWORD id,
                                                          LPDWORD locationId, LPVOID serialNumber, LPVOID description,
                                                          d2xx::Handle* handle) {
  const std::lock_guard<std::mutex> held(lock);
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
  const std::lock_guard<std::mutex> held(lock);
  if (index < 0 || static_cast<std::size_t>(index) >= Adapters().size()) return d2xx::DeviceNotFound;
  return Opened(*Adapters()[static_cast<std::size_t>(index)], handle);
}

STANDIN_EXPORT d2xx::Status WINAPI FT_OpenEx(PVOID argument, DWORD flags, d2xx::Handle* handle) {
  const std::lock_guard<std::mutex> held(lock);
  if (flags != d2xx::OpenBySerialNumber) return d2xx::InvalidParameter;
  for (auto& adapter : Adapters()) {
    if (adapter->serial == static_cast<const char*>(argument)) return Opened(*adapter, handle);
  }
  return d2xx::DeviceNotFound;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Close(d2xx::Handle handle) {
  const std::lock_guard<std::mutex> held(lock);
  Adapter* adapter = Of(handle);
  if (!adapter) return d2xx::InvalidHandle;
  Advance();
  LeaveBitBang(*adapter);
  adapter->usb.PurgeTx();
  adapter->usb.PurgeRx();
  adapter->open = false;
  changed.notify_all();
  const Ft232rUsbModel& usb = adapter->usb;
  std::string line = "close: writes " + std::to_string(adapter->writeCalls) + ", samples " +
                     std::to_string(usb.Samples()) + ", largest write " + std::to_string(adapter->largestWrite) +
                     ", most unread " + std::to_string(usb.MostUnreadInputs()) + ", stalls " +
                     std::to_string(usb.Stalls()) + " (" + std::to_string(usb.StalledNs() / 1000) +
                     " us), code bytes written " + std::to_string(adapter->chip.CodeBytesWritten()) + ", violations " +
                     std::to_string(adapter->chip.Violations().size());
  Report(line);
  for (std::size_t i = 0; i < adapter->chip.Violations().size() && i < 5; ++i) Report("violation: " + adapter->chip.Violations()[i]);
  return d2xx::Ok;
}

// Every call on a handle after the unplug fails as the driver's do.
#define STANDIN_ADAPTER(handle)                   \
  std::unique_lock<std::mutex> held(lock);        \
  Adapter* adapter = Of(handle);                  \
  if (!adapter) return d2xx::InvalidHandle;       \
  if (adapter->unplugged) return d2xx::IoError;   \
  Advance()

STANDIN_EXPORT d2xx::Status WINAPI FT_ResetDevice(d2xx::Handle handle) {
  STANDIN_ADAPTER(handle);
  LeaveBitBang(*adapter);
  adapter->baud = 9600;
  adapter->usb.SetSamplePeriodNs(SamplePeriodNs(adapter->baud));
  adapter->usb.PurgeTx();
  adapter->usb.PurgeRx();
  changed.notify_all();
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
    adapter->bitBang = true;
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
  adapter->writesAtThisRate = 0;
  adapter->usb.SetSamplePeriodNs(SamplePeriodNs(baudRate));
  Report("baud " + std::to_string(baudRate));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetLatencyTimer(d2xx::Handle handle, UCHAR milliseconds) {
  STANDIN_ADAPTER(handle);
  if (milliseconds < 1) return d2xx::InvalidParameter;
  adapter->usb.SetLatencyMs(milliseconds);
  Report("latency " + std::to_string(milliseconds));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_SetTimeouts(d2xx::Handle handle, ULONG readMs, ULONG writeMs) {
  STANDIN_ADAPTER(handle);
  adapter->readTimeoutMs = readMs;
  adapter->writeTimeoutMs = writeMs;
  Report("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
  return d2xx::Ok;
}

// A driver older than FT_SetUSBParameters, built without it (DRELVAN_STANDIN_WITHOUT_USB_PARAMETERS),
// reads into its 4096 bytes.
#ifndef DRELVAN_STANDIN_WITHOUT_USB_PARAMETERS
STANDIN_EXPORT d2xx::Status WINAPI FT_SetUSBParameters(d2xx::Handle handle, ULONG inTransferSize, ULONG outTransferSize) {
  STANDIN_ADAPTER(handle);
  if (inTransferSize < 64 || inTransferSize > 65536 || inTransferSize % 64 != 0) return d2xx::InvalidParameter;
  adapter->usb.SetHostBufferBytes(inTransferSize);
  Report("usb parameters " + std::to_string(inTransferSize) + " " + std::to_string(outTransferSize));
  return d2xx::Ok;
}
static_assert(std::is_same_v<decltype(&FT_SetUSBParameters), d2xx::SetUSBParametersFn>);
#endif

STANDIN_EXPORT d2xx::Status WINAPI FT_GetStatus(d2xx::Handle handle, LPDWORD rxBytes, LPDWORD txBytes, LPDWORD events) {
  STANDIN_ADAPTER(handle);
  if (rxBytes) *rxBytes = static_cast<DWORD>(adapter->usb.InputsReady());
  if (txBytes) *txBytes = static_cast<DWORD>(adapter->usb.BytesQueuedOut());
  if (events) *events = 0;
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Purge(d2xx::Handle handle, ULONG buffers) {
  STANDIN_ADAPTER(handle);
  if (buffers & d2xx::PurgeRx) adapter->usb.PurgeRx();
  if (buffers & d2xx::PurgeTx) adapter->usb.PurgeTx();
  changed.notify_all();
  Report("purge " + std::to_string(buffers));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Write(d2xx::Handle handle, LPVOID buffer, DWORD toWrite, LPDWORD written) {
  STANDIN_ADAPTER(handle);
  *written = 0;
  const long unplugAfter = UnplugAfter();
  if (unplugAfter >= 0 && adapter->writesAtThisRate >= unplugAfter) {
    Unplug(*adapter);
    return d2xx::IoError;
  }
  ++adapter->writeCalls;
  ++adapter->writesAtThisRate;
  adapter->largestWrite = std::max<std::size_t>(adapter->largestWrite, toWrite);
  const long stallAfter = StallAfter();
  const bool stalled = stallAfter >= 0 && adapter->writesAtThisRate > stallAfter;
  // Outside bit-bang mode the bytes would leave as serial characters: no pin moves, no input. A
  // stalled adapter takes them and clocks none.
  if (!adapter->bitBang || stalled) {
    *written = toWrite;
    return d2xx::Ok;
  }
  const std::uint64_t call = adapter->usb.QueueWrite(static_cast<const std::uint8_t*>(buffer), toWrite);
  changed.notify_all();
  WaitFor(held, *adapter, DeadlineNs(adapter->writeTimeoutMs),
          [&] { return adapter->usb.Done(call) || adapter->unplugged || !adapter->open; });
  if (adapter->unplugged || !adapter->open) return d2xx::IoError;
  // Timed out part way: the rest is not sent.
  if (!adapter->usb.Done(call)) adapter->usb.Abort(call);
  *written = static_cast<DWORD>(adapter->usb.Taken(call));
  return d2xx::Ok;
}

STANDIN_EXPORT d2xx::Status WINAPI FT_Read(d2xx::Handle handle, LPVOID buffer, DWORD toRead, LPDWORD read) {
  STANDIN_ADAPTER(handle);
  *read = 0;
  toRead = Most(toRead);
  WaitFor(held, *adapter, DeadlineNs(adapter->readTimeoutMs),
          [&] { return adapter->usb.InputsReady() >= toRead || adapter->unplugged || !adapter->open; });
  if (adapter->unplugged || !adapter->open) return d2xx::IoError;
  *read = static_cast<DWORD>(adapter->usb.TakeInputs(static_cast<std::uint8_t*>(buffer), toRead));
  return d2xx::Ok;
}

// For a test program on the virtual clock: the time, and the clock's stalls so far on the
// adapter open (or the last one opened).
STANDIN_EXPORT std::int64_t DrelvanStandInNowNs() {
  const std::lock_guard<std::mutex> held(lock);
  return NowNs();
}

STANDIN_EXPORT void DrelvanStandInStalls(long* count, std::int64_t* ns, std::int64_t* samples) {
  const std::lock_guard<std::mutex> held(lock);
  Advance();
  *count = 0;
  *ns = 0;
  *samples = 0;
  for (auto& adapter : Adapters()) {
    *count += adapter->usb.Stalls();
    *ns += adapter->usb.StalledNs();
    *samples += adapter->usb.Samples();
  }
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
static_assert(std::is_same_v<decltype(&FT_GetStatus), d2xx::GetStatusFn>);
static_assert(std::is_same_v<decltype(&FT_Purge), d2xx::PurgeFn>);
static_assert(std::is_same_v<decltype(&FT_Write), d2xx::WriteFn>);
static_assert(std::is_same_v<decltype(&FT_Read), d2xx::ReadFn>);
