#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/DrelvanError.h"

namespace drelvan {

// The back-end options a user gave, by name ("--invert"), each value as given and in the order
// given: every back end reads its own settings from here, so that no front end knows them.
using BackendOptionValues = std::map<std::string, std::vector<std::string>>;

// A value a back-end option cannot take; the text says why, as a usage error would.
class BackendOptionError : public DrelvanError {
 public:
  using DrelvanError::DrelvanError;
};

// An option that only some back ends take. Its entries list it; the command line takes it, shows
// it in --help and refuses it with any other port, all from here.
struct BackendOption {
  std::string name;   // "--invert"
  std::string value;  // what follows it, "PINS"; empty for a flag
  std::string help;   // its lines in --help, '\n' between them
  // The command line's option it follows in --help; options of the same place keep the
  // registry's order.
  std::string helpAfter;
  // Checks a value before the port is known, given the values before it: throws a
  // BackendOptionError naming what is wrong.
  std::function<void(const std::string& value, const std::vector<std::string>& before)> check;
  // What is said when the port's back end does not take it, for the values given.
  std::function<std::string(const std::vector<std::string>& values)> refused;
  // The values with which it may be given again, each adding to the ones before; none when null.
  std::function<bool(const std::string& value)> addsUp = nullptr;
};

// The values given for an option; none when it was not given.
const std::vector<std::string>& OptionValues(const BackendOptionValues& values, const std::string& name);
bool OptionGiven(const BackendOptionValues& values, const std::string& name);

// A count as an option takes it: digits alone (from_chars would take "-0" as well).
long ParseOptionCount(const std::string& option, const std::string& text);

}  // namespace drelvan
