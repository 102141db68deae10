#pragma once

#include <string>

namespace drelvan::test {

// A pseudo-terminal pair whose slave side stands in for a serial port; closed again at the end.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave's path (/dev/pts/N); empty when no pseudo-terminal could be had.
  const std::string& Path() const { return path_; }
  int Master() const { return master_; }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace drelvan::test
