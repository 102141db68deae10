/*
 * Moves raw bytes over a termios port held as one non-blocking descriptor, with poll doing the
 * waiting. Write and Read count on an earlier successful Open. Failures leave their text in one
 * shared string, which a later success does not clear, so Reason means something only straight
 * after a failed call.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "port/serial/SerialBytes.h"

namespace drelvan {

namespace {

// B0 marks a rate outside the table. To termios B0 means hang up, so Open has to turn it away
// before setting any speed.
speed_t SpeedOf(long baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 1000000: return B1000000;
    default: return B0;
  }
}

class PosixSerialBytes : public SerialBytes {
 public:
  ~PosixSerialBytes() override { Close(); }

  bool Open(const std::string& device, long baud) override {
    // The earlier port goes first, so even a refused rate leaves the object closed.
    Close();
    const speed_t speed = SpeedOf(baud);
    if (speed == B0) {
      reason_ = "the system has no rate of " + std::to_string(baud) + " baud";
      return false;
    }
    // O_NONBLOCK keeps the open from waiting for carrier, and makes a full output queue answer
    // EAGAIN, which Write relies on.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return Failed();
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return FailedAndClose();
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB | PARENB);
    // With both at zero the line discipline adds no wait of its own; the time-out is left to poll
    // in Read.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &settings) != 0) {
      return FailedAndClose();
    }
    // Lowered and raised again, DTR resets a board through its capacitor as the open of a real
    // port does; a port with no modem lines refuses both, which changes nothing here.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd_, TIOCMBIC, &lines);
    (void)::ioctl(fd_, TIOCMBIS, &lines);
    ::tcflush(fd_, TCIFLUSH);
    return true;
  }

  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t wrote = ::write(fd_, bytes + done, count - done);
      if (wrote > 0) {
        done += static_cast<std::size_t>(wrote);
      } else if (wrote < 0 && errno == EAGAIN) {
        // The second is counted afresh at each stall, so a long write may take far longer in
        // total. An interrupted write matches no branch and is simply tried again.
        pollfd wait{fd_, POLLOUT, 0};
        if (::poll(&wait, 1, 1000) <= 0) return Failed("the port took no more bytes for 1 s");
      } else if (wrote < 0 && errno != EINTR) {
        return Failed();
      }
    }
    return true;
  }

  long Read(std::uint8_t* bytes, std::size_t most, int timeoutMs) override {
    pollfd wait{fd_, POLLIN, 0};
    const int ready = ::poll(&wait, 1, timeoutMs);
    // A signal ends the wait early and counts as no bytes, so 0 can come back before timeoutMs is
    // up.
    if (ready < 0) return errno == EINTR ? 0 : (Failed(), -1);
    if (ready == 0) return 0;
    const ssize_t got = ::read(fd_, bytes, most);
    if (got > 0) return got;
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    // Readable with nothing to read: the device has gone (a USB board unplugged, a pty's other
    // side closed).
    if (got == 0) return Failed("the device has gone"), -1;
    return Failed(), -1;
  }

  std::string Reason() const override { return reason_; }

 private:
  bool Failed(const std::string& reason = std::string()) {
    // Without a reason given, errno is read here, so call this before anything that could change
    // it.
    reason_ = reason.empty() ? std::strerror(errno) : reason;
    return false;
  }
  bool FailedAndClose() {
    // The reason is taken before the close, which may overwrite errno.
    Failed();
    Close();
    return false;
  }

  int fd_ = -1;
  std::string reason_;
};

}  // namespace

std::unique_ptr<SerialBytes> MakeSystemSerialBytes() { return std::make_unique<PosixSerialBytes>(); }

std::string SerialBytesDevice(const std::string& name) {
  const int number = ComNameNumber(name);
  // COM5 gives /dev/ttyS4; a name that is no COM name is taken as a path already.
  return number > 0 ? "/dev/ttyS" + std::to_string(number - 1) : name;
}

}  // namespace drelvan
