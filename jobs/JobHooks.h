#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace drelvan {

// How a flash job asks for its file: the window answers with its file dialog, tests and the
// command line with a name they were given. Nothing means the user cancelled.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual std::optional<std::string> ChooseFile(const std::string& presetName) = 0;
};

// A chooser that always answers with the same name.
class FixedChooser : public FileChooser {
 public:
  explicit FixedChooser(std::optional<std::string> name) : name_(std::move(name)) {}
  std::optional<std::string> ChooseFile(const std::string&) override { return name_; }

 private:
  std::optional<std::string> name_;
};

// Told after each byte a flash job has written and listed: the window repaints its log from
// here, the command line draws its progress bar.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void ByteListed(std::size_t done, std::size_t total) = 0;
};

}  // namespace drelvan
