#pragma once

#include "jobs/JobHooks.h"

class QFileDialog;

namespace drelvan {

// Asks for a flash job's file with the window's file dialog, its name field preset to the job's
// pattern ("*.hex"). The dialog takes any name the user types, whether or not it exists.
class DialogChooser : public FileChooser {
 public:
  explicit DialogChooser(QFileDialog* dialog) : dialog_(dialog) {}
  std::optional<std::string> ChooseFile(const std::string& presetName) override;

 private:
  QFileDialog* dialog_;
};

}  // namespace drelvan
