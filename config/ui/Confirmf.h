#pragma once
// TConfirmForm: warns that a device address lies outside the PC's network.

#include <QDialog>

class TConfirmForm : public QDialog {
  Q_OBJECT

 public:
  TConfirmForm(const QString& device_ip, const QString& network_text, QWidget* parent = nullptr);
};
