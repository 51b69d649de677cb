#pragma once
// TAboutForm: the program's identity, how it searches and which side files it read.

#include <QDialog>

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  TAboutForm(const QString& search_mode, const QStringList& side_files, QWidget* parent = nullptr);
};
