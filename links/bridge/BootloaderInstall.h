#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/serial/SerialBytes.h"

namespace drelvan {

// What an upload through a board's bootloader did.
struct BootloaderInstall {
  long baud = 0;            // the rate the bootloader answered at
  std::size_t bytes = 0;    // the image's bytes, written and read back the same
  std::size_t pages = 0;
};

// Uploads a firmware image (from address 0 of the ATmega328P's flash) through the board's own
// bootloader, in the STK500v1 subset that Optiboot (115200 baud) and the older ATmega bootloader
// of Nano clones (57600 baud) answer: each rate after a reset (the port's open), then every page
// written, read back and compared. say is told each step. Throws DrelvanError naming the port
// ("no bootloader answered on COM5 at 115200 or 57600 baud; ...", a page that reads back wrong,
// an image of no bytes, one that does not fit below the bootloader that answered).
BootloaderInstall InstallThroughBootloader(SerialBytes& port, const std::string& device, const std::string& name,
                                           const std::vector<std::uint8_t>& image,
                                           const std::function<void(const std::string&)>& say);

}  // namespace drelvan
