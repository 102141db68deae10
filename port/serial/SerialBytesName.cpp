/*
 * Reads the number out of a COM name, in capitals only and without leading zeros.
 */
#include <cctype>

#include "port/serial/SerialBytes.h"

namespace drelvan {

int ComNameNumber(const std::string& name) {
  // Four to six characters leave one to three digits, so the result stays within 1 to 999.
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') return 0;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace drelvan
