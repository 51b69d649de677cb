#pragma once
// The main window's actions that the configuration transfer, the CSV export,
// the firmware-loader trigger and the TCP setup terminal carry out. The main
// window enables their items and calls these; without an implementation set
// (TMainForm::setTransferActions) the items do nothing.

#include <QString>

#include "veludps.h"

class QWidget;
namespace velconfig {
class DeviceList;
}

class TransferActions {
 public:
  virtual ~TransferActions() = default;
  virtual void downloadConfig(QWidget* owner, veludps_module& device) = 0;
  virtual void uploadConfig(QWidget* owner, veludps_module& device) = 0;
  // The devices listed in the grid, in grid order.
  virtual void exportDevices(QWidget* owner, const velconfig::DeviceList& devices) = 0;
  // device may be null (no row selected); port from the ini file.
  virtual void velLoaderSend(QWidget* owner, const veludps_module* device, int port) = 0;
  virtual void openTcpSetup(QWidget* owner, const QString& ip, quint16 port) = 0;
};
