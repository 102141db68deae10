#include "port/serial/PosixPlatform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "port/PortMode.h"
#include "port/PortName.h"

namespace drelvan {

namespace {

bool IsOpen(DeviceHandle handle) { return handle != NoPort && handle != InvalidPort; }
int Fd(DeviceHandle handle) { return static_cast<int>(handle); }

speed_t BaudConstant(int baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

tcflag_t DataBitsFlag(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

PortErrorKind PosixPlatform::KindOfErrno(int error) {
  switch (error) {
    case ENOTTY:
    case EINVAL:
    case EOPNOTSUPP:
      return PortErrorKind::NotSupported;
    case EIO:
    case ENODEV:
    case ENXIO:
      return PortErrorKind::Gone;
    default:
      return PortErrorKind::Other;
  }
}

bool PosixPlatform::Fail(const std::string& device, int error) {
  lastError_ = {KindOfErrno(error), device + ": " + std::strerror(error)};
  return false;
}

bool PosixPlatform::Fail(DeviceHandle handle, int error) {
  return Fail(IsOpen(handle) ? path_ : std::string("no port"), error);
}

PosixPlatform::PosixPlatform() : map_(&PosixPlatform::StandardDevicePath) {}
PosixPlatform::PosixPlatform(DeviceMap map) : map_(std::move(map)) {}

std::string PosixPlatform::StandardDevicePath(const std::string& device) {
  const auto number = ComNumber(device);
  return number ? "/dev/ttyS" + std::to_string(*number - 1) : std::string();
}

DeviceHandle PosixPlatform::OpenDevice(const std::string& device) {
  const std::string path = map_(device);
  if (path.empty()) {
    lastError_ = {PortErrorKind::Other, device + ": no device has this name here"};
    return InvalidPort;
  }
  // O_NONBLOCK: do not wait for carrier; the port is only ever used as three output lines.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(path, errno);
    return InvalidPort;
  }
  if (fd == 0) {  // 0 means "no port held" to the driver
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    ::close(fd);
    if (moved < 0) {
      Fail(path, error);
      return InvalidPort;
    }
    fd = moved;
  }
  // The port belongs to this process alone: TIOCEXCL keeps other openers out (root excepted),
  // the lock refuses a second holder that honours it even when it runs as root.
  int error = 0;
  if (::isatty(fd) != 1) {
    error = ENOTTY;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The lock is held elsewhere: say it as the exclusive open says it to everyone but root.
    error = errno == EWOULDBLOCK ? EBUSY : errno;
  } else if (::ioctl(fd, TIOCEXCL) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    Fail(path, error);
    return InvalidPort;
  }
  path_ = path;
  return fd;
}

bool PosixPlatform::ConfigureDevice(DeviceHandle handle, const std::string& mode) {
  if (!IsOpen(handle)) return Fail(handle, EBADF);
  termios settings{};
  if (::tcgetattr(Fd(handle), &settings) != 0) return Fail(handle, errno);
  const SerialFormat format = ParseModeString(mode).value_or(SerialFormat{});

  ::cfmakeraw(&settings);
  ::cfsetispeed(&settings, BaudConstant(format.baud));
  ::cfsetospeed(&settings, BaudConstant(format.baud));
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings.c_cflag |= DataBitsFlag(format.dataBits) | CLOCAL | CREAD;
  if (format.parity != 'N') settings.c_cflag |= PARENB;
  if (format.parity == 'O' || format.parity == 'M') settings.c_cflag |= PARODD;
  if (format.parity == 'M' || format.parity == 'S') settings.c_cflag |= CMSPAR;
  if (format.stopBits == 2) settings.c_cflag |= CSTOPB;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  if (::tcsetattr(Fd(handle), TCSANOW, &settings) != 0) return Fail(handle, errno);

  // With the settings in force DTR and RTS start cleared; from here only Escape moves them.
  // A pseudo-terminal has no modem lines, so the result is not part of the answer.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(Fd(handle), TIOCMBIC, &lines);
  return true;
}

void PosixPlatform::SetTimeouts(DeviceHandle handle, const PortTimeouts& timeouts) {
  if (!IsOpen(handle)) return;
  termios settings{};
  if (::tcgetattr(Fd(handle), &settings) != 0) return;
  // termios knows one read time-out in tenths of a second; round the total constant up.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = static_cast<cc_t>((timeouts.readTotalConstant + 99) / 100);
  (void)::tcsetattr(Fd(handle), TCSANOW, &settings);
}

bool PosixPlatform::ChangeLine(DeviceHandle handle, LineChange change) {
  if (!IsOpen(handle)) return Fail(handle, EBADF);
  int bits = 0;
  int result = -1;
  switch (change) {
    case LineChange::SetDtr: bits = TIOCM_DTR; result = ::ioctl(Fd(handle), TIOCMBIS, &bits); break;
    case LineChange::ClearDtr: bits = TIOCM_DTR; result = ::ioctl(Fd(handle), TIOCMBIC, &bits); break;
    case LineChange::SetRts: bits = TIOCM_RTS; result = ::ioctl(Fd(handle), TIOCMBIS, &bits); break;
    case LineChange::ClearRts: bits = TIOCM_RTS; result = ::ioctl(Fd(handle), TIOCMBIC, &bits); break;
    case LineChange::StartBreak: result = ::ioctl(Fd(handle), TIOCSBRK); break;
    case LineChange::StopBreak: result = ::ioctl(Fd(handle), TIOCCBRK); break;
  }
  return result == 0 || Fail(handle, errno);
}

void PosixPlatform::CloseDevice(DeviceHandle handle) {
  if (!IsOpen(handle)) return;
  (void)::ioctl(Fd(handle), TIOCNXCL);
  ::close(Fd(handle));  // also drops the lock
}

std::int64_t PosixPlatform::CounterFrequency() { return 1'000'000'000; }

std::int64_t PosixPlatform::CounterValue() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace drelvan
