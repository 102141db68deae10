#include "port/ftdi/D2xxTransport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "base/DrelvanError.h"
#include "port/ftdi/D2xxLibrary.h"
#include "port/ftdi/FtdiCalibration.h"

namespace drelvan {

namespace {

// FTDI states that the bit-bang clock runs at 16 times the baud rate set, and one scope
// measurement agrees; FT_SetBaudRate applies no factor of its own. Under any other rule the
// clock comes out slower than FtdiSampleRate, which only makes the job slower.
constexpr ULONG BaudRate = static_cast<ULONG>(FtdiSampleRate / 16);
// Behind D2XX each FT_Write waits for the next USB frame unless an earlier one is still sending
// (FTDI: a request is picked up at the next frame), so the pieces are large: a transfer's own,
// thousands of samples, and each of the calibration's streams whole, so that the driver holds all
// of it from the start and the adapter's clock never waits for the program to write more (a host
// late to do so, on a loaded machine, would make the stream stand still and its rate low).
// Two writes in the driver at once: the one the adapter clocks and the next, queued behind it,
// which follows it with no frame between them. Each is made by a thread of its own, since an
// FT_Write returns only once its last byte is in the adapter.
constexpr std::size_t MostInFlight = 2;
// The driver reads in the background into a buffer of its USB in-size (4096 unless set) and
// stops while it is full, which stops the adapter's clock: the largest it takes (AN232B-03),
// room for both transfers in flight.
constexpr ULONG InTransferSize = 65536;
constexpr ULONG OutTransferSize = 4096;
// An FT_Read asks for no more than this: the inputs of 64 whole IN packets, which fit a 4096-byte
// buffer (a driver without FT_SetUSBParameters), where a request for more could never be met and
// would wait out its timeout while the adapter stood with its buffer full (AN232B-03: requests in
// multiples of 3968 for a 4 KB transfer size).
constexpr std::size_t ReadPiece = 64 * 62;
// A calibration stream is read one IN packet at a time, so that each read returns as soon as the
// packet after the last one is in: the reads' times then follow the inputs' arrival to within a
// packet, which is what the calibration times a stream's end by (WriteTimed).
constexpr std::size_t TimedReadPiece = 62;
// A read that sees no byte for this long finds the adapter gone quiet.
constexpr ULONG ReadTimeoutMs = 500;
// The driver's timeout counts a whole FT_Write, and the calibration's longest stream, whole, is
// some 80 000 samples: at FtdiSlowestRate that is 8 s. The read's timeout, not this one, is what
// finds an adapter gone quiet; this only bounds a write the reads no longer wait for.
constexpr ULONG WriteTimeoutMs = 10'000;
// How long Start may wait for the driver to hold a write its thread has begun, beyond the write's
// own timeout: the thread may be late to run on a loaded machine, and the driver returns the call
// by its timeout at the latest.
constexpr ULONG TakeTimeoutMs = WriteTimeoutMs + 2 * ReadTimeoutMs;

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
      if (ft_.setUSBParameters) {
        Check(ft_.setUSBParameters(handle_, InTransferSize, OutTransferSize), "set its USB transfer sizes");
      }
      // A rate before the mode, so that the first samples already clock at a known figure; the
      // calibration then measures what the figure gives and sets the one to keep.
      Check(ft_.setBaudRate(handle_, BaudRate), "set its sample rate");
      Check(ft_.setBitMode(handle_, ftdi_pin::Outputs, d2xx::ModeSyncBitBang), "start synchronous bit-bang");
      bitBang_ = true;
      Check(ft_.purge(handle_, d2xx::PurgeRx | d2xx::PurgeTx), "empty its buffers");
      for (Writer& writer : writers_) writer.thread = std::thread([this, &writer] { Writes(writer); });
    } catch (...) {
      Close();
      throw;
    }
  }
  ~D2xxTransport() override { Close(); }

  // The write goes to a writer thread, and Start returns once the driver holds it, so that the
  // driver queues the writes in the order they were started: the next one may then follow it.
  void Start(const std::vector<std::uint8_t>& samples) override {
    if (!handle_) throw DrelvanError("FT232R: the adapter is closed");
    if (flight_.size() >= MostInFlight) throw DrelvanError("FT232R: more transfers were started than the transport keeps");
    auto piece = std::make_shared<Piece>();
    piece->out = samples;
    const DWORD before = Queued();
    Writer& writer = writers_[next_];
    next_ = (next_ + 1) % MostInFlight;
    {
      const std::lock_guard<std::mutex> held(mutex_);
      writer.piece = piece;
    }
    wake_.notify_all();
    flight_.push_back(piece);
    // The driver's transmit queue grows when the write is in it; a write that has already
    // returned is in it too. Nothing else adds to the queue meanwhile. The first looks follow one
    // another at once; after them each waits a moment, so that this thread, asking the driver
    // again and again, does not keep the writer from the driver on a busy machine.
    DWORD last = before;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TakeTimeoutMs);
    for (int looks = 0;; ++looks) {
      {
        const std::lock_guard<std::mutex> held(mutex_);
        if (piece->returned) break;
      }
      DWORD rx = 0, queued = 0, events = 0;
      if (const d2xx::Status status = ft_.getStatus(handle_, &rx, &queued, &events); status != d2xx::Ok) {
        // The write's own failure, where it has one, says more than the status's.
        std::unique_lock<std::mutex> held(mutex_);
        wake_.wait_for(held, std::chrono::milliseconds(WriteTimeoutMs), [&] { return piece->returned; });
        flight_.pop_back();
        const d2xx::Status failed = piece->returned && piece->status != d2xx::Ok ? piece->status : status;
        throw DrelvanError("FT232R: could not write to it (" + StatusName(failed) + ")");
      }
      if (queued > last) break;
      last = queued;
      if (std::chrono::steady_clock::now() > deadline) {
        flight_.pop_back();
        throw DrelvanError("FT232R: the adapter did not take a write within " + std::to_string(TakeTimeoutMs / 1000) +
                           " s");
      }
      if (looks < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    const std::lock_guard<std::mutex> held(mutex_);
    if (piece->returned && piece->status != d2xx::Ok) {
      flight_.pop_back();
      throw DrelvanError("FT232R: could not write to it (" + StatusName(piece->status) + ")");
    }
  }

  // The oldest write's inputs, every one of them: FT_Read gives what has come by its timeout,
  // which may be less than asked for.
  std::vector<std::uint8_t> Collect() override {
    if (flight_.empty()) throw DrelvanError("FT232R: inputs collected of a transfer never started");
    const std::shared_ptr<Piece> piece = flight_.front();
    flight_.pop_front();
    const std::size_t count = piece->out.size();
    std::vector<std::uint8_t> in(count);
    std::size_t read = 0;
    while (read < count) {
      WriteFailed(*piece);
      DWORD got = 0;
      const auto asked = static_cast<DWORD>(std::min(count - read, times_ ? TimedReadPiece : ReadPiece));
      Check(ft_.read(handle_, in.data() + read, asked, &got), "read from it");
      if (got == 0) {
        WriteFailed(*piece);
        throw DrelvanError(Quiet("sent back fewer samples than were written: " +
                                 (read == 0 ? std::string("none") : std::to_string(read) + " of " + std::to_string(count))));
      }
      read += got;
      if (times_) times_->arrivals.push_back(FtdiArrival{read, clock_()});
    }
    // Every input back means every sample was in the adapter: the write returns, if it has not.
    std::unique_lock<std::mutex> held(mutex_);
    if (!wake_.wait_for(held, std::chrono::milliseconds(WriteTimeoutMs), [&] { return piece->returned; })) {
      throw DrelvanError(Quiet("did not end a write whose samples had all come back"));
    }
    held.unlock();
    WriteFailed(*piece);
    return in;
  }

  std::size_t MostTransfersInFlight() const override { return MostInFlight; }

  // Outside the stream (the calibration): the samples in one write, which the driver then holds
  // whole, read back as they come.
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    if (!flight_.empty()) throw DrelvanError("FT232R: the adapter was given a transfer of its own while the stream's ran");
    Start(samples);
    return Collect();
  }

  // The calibration's Write: the writer thread notes the time right before its FT_Write, so a
  // thread late to run (a loaded host) does not count its delay into the stream, and each read's
  // inputs are noted as they come.
  std::vector<std::uint8_t> WriteTimed(const std::vector<std::uint8_t>& samples, FtdiStreamTimes& times) override {
    times = FtdiStreamTimes{};
    NoteTimesIn(&times);
    try {
      std::vector<std::uint8_t> in = Write(samples);
      NoteTimesIn(nullptr);
      return in;
    } catch (...) {
      NoteTimesIn(nullptr);
      throw;
    }
  }

  void SetBaudRate(int baud) override {
    Check(ft_.setBaudRate(handle_, static_cast<ULONG>(baud)), "set its sample rate");
  }
  std::int64_t NowNs() override { return clock_(); }

  void Close() noexcept override {
    if (!handle_) return;
    StopWriters();
    flight_.clear();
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
  // One write and what came of it.
  struct Piece {
    std::vector<std::uint8_t> out;
    bool returned = false;
    d2xx::Status status = d2xx::Ok;
    DWORD written = 0;
  };
  struct Writer {
    std::thread thread;
    std::shared_ptr<Piece> piece;  // given and not yet written
  };

  void Writes(Writer& writer) {
    std::unique_lock<std::mutex> held(mutex_);
    for (;;) {
      wake_.wait(held, [&] { return stop_ || writer.piece; });
      if (!writer.piece) return;
      const std::shared_ptr<Piece> piece = std::move(writer.piece);
      writer.piece.reset();
      ++writing_;
      // Under the mutex, as the times are set and cleared: a Start that gave up no longer waits for
      // this thread, and its times may be gone once it has let go.
      if (times_) times_->handedNs = clock_();
      held.unlock();
      DWORD written = 0;
      const d2xx::Status status =
          ft_.write(handle_, piece->out.data(), static_cast<DWORD>(piece->out.size()), &written);
      held.lock();
      --writing_;
      piece->status = status;
      piece->written = written;
      piece->returned = true;
      wake_.notify_all();
    }
  }

  // A write that returned short or failed ends the stream: a later one may already have gone
  // out behind it.
  void WriteFailed(const Piece& piece) {
    const std::lock_guard<std::mutex> held(mutex_);
    if (!piece.returned) return;
    if (piece.status != d2xx::Ok) throw DrelvanError("FT232R: could not write to it (" + StatusName(piece.status) + ")");
    if (piece.written != piece.out.size()) {
      throw DrelvanError(Quiet("took only " + std::to_string(piece.written) + " of " + std::to_string(piece.out.size()) +
                               " samples written"));
    }
  }

  // Under the mutex: a writer thread whose Start gave up may still take its piece afterwards, and
  // reads this then.
  void NoteTimesIn(FtdiStreamTimes* times) {
    const std::lock_guard<std::mutex> held(mutex_);
    times_ = times;
  }

  // The bytes in the driver's transmit queue.
  DWORD Queued() {
    DWORD rx = 0, tx = 0, events = 0;
    Check(ft_.getStatus(handle_, &rx, &tx, &events), "read its status");
    return tx;
  }

  // Lets the writer threads go; a write still in the driver is purged, or ends at its timeout.
  void StopWriters() noexcept {
    bool busy = false;
    {
      const std::lock_guard<std::mutex> held(mutex_);
      stop_ = true;
      busy = writing_ > 0;
      for (Writer& writer : writers_) writer.piece.reset();
    }
    if (busy) ft_.purge(handle_, d2xx::PurgeTx);
    wake_.notify_all();
    for (Writer& writer : writers_) {
      if (writer.thread.joinable()) writer.thread.join();
    }
  }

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
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t writing_ = 0;  // writer threads inside an FT_Write
  std::array<Writer, MostInFlight> writers_;
  std::size_t next_ = 0;
  std::deque<std::shared_ptr<Piece>> flight_;  // started and not yet collected, oldest first
  // Where the calibration's stream now written notes its times, under the mutex; Collect, on the
  // thread that set it, notes the arrivals.
  FtdiStreamTimes* times_ = nullptr;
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
