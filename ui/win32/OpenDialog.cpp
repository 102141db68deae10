/*
 * Runs the system's file-open dialog on one UTF-16 buffer, which takes the preset name in and
 * brings the chosen path out.
 */
#include "ui/win32/OpenDialog.h"

#include <commdlg.h>

#include <vector>

#include "base/Utf16.h"

namespace drelvan {

std::optional<std::string> OpenDialog::Execute(HWND owner, const std::string& presetName) {
  // Room for the longest path the system takes.
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring preset = Utf8ToWide(presetName);
  // copy writes no terminator; stopping one short keeps the buffer's last zero, so even an
  // overlong preset ends.
  preset.copy(name.data(), name.size() - 1);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  failure_ = 0;
  if (!::GetOpenFileNameW(&dialog)) {
    failure_ = ::CommDlgExtendedError();  // 0 when the user cancelled
    return std::nullopt;
  }
  return WideToUtf8(name.data());
}

}  // namespace drelvan
