/*
 * Builds a Yes/No warning dialog. Its HTML text comes from ConfirmRichText for the device address
 * and network description and is shown beside the standard warning icon. Yes accepts the dialog
 * and No rejects it.
 */
#include "Confirmf.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "network_checks.h"

TConfirmForm::TConfirmForm(const QString& device_ip, const QString& network_text, QWidget* parent)
    : QDialog(parent) {
  setObjectName("ConfirmForm");
  setWindowTitle("Confirm");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  auto* picture = new QLabel(this);
  const int side = fontMetrics().height() * 3;
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
  picture->setAlignment(Qt::AlignTop);

  auto* message = new QTextBrowser(this);
  message->setObjectName("MessageText");
  message->setFrameShape(QFrame::NoFrame);
  message->setHtml(QString::fromStdString(
      velconfig::ConfirmRichText(device_ip.toStdString(), network_text.toStdString())));
  // The message area is at least 60 average characters wide and 8 lines high, measured in the
  // dialog's font.
  message->setMinimumSize(fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 8);
  QPalette palette = message->palette();
  // Base takes the window colour, so the text browser looks like plain dialog text rather than an
  // input field.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  message->setPalette(palette);

  auto* yes = new QPushButton("&Yes", this);
  yes->setObjectName("YesButton");
  auto* no = new QPushButton("&No", this);
  no->setObjectName("NoButton");
  // Neither button is default or auto-default, so Enter does not choose an answer through the
  // default-button rule.
  for (QPushButton* button : {yes, no}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);

  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addWidget(message, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}
