/*
 * Runs file open and save dialogs, or, once primed, returns queued answers without showing
 * anything. Both entry points go through Run. Primed mode also records every proposed name for
 * takeProposed.
 */
#include "FileDialogs.h"

#include <QFileDialog>

namespace {

bool primed = false;
std::deque<ChosenFile> answers;  // an empty path cancels
std::deque<QString> proposed_names;

std::optional<ChosenFile> Run(QWidget* parent, QFileDialog::AcceptMode mode, const QString& proposed,
                              const QString& filters, const QString& default_suffix) {
  if (primed) {
    // The name is recorded before the queue is checked, so calls that end up cancelled are
    // recorded too.
    proposed_names.push_back(proposed);
    if (answers.empty()) return std::nullopt;
    const ChosenFile answer = answers.front();
    answers.pop_front();
    if (answer.path.isEmpty()) return std::nullopt;
    return answer;
  }
  QFileDialog dialog(parent);
  dialog.setAcceptMode(mode);
  // Save accepts a new file name; Open only accepts a file that already exists.
  dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The filter string is split on ";;", so "Name (*.x);;Other (*)" gives two filters.
  dialog.setNameFilters(filters.split(";;"));
  dialog.setDefaultSuffix(default_suffix);
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The filter number is counted from 1: the second filter gives 2, and a filter not found in the
  // list gives -1 + 1 = 0.
  return ChosenFile{dialog.selectedFiles().first(),
                    static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1};
}

}  // namespace

std::optional<ChosenFile> FileDialogs::save(QWidget* parent, const QString& proposed, const QString& filters,
                                            const QString& default_suffix) {
  return Run(parent, QFileDialog::AcceptSave, proposed, filters, default_suffix);
}

std::optional<ChosenFile> FileDialogs::open(QWidget* parent, const QString& proposed, const QString& filters,
                                            const QString& default_suffix) {
  return Run(parent, QFileDialog::AcceptOpen, proposed, filters, default_suffix);
}

void FileDialogs::prime(std::deque<std::optional<ChosenFile>> next) {
  primed = true;
  answers.clear();
  // A nullopt becomes a ChosenFile with an empty path, which Run then treats as a cancel.
  for (const std::optional<ChosenFile>& answer : next) answers.push_back(answer.value_or(ChosenFile{}));
}

// Returns the names recorded so far and leaves the record empty.
std::deque<QString> FileDialogs::takeProposed() { return std::exchange(proposed_names, {}); }
