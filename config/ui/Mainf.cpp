/*
 * Builds the main window: a header band, the PC's network values, a device table, a popup menu and
 * a status bar with a type filter, all driven by logic_. A search starts one second after the
 * first show or on Find, and SearchTimer polls logic_.SearchTick every 100 ms. When the search
 * finishes, the filter list and grid are rebuilt and gridFilled is emitted. Grid clicks, double
 * clicks, Enter and the popup set SelectedDevice, which the detail dialog and menu actions use.
 * Restoring defaults is polled on DefaultTimer in the same way and ends with a fresh search.
 */
#include "Mainf.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "Aboutf.h"
#include "Detailf.h"
#include "DeviceGrid.h"
#include "Images.h"
#include "TransferActions.h"
#include "identity.h"
#include "veludps.h"

namespace {

// A label that acts on a click (the logo and the web address).
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  // Left empty, a click does nothing.
  std::function<void()> onClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Only the left button runs the action; other buttons are ignored.
    if (event->button() == Qt::LeftButton && onClick) onClick();
  }
};

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TMainForm::TMainForm(const StartOptions& options, QWidget* parent)
    : QMainWindow(parent), logic_(engine_, global_.mac_filter, global_.spinner) {
  setObjectName("MainForm");
  // Must run before BuildWindow, which shows global_.local values and the relay or direct mode
  // from global_.
  global_.Load(options);
  BuildWindow();
  BuildPopup();
  // This follows BuildPopup because VelLoaderSend is created there; the item is hidden unless the
  // loader is enabled.
  VelLoaderSend->setVisible(global_.loader.enabled);

  veludps_init();  // a second window in one process finds the engine running already
  global_.SetSearchMode();
  setWindowTitle(Text(velconfig::MainCaption()));

  // A single one-second delay between the first show and the first search; showEvent starts it,
  // and the search button stops it.
  InitSearchTimer.setSingleShot(true);
  InitSearchTimer.setInterval(1000);
  connect(&InitSearchTimer, &QTimer::timeout, this, &TMainForm::SearchBitBtnClick);
  SearchTimer.setInterval(100);
  connect(&SearchTimer, &QTimer::timeout, this, &TMainForm::SearchTimerTimer);
  DefaultTimer.setInterval(100);
  connect(&DefaultTimer, &QTimer::timeout, this, &TMainForm::DefaultTimerTimer);
  ShowLogicStatus();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildWindow() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // The header band: logo, version, maker, web address and description.
  auto* band = new QWidget(central);
  band->setObjectName("HeaderBand");
  band->setAutoFillBackground(true);
  QPalette band_palette = band->palette();
  band_palette.setColor(QPalette::Window, Qt::white);
  band->setPalette(band_palette);
  auto* band_layout = new QGridLayout(band);
  const int line = fontMetrics().height();
  auto* logo = new ClickLabel(band);
  logo->setObjectName("LogoImage");
  // The logo scales with the font's line height: a 16 px line gives 200×56, a 20 px line gives
  // 250×70.
  const QSize logo_size(line * 200 / 16, line * 56 / 16);
  // Rendered at the window's device pixel ratio so the logo stays sharp on high-density screens.
  logo->setPixmap(RenderSvg(":/velo_config/logo.svg", logo_size, devicePixelRatio()));
  logo->setCursor(Qt::PointingHandCursor);
  logo->onClick = [this] { OpenWebAddress(); };
  band_layout->addWidget(logo, 0, 0, 3, 1);
  auto* version_caption = new QLabel("Version:", band);
  auto* version = new QLabel(velconfig::kVersion, band);
  version->setObjectName("VersionLabel");
  band_layout->addWidget(version_caption, 0, 4, Qt::AlignRight);
  band_layout->addWidget(version, 1, 4, Qt::AlignRight);
  auto* firm = new QLabel(velconfig::kMaker, band);
  firm->setObjectName("FirmLabel");
  auto* www = new ClickLabel(velconfig::kWebAddress, band);
  www->setObjectName("WWWLabel");
  QFont bold = www->font();
  bold.setBold(true);
  www->setFont(bold);
  QPalette link_palette = www->palette();
  // The web address is drawn in the highlight colour so it reads as a link.
  link_palette.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
  www->setPalette(link_palette);
  www->setCursor(Qt::PointingHandCursor);
  www->onClick = [this] { OpenWebAddress(); };
  auto* desc = new QLabel(velconfig::kDescription, band);
  desc->setObjectName("DescLabel");
  QFont firm_font = firm->font();
  firm_font.setBold(true);
  firm_font.setPointSizeF(firm_font.pointSizeF() * 1.2);
  firm->setFont(firm_font);
  band_layout->addWidget(firm, 0, 1);
  band_layout->addWidget(www, 1, 1);
  band_layout->addWidget(desc, 2, 1);
  band_layout->setColumnStretch(2, 1);
  band_layout->setHorizontalSpacing(line * 2);
  layout->addWidget(band);

  // The PC's network and the two buttons.
  auto* row = new QHBoxLayout;
  auto* network = new QGroupBox(" Your PC network settings ", central);
  auto* network_layout = new QGridLayout(network);
  // Empty values show as "Unknown"; the labels can be selected with the mouse for copying.
  const auto value = [network](const char* name, const std::string& text) {
    auto* label = new QLabel(text.empty() ? QString("Unknown") : Text(text), network);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
  };
  network_layout->addWidget(new QLabel("IP address:", network), 0, 0);
  network_layout->addWidget(value("LIPLabel", global_.local.ip), 0, 1);
  network_layout->addWidget(new QLabel("Netmask:", network), 0, 2);
  network_layout->addWidget(value("LNetmaskLabel", global_.local.mask), 0, 3);
  network_layout->addWidget(new QLabel("Gateway:", network), 0, 4);
  network_layout->addWidget(value("LGatewayLabel", global_.local.gateway), 0, 5);
  network_layout->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance("255.255.255.255"));
  network_layout->setColumnMinimumWidth(3, fontMetrics().horizontalAdvance("255.255.255.255"));
  row->addWidget(network, 1);
  auto* buttons = new QVBoxLayout;
  auto* about = new QPushButton("&About...", central);
  about->setObjectName("AboutBitBtn");
  about->setToolTip("Show about dialog");
  connect(about, &QPushButton::clicked, this, &TMainForm::AboutBitBtnClick);
  SearchBitBtn = new QPushButton("  &Find Devices", central);
  SearchBitBtn->setObjectName("SearchBitBtn");
  SearchBitBtn->setToolTip("Search for all devices on local network");
  SearchBitBtn->setFont(bold);
  connect(SearchBitBtn, &QPushButton::clicked, this, &TMainForm::SearchBitBtnClick);
  buttons->addWidget(about);
  buttons->addWidget(SearchBitBtn);
  row->addLayout(buttons);
  layout->addLayout(row);

  // The device list.
  layout->addWidget(new QLabel("Device list:", central));
  StringGrid = new QTableView(central);
  StringGrid->setObjectName("StringGrid");
  StringGrid->setToolTip("DoubleClick = show detail settings, RightClick = show menu, open in WEB Browser");
  // The model reads logic_.devices() by reference, so it shows a list change only after refill.
  model_ = new DeviceGridModel(logic_.devices(), this);
  StringGrid->setModel(model_);
  StringGrid->setItemDelegate(new DeviceGridDelegate(StringGrid));
  StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid->setShowGrid(false);
  StringGrid->setWordWrap(false);
  StringGrid->setMouseTracking(true);
  StringGrid->verticalHeader()->hide();
  StringGrid->horizontalHeader()->setSectionsClickable(true);
  StringGrid->horizontalHeader()->setStretchLastSection(true);
  StringGrid->horizontalHeader()->setHighlightSections(false);
  // The viewport filter catches mouse moves and right clicks, and the view filter catches Enter;
  // both are handled in eventFilter.
  StringGrid->viewport()->installEventFilter(this);
  StringGrid->installEventFilter(this);
  connect(StringGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &TMainForm::StringGridHeaderClick);
  connect(StringGrid, &QTableView::clicked, this, &TMainForm::StringGridClick);
  connect(StringGrid, &QTableView::doubleClicked, this, &TMainForm::ShowDetailDialog);
  layout->addWidget(StringGrid, 1);
  setCentralWidget(central);
  // Columns are sized here so the window width computed below can sum their sections.
  FitColumns();

  // The status bar: the status text, the search mode and the type filter.
  StatusLabel = new QLabel(statusBar());
  StatusLabel->setObjectName("StatusLabel");
  statusBar()->addWidget(StatusLabel, 1);
  auto* mode = new QLabel(global_.through_relay ? "Relay" : "Direct", statusBar());
  mode->setObjectName("SearchModeLabel");
  statusBar()->addPermanentWidget(mode);
  statusBar()->addPermanentWidget(new QLabel("Filter:  ", statusBar()));
  FilterComboBox = new QComboBox(statusBar());
  FilterComboBox->setObjectName("FilterComboBox");
  FilterComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  FilterComboBox->setMinimumContentsLength(16);
  statusBar()->addPermanentWidget(FilterComboBox);
  // Filled before the signal is connected; UpdateFilterItems also blocks signals while it refills.
  UpdateFilterItems();
  connect(FilterComboBox, &QComboBox::currentIndexChanged, this, &TMainForm::FilterComboBoxChange);

  // Wide enough for the six columns.
  int width = 0;
  for (int column = 0; column < velconfig::kColumnCount; ++column)
    width += StringGrid->horizontalHeader()->sectionSize(column);
  // The window is the sum of the column widths plus six average characters wide, and 38 text lines
  // high.
  resize(width + fontMetrics().averageCharWidth() * 6, fontMetrics().height() * 38);
}

// Widths that show a MAC, an IP and the longest type name whole in the
// platform's font; rows as high as the font needs.
void TMainForm::FitColumns() {
  const QFontMetrics metrics(StringGrid->font());
  const int pad = metrics.averageCharWidth() * 3;
  int type_width = metrics.horizontalAdvance("SG-1i Industrial Serial Gateway");
  for (const velconfig::TypeItem& item : logic_.devices().type_items())
    type_width = std::max(type_width, metrics.horizontalAdvance(Text(item.text)));
  const int widths[] = {
      metrics.horizontalAdvance("00:00:00:00:00:00"), metrics.horizontalAdvance("Device name of some length"),
      metrics.horizontalAdvance("255.255.255.255"), type_width, metrics.horizontalAdvance("65535")};
  QHeaderView* header = StringGrid->horizontalHeader();
  // The first five columns get the wider of their sample text and their title, plus padding; the
  // parameters column gets a sample line of its own.
  for (int column = 0; column < 5; ++column) {
    const int title = header->fontMetrics().horizontalAdvance(Text(logic_.devices().Headers()[column]));
    header->resizeSection(column, std::max(widths[column], title) + pad);
  }
  header->resizeSection(velconfig::kParametersColumn,
                        metrics.horizontalAdvance("TCP setup=Y, TEA=Y, NVT=Y, DHCP=Y") + pad);
  // Row height is the font height plus a third plus 2: a 15 px font gives 15 + 5 + 2 = 22.
  StringGrid->verticalHeader()->setDefaultSectionSize(metrics.height() + metrics.height() / 3 + 2);
}

void TMainForm::BuildPopup() {
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu");
  // Adds a named menu action and connects its trigger to the given slot of this window.
  const auto item = [this](const char* name, const char* text, auto slot) {
    QAction* action = PopupMenu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  DetailItem = item("DetailItem", "&Show detail settings of device...", &TMainForm::ShowDetailDialog);
  PopupMenu->addSeparator();
  WebItem = item("WebItem", "Open in &WEB Browser (port 80)", &TMainForm::WebItemClick);
  TcpSetupItem = item("TcpSetupItem", "Open &TCP Setup (port 99)", &TMainForm::TcpSetupItemClick);
  PopupMenu->addSeparator();
  DownloadItem = item("DownloadItem", "&Download device configuration...", &TMainForm::DownloadClick);
  UploadItem = item("UploadItem", "&Upload device configuration...", &TMainForm::UploadClick);
  PopupMenu->addSeparator();
  DefaultsItem = item("DefaultsItem", "&Load default values", &TMainForm::DefaultsItemClick);
  PopupMenu->addSeparator();
  ExportItem = item("ExportItem", "E&xport Devices...", &TMainForm::ExportDevicesClick);
  VelLoaderSend = item("VelLoaderSend", "Send to VelLoader", &TMainForm::VelLoaderSendClick);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Only the first show starts the delayed search; later shows do nothing.
  if (shown_once_) return;
  shown_once_ = true;
  InitSearchTimer.start();
}

void TMainForm::SetStatus(const QString& text) { StatusLabel->setText(text); }
void TMainForm::ShowLogicStatus() { SetStatus(Text(logic_.status())); }

void TMainForm::SearchBitBtnClick() {
  InitSearchTimer.stop();
  const bool started = logic_.StartSearch();
  // The grid is cleared when a search started, or when none is running. If StartSearch refused
  // because a search is already running, the grid is left alone.
  if (started || !logic_.searching()) {
    SelectedDevice = nullptr;
    model_->refill();  // the grid is cleared while the engine collects
  }
  ShowLogicStatus();
  if (started) SearchTimer.start();
}

void TMainForm::SearchTimerTimer() {
  const auto tick = logic_.SearchTick();
  // The timer stops on any tick other than Running; the filter list and grid are rebuilt only on
  // Finished.
  if (tick != velconfig::MainLogic::Tick::Running) SearchTimer.stop();
  if (tick == velconfig::MainLogic::Tick::Finished) {
    UpdateFilterItems();
    FillGrid();
  }
  ShowLogicStatus();
  // Emitted after the status has been updated, so a listener sees the finished state.
  if (tick == velconfig::MainLogic::Tick::Finished) emit gridFilled();
}

void TMainForm::FillGrid() {
  model_->refill();
  FitColumns();
  // Selects the first row, which is the blank row when nothing is listed.
  StringGrid->selectRow(0);
}

void TMainForm::UpdateFilterItems() {
  // Blocking stops FilterComboBoxChange from firing during clear and add. The item whose key
  // matches the selection becomes current again.
  const QSignalBlocker blocker(FilterComboBox);
  const int selected = logic_.devices().selected_key();
  FilterComboBox->clear();
  for (const velconfig::TypeItem& item : logic_.devices().type_items()) {
    FilterComboBox->addItem(Text(item.text), item.key);
    if (item.key == selected) FilterComboBox->setCurrentIndex(FilterComboBox->count() - 1);
  }
}

void TMainForm::FilterComboBoxChange(int item) {
  // The item data holds the type key that was stored by UpdateFilterItems.
  logic_.SelectType(FilterComboBox->itemData(item).toInt());
  FillGrid();
  ShowLogicStatus();
}

void TMainForm::StringGridHeaderClick(int column) {
  // When SortBy refuses the column, the grid is not rebuilt.
  if (!logic_.SortBy(column)) return;
  FillGrid();
}

veludps_module* TMainForm::DeviceOfSelectedRow() {
  const QModelIndex current = StringGrid->currentIndex();
  // Gives nullptr when there is no current index or the current row is the blank row.
  return current.isValid() ? model_->deviceAt(current.row()) : nullptr;
}

void TMainForm::StringGridClick(const QModelIndex& index) {
  veludps_module* device = model_->deviceAt(index.row());
  // Only link cells act: column 0 opens the details, and column 2 opens the browser once the
  // reachability check returns 0.
  if (!device || !index.data(DeviceGridModel::LinkRole).toBool()) return;
  SelectedDevice = device;
  if (index.column() == 0) {
    ShowDetailDialog();
  } else if (index.column() == 2 &&
             velconfig::CheckDeviceReachable(device->ip, global_.local, user_, desktop_) == 0) {
    OpenBrowserFor(*device);
  }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StringGrid->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      const QModelIndex index = StringGrid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      const bool link = index.isValid() && index.data(DeviceGridModel::LinkRole).toBool();
      StringGrid->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::RightButton) {
        const QModelIndex index = StringGrid->indexAt(mouse->position().toPoint());
        if (index.isValid()) StringGrid->selectRow(index.row());
        PopupMenuPopup(mouse->globalPosition().toPoint());
        // The right press is consumed so the view does not handle it. The menu opens even over
        // empty space, and PopupFor decides which items are enabled.
        return true;
      }
    }
  } else if (watched == StringGrid && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ShowDetailDialog();
      // Enter is consumed so the view does not act on it as well.
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::PopupMenuPopup(const QPoint& global_position) {
  // The device is taken again from the current row each time the menu opens, so the menu actions
  // use this value.
  SelectedDevice = DeviceOfSelectedRow();
  const velconfig::PopupEnabling enabling =
      velconfig::PopupFor(SelectedDevice, logic_.devices().shown_count());
  DetailItem->setEnabled(enabling.detail);
  WebItem->setEnabled(enabling.web);
  TcpSetupItem->setEnabled(enabling.tcp_setup);
  DownloadItem->setEnabled(enabling.download);
  UploadItem->setEnabled(enabling.upload);
  DefaultsItem->setEnabled(enabling.defaults);
  ExportItem->setEnabled(enabling.export_devices);
  PopupMenu->popup(global_position);
}

void TMainForm::ShowDetailDialog() {
  // From the menu item, the device chosen when the menu opened is kept; from elsewhere, the
  // current row decides.
  if (sender() != DetailItem) SelectedDevice = DeviceOfSelectedRow();
  // Only one detail dialog at a time; detail_ stays set while that dialog exists.
  if (!SelectedDevice || detail_) return;
  detail_ = new TDetailForm(*SelectedDevice, global_, engine_, desktop_, this);
  connect(detail_, &TDetailForm::velLoaderSendRequested, this, &TMainForm::VelLoaderSendClick);
  // A new search runs only when the dialog reports that a setup finished.
  connect(detail_, &QDialog::finished, this, [this] {
    const bool written = detail_ && detail_->settingsWritten();
    if (written) SearchBitBtnClick();
  });
  // open shows the dialog window-modal and returns at once, so the result arrives through
  // finished.
  detail_->open();
}

void TMainForm::AboutBitBtnClick() {
  auto* about = new TAboutForm(global_.SearchModeText(), global_.side_files_read, this);
  about->open();
}

void TMainForm::OpenBrowserFor(const veludps_module& device) {
  SetStatus("Openning in WEB Browser...");
  desktop_.OpenUrl(velconfig::BrowserUrl(device.ip, velconfig::WebPort(device)));
  SetStatus("Ready");
}

// Opens the maker's web address at port 80.
void TMainForm::OpenWebAddress() { desktop_.OpenUrl(velconfig::BrowserUrl(velconfig::kWebAddress, 80)); }

void TMainForm::WebItemClick() {
  if (!SelectedDevice) return;
  // Any nonzero result from the reachability check stops here without opening the browser.
  if (velconfig::CheckDeviceReachable(SelectedDevice->ip, global_.local, user_, desktop_) != 0) return;
  OpenBrowserFor(*SelectedDevice);
}

void TMainForm::TcpSetupItemClick() {
  if (!SelectedDevice) return;
  SetStatus("Openning TCP Setup...");
  if (velconfig::CheckDeviceReachable(SelectedDevice->ip, global_.local, user_, desktop_) == 0)
    desktop_.OpenTerminal(SelectedDevice->ip, velconfig::TcpSetupPort(*SelectedDevice));
  SetStatus("Ready");
}

void TMainForm::DefaultsItemClick() {
  // When RestoreDefaults returns false, no polling starts.
  if (!SelectedDevice || !logic_.RestoreDefaults(*SelectedDevice, user_)) return;
  DefaultTimer.start();
}

void TMainForm::DefaultTimerTimer() {
  const auto tick = logic_.DefaultsTick();
  if (tick != velconfig::MainLogic::Tick::Running) DefaultTimer.stop();
  // On Finished, a new search refreshes the list and shows its own status; otherwise the logic's
  // status is shown.
  if (tick == velconfig::MainLogic::Tick::Finished)
    SearchBitBtnClick();
  else
    ShowLogicStatus();
}

void TMainForm::DownloadClick() {
  // When actions_ is null, the menu item does nothing.
  if (actions_ && SelectedDevice) actions_->downloadConfig(this, *SelectedDevice);
}

void TMainForm::UploadClick() {
  if (actions_ && SelectedDevice) actions_->uploadConfig(this, *SelectedDevice);
}

void TMainForm::ExportDevicesClick() {
  if (actions_) actions_->exportDevices(this, logic_.devices());
}

void TMainForm::VelLoaderSendClick() {
  // SelectedDevice may be null here and is passed on as it is.
  if (actions_) actions_->velLoaderSend(this, SelectedDevice, global_.loader.port);
}
