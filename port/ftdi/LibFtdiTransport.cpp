#include <ftdi.h>
#include <libusb.h>
#include <sys/time.h>

#include <algorithm>
#include <deque>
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
//
// The inputs come back through reads of its own, not libftdi1's: a libftdi1 read is one USB
// transfer at a time, resubmitted as it completes, and a transfer submitted starts no earlier
// than the next 1 ms frame, so between two the adapter's RX FIFO (256 bytes, 0.64 ms of samples
// at 400 000 a second) would fill and its clock stand in the middle of a job. Several reads
// queued one behind the other keep the IN endpoint asked at every frame: as one completes, the
// next is already on the bus, and the one completed goes back to the end of the queue.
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
      Check(ftdi_set_latency_timer(context_, LatencyMs), "set its latency timer");
      // Each write one USB transfer: libftdi1 sends a longer one in pieces, each resubmitted as
      // the one before completes, which would put a piece behind a write started after it.
      Check(ftdi_write_data_set_chunksize(context_, MostPipelinedSamples), "set its write size");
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
  // so the adapter runs on from one into the other, and the reads running all the while bring
  // the inputs back in order; each transfer takes its own count of them.
  void Start(const std::vector<std::uint8_t>& samples) override {
    if (samples.size() > MostPipelinedSamples) {
      throw DrelvanError(Named("was given a transfer longer than it can queue"));
    }
    KeepReading();
    auto transfer = std::make_unique<Transfer>();
    transfer->out = samples;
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
  }

  std::vector<std::uint8_t> Collect() override {
    if (flight_.empty()) throw DrelvanError("FT232R: inputs collected of a transfer never started");
    Transfer& oldest = *flight_.front();
    const std::size_t size = oldest.out.size();
    try {
      Await([&] { return oldest.writing->completed != 0; }, oldest.deadline, "did not take a write in time");
      const std::string writeFault = TransferFault(oldest.writing);
      const int written = ftdi_transfer_data_done(oldest.writing);
      oldest.writing = nullptr;
      if (!writeFault.empty()) throw DrelvanError(writeFault);
      if (written < 0) Fail("write to it");
      if (static_cast<std::size_t>(written) != size) throw DrelvanError(Named("took only part of a write"));
      // Every input of this transfer back, or the reads ended: a transfer is never taken with
      // fewer inputs than it had samples.
      Await([&] { return arrived_.size() >= size || !readFault_.empty(); }, oldest.deadline,
            "sent back fewer samples than were written");
      if (arrived_.size() < size) throw DrelvanError(readFault_);
    } catch (const DrelvanError&) {
      CancelAll();
      throw;
    }
    std::vector<std::uint8_t> in(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(size));
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(size));
    flight_.pop_front();
    return in;
  }

  std::size_t MostTransfersInFlight() const override { return 2; }

  // Outside the stream (the calibration): the same pipelined transfers, in pieces the stream's
  // size, so that a long measurement clocks on from one piece into the next as the stream does.
  std::vector<std::uint8_t> Write(const std::vector<std::uint8_t>& samples) override {
    if (!flight_.empty()) throw DrelvanError(Named("was given a transfer of its own while the stream's ran"));
    std::vector<std::uint8_t> in;
    in.reserve(samples.size());
    std::size_t next = 0;
    while (next < samples.size() || !flight_.empty()) {
      if (next < samples.size() && flight_.size() < MostTransfersInFlight()) {
        const std::size_t count = std::min(samples.size() - next, MostPipelinedSamples);
        const auto from = samples.begin() + static_cast<std::ptrdiff_t>(next);
        Start(std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(count)));
        next += count;
        continue;
      }
      const std::vector<std::uint8_t> piece = Collect();
      in.insert(in.end(), piece.begin(), piece.end());
    }
    return in;
  }

  // A write's last inputs, short of a packet, wait for the latency timer (1 ms, set at the open),
  // then for a place among the frame's 19 packets.
  std::int64_t WriteEndUncertaintyNs() const override { return LatencyMs * 1'000'000 + 1'000'000 / 19 + 1; }

  void SetBaudRate(int baud) override { Check(ftdi_set_baudrate(context_, baud), "set its baud rate"); }
  std::int64_t NowNs() override { return clock_(); }

  void Close() noexcept override {
    if (!context_) return;
    CancelAll();
    StopReading();
    FreeReads();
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
  static constexpr unsigned char LatencyMs = 1;
  // The longest transfer the stream may start: two of the platform's chunks.
  static constexpr std::size_t MostPipelinedSamples = 8192;
  // Each read is 16 packets (992 inputs): while samples clock every packet is full, so this
  // bounds how long after its chunk's end a transfer's last inputs are back (2.5 ms at 400 000
  // samples a second). Four queued: at least two stand behind the one completing, whatever a
  // resubmission waits for.
  static constexpr int ReadTransferBytes = 1024;
  static constexpr std::size_t QueuedReads = 4;

  struct Transfer {
    std::vector<std::uint8_t> out;
    ftdi_transfer_control* writing = nullptr;
    std::int64_t deadline = 0;
  };
  struct Read {
    LibFtdiTransport* owner = nullptr;
    libusb_transfer* transfer = nullptr;
    std::vector<unsigned char> buffer;
    bool running = false;
  };

  // Starts the reads not already running, once the adapter is set up, and after a failure
  // cleared (CancelAll).
  void KeepReading() {
    if (!readFault_.empty()) return;
    if (reads_.empty()) {
      reads_.resize(QueuedReads);
      for (Read& read : reads_) {
        read.owner = this;
        read.buffer.resize(ReadTransferBytes);
        read.transfer = libusb_alloc_transfer(0);
        if (!read.transfer) throw DrelvanError("FT232R: could not start a read from it (out of memory)");
        libusb_fill_bulk_transfer(read.transfer, context_->usb_dev, static_cast<unsigned char>(context_->out_ep),
                                  read.buffer.data(), ReadTransferBytes, &ReadDone, &read, 0);
      }
    }
    for (Read& read : reads_) {
      if (read.running) continue;
      const int result = libusb_submit_transfer(read.transfer);
      if (result < 0) {
        StopReading();
        throw DrelvanError("FT232R: could not start a read from it (is it still plugged in?)");
      }
      read.running = true;
    }
  }

  // A read back: its inputs after each packet's two modem-status bytes, in order; the read
  // queued again at the end, unless it or its resubmission failed, which ends the reads.
  static void LIBUSB_CALL ReadDone(libusb_transfer* transfer) {
    Read& read = *static_cast<Read*>(transfer->user_data);
    read.running = false;
    if (!read.owner) return;
    LibFtdiTransport& self = *read.owner;
    const int packet = static_cast<int>(self.context_->max_packet_size);
    for (int at = 0; at < transfer->actual_length; at += packet) {
      const int end = std::min(at + packet, transfer->actual_length);
      if (end - at > 2) self.arrived_.insert(self.arrived_.end(), transfer->buffer + at + 2, transfer->buffer + end);
    }
    if (self.stopping_) return;
    std::string fault = TransferFault(transfer);
    if (fault.empty()) {
      const int result = libusb_submit_transfer(transfer);
      if (result == 0) {
        read.running = true;
        return;
      }
      fault = result == LIBUSB_ERROR_NO_DEVICE ? std::string(Gone)
                                               : std::string("FT232R: could not keep reading from it (") +
                                                     libusb_error_name(result) + ")";
    }
    if (self.readFault_.empty()) self.readFault_ = fault;
  }

  // Gives up every read still running and waits for them to land, a second at most.
  void StopReading() noexcept {
    stopping_ = true;
    for (Read& read : reads_) {
      if (read.running) libusb_cancel_transfer(read.transfer);
    }
    const std::int64_t until = clock_() + 1'000'000'000;
    while (std::any_of(reads_.begin(), reads_.end(), [](const Read& r) { return r.running; }) && clock_() < until) {
      timeval wait{0, 10'000};
      if (libusb_handle_events_timeout_completed(context_->usb_ctx, &wait, nullptr) < 0) break;
    }
    stopping_ = false;
  }
  void FreeReads() noexcept {
    if (std::any_of(reads_.begin(), reads_.end(), [](const Read& r) { return r.running; })) {
      // A read whose cancel never landed still belongs to libusb: its transfer and buffer stay,
      // let go of (moving the vector keeps their addresses), and its callback finds no owner.
      for (Read& read : reads_) read.owner = nullptr;
      new std::vector<Read>(std::move(reads_));
      reads_.clear();
      return;
    }
    for (Read& read : reads_) libusb_free_transfer(read.transfer);
    reads_.clear();
  }

  // Gives up every transfer of the stream still running, and what the adapter still holds of
  // them: inputs of samples given up must not be taken for the next transfer's.
  void CancelAll() noexcept {
    const bool any = !flight_.empty() || !arrived_.empty() || !readFault_.empty();
    for (auto& transfer : flight_) {
      if (transfer->writing) Cancel(transfer->writing);
      transfer->writing = nullptr;
    }
    flight_.clear();
    if (!any) return;
    StopReading();
    if (open_) ftdi_tcioflush(context_);
    arrived_.clear();
    readFault_.clear();
  }

  std::string Named(const std::string& what) const { return "FT232R: the adapter " + what; }
  // Runs the USB events (each wait ends at the first one) until done; throws when the deadline
  // passes or libusb fails.
  template <typename Done>
  void Await(Done done, std::int64_t deadline, const std::string& late) const {
    while (!done()) {
      if (clock_() >= deadline) throw DrelvanError(Named(late));
      timeval wait{0, 10'000};
      const int result = libusb_handle_events_timeout_completed(context_->usb_ctx, &wait, nullptr);
      if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED) {
        throw DrelvanError(std::string("FT232R: USB failed (") + libusb_error_name(result) + ")");
      }
    }
  }
  static constexpr const char* Gone = "FT232R: the adapter is gone (LIBUSB_ERROR_NO_DEVICE)";
  // libftdi1 ends a failed transfer with -1 and leaves its error text as it was: the transfer's
  // own status says what went wrong. Empty when it completed.
  static std::string TransferFault(const libusb_transfer* transfer) {
    if (!transfer) return {};
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: return {};
      case LIBUSB_TRANSFER_NO_DEVICE: return Gone;
      case LIBUSB_TRANSFER_TIMED_OUT: return "FT232R: the adapter did not answer in time (LIBUSB_TRANSFER_TIMED_OUT)";
      case LIBUSB_TRANSFER_STALL: return "FT232R: the adapter refused a transfer (LIBUSB_TRANSFER_STALL)";
      case LIBUSB_TRANSFER_OVERFLOW: return "FT232R: the adapter sent more than was asked (LIBUSB_TRANSFER_OVERFLOW)";
      case LIBUSB_TRANSFER_CANCELLED: return "FT232R: a transfer was cancelled (LIBUSB_TRANSFER_CANCELLED)";
      case LIBUSB_TRANSFER_ERROR: break;
    }
    return "FT232R: a USB transfer failed (LIBUSB_TRANSFER_ERROR)";
  }
  static std::string TransferFault(const ftdi_transfer_control* control) { return TransferFault(control->transfer); }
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
  std::vector<Read> reads_;                       // allocated once: libusb holds their addresses
  std::deque<std::uint8_t> arrived_;              // inputs back, not yet taken by a transfer
  std::string readFault_;                         // why the reads ended, once they have
  bool stopping_ = false;
  ftdi_context* context_ = nullptr;
  bool open_ = false;
};

}  // namespace

bool HaveLibFtdi() { return true; }

std::unique_ptr<FtdiTransport> OpenLibFtdiTransport(const std::string& serial, FtdiClock clock) {
  return std::make_unique<LibFtdiTransport>(serial, std::move(clock));
}

}  // namespace drelvan
