/*
 * Declares the device-details dialog. It keeps references to the device, global settings and
 * platform it is given, so these must outlive it. It owns a DetailLogic and the SetupTimer that
 * polls it, and its widget pointers are set by Build during construction.
 */
#pragma once
// TDetailForm: the network parameters of one device, written back to it
// through the UDP setup engine.

#include <QDialog>
#include <QTimer>

#include "Udpsglobal.h"
#include "detail_logic.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

class TDetailForm : public QDialog {
  Q_OBJECT

 public:
  TDetailForm(veludps_module& device, Udpsglobal& global, velconfig::UdpEngine& engine,
              velconfig::PlatformPort& platform, QWidget* parent = nullptr);

  // Whether a setup finished before the dialog closed.
  bool settingsWritten() const { return SettingsWritten; }

 signals:
  void velLoaderSendRequested();

 private slots:
  void ApplyBitBtnClick();
  void DefaultsBitBtnClick();
  void WEBBitBtnClick();
  void TCPSetupButtonClick();
  void SetupTimerTimer();
  void DHCPCheckBoxClick();
  void EnableFilterCheckBoxClick();
  void TCPCheckBoxClick();

 private:
  void Build();
  void Show();
  void SetStatus(const QString& text);
  velconfig::DetailValues Values() const;

  veludps_module& device_;
  Udpsglobal& global_;
  // Parented to the dialog for its questions; it must stay declared before logic_, which receives
  // a reference to it.
  DialogUser user_{this};
  velconfig::PlatformPort& platform_;
  velconfig::DetailLogic logic_;
  // Set only when a setup tick returns Finished; settingsWritten reads it after the dialog closes.
  bool SettingsWritten = false;
  QTimer SetupTimer;

  QLineEdit *NameEdit, *IPEdit, *PortEdit, *MaskEdit, *GatewayEdit, *IPFilterEdit, *IPMaskFilterEdit;
  QLineEdit *MACEdit, *FWEdit, *DeviceEdit, *DHCPEdit;
  QLabel *NameLabel, *IPFilterLabel, *IPMaskFilterLabel;
  QLabel *IPDhcpLabel, *MaskDhcpLabel, *GatewayDhcpLabel;
  QCheckBox *DHCPCheckBox, *NVTCheckBox, *TCPCheckBox, *TEACheckBox, *ValidCheckBox;
  QGroupBox* FilterGroup;
  QPushButton *WEBBitBtn, *DefaultsBitBtn, *TCPSetupButton, *CancelBitBtn, *VelLoaderButton, *ApplyBitBtn;
  QStatusBar* StatusBar;
};
