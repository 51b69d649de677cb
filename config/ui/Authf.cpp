/*
 * Builds the authorization dialog: a group holding a user name field and a masked password field,
 * plus Cancel and OK buttons wired to reject and accept. userName and password return the fields'
 * current text.
 */
#include "Authf.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAuthForm::TAuthForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AuthForm");
  setWindowTitle("Authorization");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  auto* group = new QGroupBox(this);
  auto* form = new QFormLayout(group);
  UserEdit = new QLineEdit(group);
  UserEdit->setObjectName("UserEdit");
  PassEdit = new QLineEdit(group);
  PassEdit->setObjectName("PassEdit");
  PassEdit->setEchoMode(QLineEdit::Password);
  form->addRow("Username:", UserEdit);
  form->addRow("Password:", PassEdit);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* cancel = buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("CancelButton");
  // Cancel is not an auto-default button, so Enter presses OK, which is the default.
  cancel->setAutoDefault(false);
  QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("OKButton");
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  // The fixed size constraint keeps the dialog at its layout's size hint, so the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TAuthForm::userName() const { return UserEdit->text(); }
QString TAuthForm::password() const { return PassEdit->text(); }
