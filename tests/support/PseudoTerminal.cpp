/*
 * Opens a pseudo-terminal's master side and keeps the slave's path, from which the short name and
 * the symbolic links are made.
 */
#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace drelvan::test {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The slave cannot be opened before grantpt and unlockpt succeed, so path_ stays empty if either
  // fails.
  if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) path_ = ::ptsname(master_);
}

PseudoTerminal::~PseudoTerminal() {
  for (const auto& link : links_) ::unlink(link.c_str());
  if (master_ >= 0) ::close(master_);
}

std::string PseudoTerminal::Name() const {
  const std::string prefix = "/dev/";
  return path_.rfind(prefix, 0) == 0 ? path_.substr(prefix.size()) : path_;
}

bool PseudoTerminal::LinkAs(const std::string& link) {
  if (path_.empty()) return false;
  ::unlink(link.c_str());
  if (::symlink(path_.c_str(), link.c_str()) != 0) return false;
  links_.push_back(link);
  return true;
}

}  // namespace drelvan::test
