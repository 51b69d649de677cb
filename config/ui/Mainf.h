#pragma once
// TMainForm: the window of Velo_Config. It shows the window logic's state
// (device table, status texts, popup enabling) and forwards the user's events.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "Udpsglobal.h"
#include "instance_marker.h"
#include "main_logic.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class DeviceGridModel;
class TDetailForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(const StartOptions& options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The transfers, export, loader trigger and terminal (see TransferActions.h).
  void setTransferActions(TransferActions* actions) { actions_ = actions; }

  const velconfig::MainLogic& logic() const { return logic_; }
  const Udpsglobal& global() const { return global_; }
  // The device the popup, the detail dialog or a transfer applies to.
  veludps_module* selectedDevice() const { return SelectedDevice; }
  DeviceGridModel* gridModel() const { return model_; }

 signals:
  // A search has ended and the grid shows its devices.
  void gridFilled();

 public slots:
  void SearchBitBtnClick();
  void AboutBitBtnClick();
  void ShowDetailDialog();
  void DownloadClick();
  void UploadClick();
  void ExportDevicesClick();
  void VelLoaderSendClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void SearchTimerTimer();
  void DefaultTimerTimer();
  void StringGridHeaderClick(int column);
  void StringGridClick(const QModelIndex& index);
  void FilterComboBoxChange(int item);
  void WebItemClick();
  void TcpSetupItemClick();
  void DefaultsItemClick();

 private:
  void BuildWindow();
  void BuildPopup();
  void SetStatus(const QString& text);
  void ShowLogicStatus();
  void FillGrid();
  void UpdateFilterItems();
  void FitColumns();
  veludps_module* DeviceOfSelectedRow();
  void PopupMenuPopup(const QPoint& global_position);
  void OpenBrowserFor(const veludps_module& device);
  void OpenWebAddress();

  Udpsglobal global_;
  SdkEngine engine_;
  DialogUser user_{this};
  TransferActions* actions_ = nullptr;
  Desktop desktop_{this, actions_};
  velconfig::MainLogic logic_;
  velconfig::InstanceMarker marker_;
  veludps_module* SelectedDevice = nullptr;
  bool shown_once_ = false;
  QPointer<TDetailForm> detail_;

  QTimer InitSearchTimer, SearchTimer, DefaultTimer;
  DeviceGridModel* model_ = nullptr;
  QTableView* StringGrid = nullptr;
  QComboBox* FilterComboBox = nullptr;
  QLabel* StatusLabel = nullptr;
  QPushButton* SearchBitBtn = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction *DetailItem, *WebItem, *TcpSetupItem, *DownloadItem, *UploadItem, *DefaultsItem, *ExportItem,
      *VelLoaderSend;
};
