#pragma once

#include <string>

namespace drelvan {

// What CreateFileA opens for a port name: "\\.\COM1". The device namespace reaches every
// port, also those past COM9, which the plain name does not.
std::string SystemPortPath(const std::string& device);

}  // namespace drelvan
