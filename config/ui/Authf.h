#pragma once
// TAuthForm: asks for a user name and a password. Both fields are empty at every opening.

#include <QDialog>

class QLineEdit;

class TAuthForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAuthForm(QWidget* parent = nullptr);
  QString userName() const;
  QString password() const;

 private:
  QLineEdit* UserEdit;
  QLineEdit* PassEdit;
};
