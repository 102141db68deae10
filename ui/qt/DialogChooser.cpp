#include "ui/qt/DialogChooser.h"

#include <QFileDialog>

namespace drelvan {

std::optional<std::string> DialogChooser::ChooseFile(const std::string& presetName) {
  dialog_->selectFile(QString::fromStdString(presetName));
  if (dialog_->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog_->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first().toStdString();
}

}  // namespace drelvan
