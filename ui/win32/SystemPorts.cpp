/*
 * Prefixes the name as given: "COM12" becomes "\\.\COM12".
 */
#include "ui/win32/SystemPorts.h"

namespace drelvan {

std::string SystemPortPath(const std::string& device) { return "\\\\.\\" + device; }

}  // namespace drelvan
