/*
 * Fills in for the libftdi1 transport in a build without that library: the query answers false and
 * opening throws.
 */
#include "base/DrelvanError.h"
#include "port/ftdi/FtdiTransport.h"

namespace drelvan {

bool HaveLibFtdi() { return false; }

std::unique_ptr<FtdiTransport> OpenLibFtdiTransport(const std::string& /*serial*/, FtdiClock /*clock*/) {
  throw DrelvanError("this build has no FT232R support (libftdi1)");
}

}  // namespace drelvan
