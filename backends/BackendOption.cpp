#include "backends/BackendOption.h"

#include <charconv>

namespace drelvan {

const std::vector<std::string>& OptionValues(const BackendOptionValues& values, const std::string& name) {
  static const std::vector<std::string> none;
  const auto found = values.find(name);
  return found == values.end() ? none : found->second;
}

bool OptionGiven(const BackendOptionValues& values, const std::string& name) {
  return !OptionValues(values, name).empty();
}

long ParseOptionCount(const std::string& option, const std::string& text) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || text[0] == '-' || error != std::errc() || end != text.data() + text.size()) {
    throw BackendOptionError(option + " needs a number, not '" + text + "'");
  }
  return value;
}

}  // namespace drelvan
