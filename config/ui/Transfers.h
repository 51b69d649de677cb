#pragma once
// The main window's configuration download and upload through the device
// component, the export of the device list, the firmware-loader trigger and
// the TCP setup terminal.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include "QtOwnerThread.h"
#include "TransferActions.h"
#include "spinner.h"
#include "zuduv.h"

class TMainForm;

class TTransfers : public QObject, public TransferActions {
  Q_OBJECT

 public:
  // Attaches itself to the window, which owns it.
  explicit TTransfers(TMainForm* window);

  void downloadConfig(QWidget* owner, veludps_module& device) override;
  void uploadConfig(QWidget* owner, veludps_module& device) override;
  void exportDevices(QWidget* owner, const velconfig::DeviceList& devices) override;
  void velLoaderSend(QWidget* owner, const veludps_module* device, int port) override;
  void openTcpSetup(QWidget* owner, const QString& ip, quint16 port) override;

  // Whether a download or upload runs (its menu items are disabled then).
  bool Busy() const { return ZuDuv.State() != veloapi::kClosed; }

 private:
  enum Direction { kDownload = 0, kUpload = 1 };
  void StartTransfer(veludps_module& device, Direction direction);
  void ZuDuvOpened(veloapi::TSdkSimpleEventArgs& args);
  void ZuDuvSetupReceived(veloapi::TZuDuvSetupEventArgs& args);
  void ZuDuvSetupSent(veloapi::TZuDuvSetupEventArgs& args);
  void ZuDuvError(veloapi::TSdkErrorEventArgs& args);
  void XmlTimerTimer();
  void SetStatus(const QString& text);
  void DisableTransferItems();

  TMainForm* window_;
  QtOwnerThread owner_thread_;
  veloapi::TZuDuv ZuDuv{owner_thread_};
  QTimer XmlTimer;
  velconfig::Spinner spinner_;
  Direction TransferDirection = kDownload;
  QString file_;  // the file chosen for the running transfer
  QUdpSocket VelLoaderUDPClient;
};
