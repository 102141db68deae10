#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace drelvan::cli {

// The command line's options, all in one table: the parser looks each word up here, and --help
// is made from it, so an option cannot be taken without being shown or shown twice.
struct OptionSpec {
  std::string name;   // "--trace"
  std::string value;  // what follows it, "FILE"; empty for a flag
  std::string help;   // its lines in --help, '\n' between them; empty: shown with another
  // Takes the option into the options; throws UsageError for a value that makes no sense.
  std::function<void(CliOptions&, const std::string& value)> take;
  // The values with which the option may be given again, each adding to the ones before; none
  // when empty.
  std::function<bool(const std::string& value)> addsUp = nullptr;
  // The back ends' option it is, which only the ports whose entries list it take; null for the
  // command line's own.
  const BackendOption* backendOption = nullptr;
};

const std::vector<OptionSpec>& OptionTable();
// The option of that name ("-h" is "--help"); null when there is none.
const OptionSpec* FindOption(const std::string& name);
// The back ends' options in the table's order, the order their refusals are checked in.
const std::vector<const BackendOption*>& BackendOptionsAsListed();
// The table as --help shows it: the name and its value in 21 columns, then the help's lines.
std::string OptionsUsage();

}  // namespace drelvan::cli
