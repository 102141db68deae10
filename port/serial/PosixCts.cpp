// Reading CTS on POSIX: the modem-status bits of the port.
#include <sys/ioctl.h>

#include <cerrno>

#include "port/serial/PosixPlatform.h"

namespace drelvan {

std::optional<bool> PosixPlatform::ReadCts(DeviceHandle handle) {
  if (handle == NoPort || handle == InvalidPort) {
    Fail(handle, EBADF);
    return std::nullopt;
  }
  int status = 0;
  // A pseudo-terminal has no modem lines and refuses the request (ENOTTY: "not supported"); a
  // device gone away answers EIO.
  if (::ioctl(static_cast<int>(handle), TIOCMGET, &status) != 0) {
    Fail(handle, errno);
    return std::nullopt;
  }
  return (status & TIOCM_CTS) != 0;
}

}  // namespace drelvan
