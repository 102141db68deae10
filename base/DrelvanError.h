#pragma once

#include <stdexcept>
#include <string>

namespace drelvan {

// The one error the core raises. Its text is complete as it stands and says what went wrong and
// where ("blink.hex, line 7: checksum is 3F; the record's bytes need 40"); the window shows it in
// a message box, the command line on stderr.
class DrelvanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace drelvan
