#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/DrelvanError.h"
#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

namespace {

// The FT232R through libftdi1, with its asynchronous transfers. Tested through the
// distribution's libftdi1 against an adapter emulated at the libusb level, not yet on a real one,
// so it does as little as it can.
class LibFtdiTransport : public FtdiTransport {
 public:
  LibFtdiTransport(const std::string& serial, FtdiClock clock) : clock_(std::move(clock)) {
    context_ = ftdi_new();
    if (!context_) throw DrelvanError("FT232R: libftdi1 could not start");
    try {
      Check(ftdi_set_interface(context_, INTERFACE_A), "choose its interface");
      const char* wanted = serial.empty() ? nullptr : serial.c_str();
      Check(ftdi_usb_open_desc(context_, FtdiVendorId, Ft232rProductId, nullptr, wanted), "open it");
      open_ = true;
      Check(ftdi_set_latency_timer(context_, 1), "set its latency timer");
      // Each write one USB transfer: libftdi1 sends a longer one in pieces, each resubmitted as
      // the one before completes, which would put a piece behind a write started after it.
      Check(ftdi_write_data_set_chunksize(context_, MostPipelinedSamples), "set its write size");
      // A read's USB transfer ends at a short packet or once full; while the next chunk clocks
      // every packet is full, so a transfer this size (16 packets, 992 inputs, about 10 ms)
      // bounds how long after its chunk's end a read completes.
      Check(ftdi_read_data_set_chunksize(context_, ReadTransferBytes), "set its read size");
      // Bit-bang mode first: libftdi1 scales the baud figures given after it by 4.
      Check(ftdi_set_bitmode(context_, ftdi_pin::Outputs, BITMODE_SYNCBB), "start synchronous bit-bang");
      Check(ftdi_tcioflush(context_), "empty its buffers");
    } catch (...) {
      Close();
      throw;
    }
  }
  ~LibFtdiTransport() override { Close(); }

  // The stream's transfers, pipelined: the next chunk's write is queued behind the one clocking,
  // so the adapter runs on from one into the other. Their reads go one at a time, in order (two
  // reads running at once could each take the other's inputs): the next starts the moment the
  // one before has all its inputs, while its chunk is already clocking into the receive buffer.
  void Start(const std::vector<std::uint8_t>& samples) override {
    if (samples.size() > MostPipelinedSamples) {
      throw DrelvanError(Named("was given a transfer longer than it can queue"));
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->out = samples;
    transfer->in.resize(samples.size());
    std::size_t queued = samples.size();
    for (const auto& other : flight_) queued += other->out.size();
    transfer->deadline =
        clock_() + 1'000'000'000 + static_cast<std::int64_t>(queued) * 1'000'000'000 / FtdiSlowestRate;
    transfer->writing = ftdi_write_data_submit(context_, transfer->out.data(), static_cast<int>(samples.size()));
    if (!transfer->writing) {
      CancelAll();
      throw DrelvanError("FT232R: could not start a write to it (is it still plugged in?)");
    }
    flight_.push_back(std::move(transfer));
    if (flight_.size() == 1) StartRead(*flight_.front());
  }

  std::vector<std::uint8_t> Collect() override {
    if (flight_.empty()) throw DrelvanError("FT232R: inputs collected of a transfer never started");
    Transfer& oldest = *flight_.front();
    const int size = static_cast<int>(oldest.out.size());
    Await(oldest.writing, oldest.deadline, "did not take a write in time");
    const std::string writeFault = TransferFault(oldest.writing);
    const int written = ftdi_transfer_data_done(oldest.writing);
    oldest.writing = nullptr;
    if (!writeFault.empty() || written != size) {
      CancelAll();
      if (!writeFault.empty()) throw DrelvanError(writeFault);
      if (written < 0) Fail("write to it");
      throw DrelvanError(Named("took only part of a write"));
    }
    Await(oldest.reading, oldest.deadline, "sent back fewer samples than were written");
    const std::string readFault = TransferFault(oldest.reading);
    const int got = ftdi_transfer_data_done(oldest.reading);
    oldest.reading = nullptr;
    if (!readFault.empty() || got != size) {
      CancelAll();
      if (!readFault.empty()) throw DrelvanError(readFault);
      if (got < 0) Fail("read from it");
      throw DrelvanError(Named("sent back fewer samples than were written"));
    }
    std::vector<std::uint8_t> in = std::move(oldest.in);
    flight_.pop_front();
    if (!flight_.empty()) StartRead(*flight_.front());
    return in;
  }

  std::size_t MostTransfersInFlight() const override { return 2; }

  // Outside the stream (the calibration): one transfer alone.
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    if (!flight_.empty()) throw DrelvanError(Named("was given a transfer of its own while the stream's ran"));
    // The adapter clocks a sample out only while its receive buffer (256 bytes) has room for
    // the input it reads with it, so a chunk longer than its two buffers would stall if it were
    // all written before any input was fetched: the read runs alongside the write.
    std::vector<std::uint8_t> out = samples;
    std::vector<std::uint8_t> in(samples.size());
    const int size = static_cast<int>(samples.size());
    const std::int64_t start = clock_();
    // The chunk's own length and a second for the USB stack; libftdi1 would keep asking an
    // adapter that sends back too little for ever.
    const std::int64_t deadline =
        start + 1'000'000'000 + static_cast<std::int64_t>(samples.size()) * 1'000'000'000 / FtdiSlowestRate;
    // libftdi1 says nothing of why a submit failed; an adapter unplugged is the usual cause.
    ftdi_transfer_control* reading = ftdi_read_data_submit(context_, in.data(), size);
    if (!reading) throw DrelvanError("FT232R: could not start a read from it (is it still plugged in?)");
    ftdi_transfer_control* writing = ftdi_write_data_submit(context_, out.data(), size);
    if (!writing) {
      Cancel(reading);
      throw DrelvanError("FT232R: could not start a write to it (is it still plugged in?)");
    }
    Await(writing, deadline, {writing, reading}, "did not take a write in time");
    const std::string writeFault = TransferFault(writing);
    const int written = ftdi_transfer_data_done(writing);
    if (!writeFault.empty() || written != size) {
      // A read left waiting would wait for inputs that never come.
      Cancel(reading);
      if (!writeFault.empty()) throw DrelvanError(writeFault);
      if (written < 0) Fail("write to it");
      throw DrelvanError(Named("took only part of a write"));
    }
    Await(reading, deadline, {reading}, "sent back fewer samples than were written");
    const std::string readFault = TransferFault(reading);
    const int got = ftdi_transfer_data_done(reading);
    if (!readFault.empty()) throw DrelvanError(readFault);
    if (got < 0) Fail("read from it");
    if (got != size) throw DrelvanError(Named("sent back fewer samples than were written"));
    return in;
  }

  void SetBaudRate(int baud) override { Check(ftdi_set_baudrate(context_, baud), "set its baud rate"); }
  std::int64_t NowNs() override { return clock_(); }

  void Close() noexcept override {
    if (!context_) return;
    CancelAll();
    if (open_) {
      // The pins at rest (DTR and RTS low, TXD high), then the pins back to the serial port.
      std::uint8_t rest = ftdi_pin::Txd;
      ftdi_write_data(context_, &rest, 1);
      ftdi_set_bitmode(context_, 0, BITMODE_RESET);
      ftdi_usb_close(context_);
    }
    ftdi_free(context_);
    context_ = nullptr;
    open_ = false;
  }

 private:
  // The longest transfer the stream may start: two of the platform's chunks.
  static constexpr std::size_t MostPipelinedSamples = 8192;
  static constexpr unsigned ReadTransferBytes = 1024;

  struct Transfer {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> in;
    ftdi_transfer_control* writing = nullptr;
    ftdi_transfer_control* reading = nullptr;  // started once the transfer before has its inputs
    std::int64_t deadline = 0;
  };

  void StartRead(Transfer& transfer) {
    transfer.reading = ftdi_read_data_submit(context_, transfer.in.data(), static_cast<int>(transfer.in.size()));
    if (!transfer.reading) {
      CancelAll();
      throw DrelvanError("FT232R: could not start a read from it (is it still plugged in?)");
    }
  }
  // Gives up every transfer of the stream still running.
  void CancelAll() noexcept {
    for (auto& transfer : flight_) {
      for (ftdi_transfer_control** control : {&transfer->writing, &transfer->reading}) {
        if (*control) Cancel(*control);
        *control = nullptr;
      }
    }
    flight_.clear();
  }
  // Runs the USB events until the transfer is complete; throws, after giving up every transfer
  // still running, when the deadline passes or libusb fails.
  void Await(ftdi_transfer_control* transfer, std::int64_t deadline, const std::string& late) {
    try {
      Await(transfer, deadline, {}, late);
    } catch (const DrelvanError&) {
      CancelAll();
      throw;
    }
  }
  std::string Named(const std::string& what) const { return "FT232R: the adapter " + what; }
  // Runs the USB events (each wait ends at the first one) until the transfer is complete; throws,
  // after giving up the transfers still running, when the deadline passes or libusb fails.
  void Await(ftdi_transfer_control* transfer, std::int64_t deadline,
             std::initializer_list<ftdi_transfer_control*> running, const std::string& late) const {
    while (!transfer->completed) {
      std::string failure;
      if (clock_() >= deadline) {
        failure = Named(late);
      } else {
        timeval wait{0, 10'000};
        const int result = libusb_handle_events_timeout_completed(context_->usb_ctx, &wait, &transfer->completed);
        if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED) {
          failure = std::string("FT232R: USB failed (") + libusb_error_name(result) + ")";
        }
      }
      if (!failure.empty()) {
        for (ftdi_transfer_control* other : running) Cancel(other);
        throw DrelvanError(failure);
      }
    }
  }
  // libftdi1 ends a failed transfer with -1 and leaves its error text as it was: the transfer's
  // own status says what went wrong. Empty when it completed.
  static std::string TransferFault(const ftdi_transfer_control* control) {
    if (!control->transfer) return {};  // served from what an earlier read had left
    switch (control->transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: return {};
      case LIBUSB_TRANSFER_NO_DEVICE: return "FT232R: the adapter is gone (LIBUSB_ERROR_NO_DEVICE)";
      case LIBUSB_TRANSFER_TIMED_OUT: return "FT232R: the adapter did not answer in time (LIBUSB_TRANSFER_TIMED_OUT)";
      case LIBUSB_TRANSFER_STALL: return "FT232R: the adapter refused a transfer (LIBUSB_TRANSFER_STALL)";
      case LIBUSB_TRANSFER_OVERFLOW: return "FT232R: the adapter sent more than was asked (LIBUSB_TRANSFER_OVERFLOW)";
      case LIBUSB_TRANSFER_CANCELLED: return "FT232R: a transfer was cancelled (LIBUSB_TRANSFER_CANCELLED)";
      case LIBUSB_TRANSFER_ERROR: break;
    }
    return "FT232R: a USB transfer failed (LIBUSB_TRANSFER_ERROR)";
  }
  // Gives the transfer up and frees it, waiting for the cancel to land in steps of up to a second
  // instead of spinning.
  static void Cancel(ftdi_transfer_control* transfer) {
    timeval wait{1, 0};
    ftdi_transfer_data_cancel(transfer, &wait);
  }
  [[noreturn]] void Fail(const std::string& step) const {
    throw DrelvanError("FT232R: could not " + step + " (" + ftdi_get_error_string(context_) + ")");
  }
  void Check(int result, const std::string& step) const {
    if (result < 0) Fail(step);
  }

  FtdiClock clock_;
  std::deque<std::unique_ptr<Transfer>> flight_;  // started and not yet collected, oldest first
  ftdi_context* context_ = nullptr;
  bool open_ = false;
};

}  // namespace

bool HaveLibFtdi() { return true; }

std::unique_ptr<FtdiTransport> OpenLibFtdiTransport(const std::string& serial, FtdiClock clock) {
  return std::make_unique<LibFtdiTransport>(serial, std::move(clock));
}

}  // namespace drelvan
