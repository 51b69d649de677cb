#pragma once
// The file dialogs of the transfers and the export. A test primes the
// answers beforehand, so no test blocks on a modal dialog.

#include <QString>
#include <deque>
#include <optional>

class QWidget;

struct ChosenFile {
  QString path;
  int filter = 1;  // the chosen filter, counted from 1
};

class FileDialogs {
 public:
  // `filters` in Qt's form ("Name (*.x);;Other (*)"); nothing when cancelled.
  static std::optional<ChosenFile> save(QWidget* parent, const QString& proposed, const QString& filters,
                                        const QString& default_suffix);
  static std::optional<ChosenFile> open(QWidget* parent, const QString& proposed, const QString& filters,
                                        const QString& default_suffix);

  // Test seam: from now on answer from these (an empty queue cancels).
  static void prime(std::deque<std::optional<ChosenFile>> answers);
  // The names proposed since the last call, oldest first.
  static std::deque<QString> takeProposed();
};
