#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <initializer_list>
#include <string>
#include <utility>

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
      // Bit-bang mode first: libftdi1 scales the baud figures given after it by 4.
      Check(ftdi_set_bitmode(context_, ftdi_pin::Outputs, BITMODE_SYNCBB), "start synchronous bit-bang");
      Check(ftdi_tcioflush(context_), "empty its buffers");
    } catch (...) {
      Close();
      throw;
    }
  }
  ~LibFtdiTransport() override { Close(); }

  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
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
  ftdi_context* context_ = nullptr;
  bool open_ = false;
};

}  // namespace

bool HaveLibFtdi() { return true; }

std::unique_ptr<FtdiTransport> OpenLibFtdiTransport(const std::string& serial, FtdiClock clock) {
  return std::make_unique<LibFtdiTransport>(serial, std::move(clock));
}

}  // namespace drelvan
