#pragma once

#include <string>
#include <string_view>

namespace drelvan {

// Windows: the log, the core and the command line speak UTF-8; the Win32 W functions speak UTF-16. Bytes that are not
// UTF-8 become U+FFFD rather than vanishing.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

}  // namespace drelvan
