#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace drelvan {

// The system's file-open dialog with its default settings: no file-type filter, no title and no
// starting folder of its own. It takes any name typed, whether or not the file exists: the job
// that opens it says why a name will not do.
class OpenDialog {
 public:
  // The chosen name (UTF-8), or nothing when the user cancelled. The name field starts with
  // presetName ("*.hex"). The dialog is modal to owner.
  std::optional<std::string> Execute(HWND owner, const std::string& presetName);
  // Set when the last Execute could not show the dialog at all (its CommDlgExtendedError).
  DWORD LastFailure() const { return failure_; }

 private:
  DWORD failure_ = 0;
};

}  // namespace drelvan
