// Reading CTS on POSIX: the modem-status bits of the port.
#include <sys/ioctl.h>

#include "port/PosixPlatform.h"

namespace drelvan {

std::optional<bool> PosixPlatform::ReadCts(PortHandleValue handle) {
  if (handle == NoPort || handle == InvalidPort) return std::nullopt;
  int status = 0;
  // A pseudo-terminal has no modem lines and refuses the request; so does a device gone away.
  if (::ioctl(static_cast<int>(handle), TIOCMGET, &status) != 0) return std::nullopt;
  return (status & TIOCM_CTS) != 0;
}

}  // namespace drelvan
