#pragma once

#include <string>
#include <vector>

namespace drelvan::test {

// A pseudo-terminal pair whose slave side stands in for a serial port; closed again at the end,
// and any links made to it removed.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The slave's path (/dev/pts/N); empty when no pseudo-terminal could be had.
  const std::string& Path() const { return path_; }
  // "pts/N", as the kernel and the pseudo-serial library name it.
  std::string Name() const;
  int Master() const { return master_; }

  // A symbolic link at link to the slave (a Wine device name in dosdevices/), removed with the
  // pseudo-terminal. False when it cannot be made.
  bool LinkAs(const std::string& link);

 private:
  int master_ = -1;
  std::string path_;
  std::vector<std::string> links_;
};

}  // namespace drelvan::test
