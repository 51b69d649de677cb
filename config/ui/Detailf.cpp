/*
 * Shows one device's network settings in a dialog, lets the user edit them and writes them back
 * through logic_. The constructor lays out the widgets with Build, and Show then fills them from
 * DetailValuesOf(device_), enabling only what the device reports as supported. Apply and Load
 * defaults hand the values to logic_. When that starts a setup, SetupTimer polls logic_.SetupTick
 * every 100 ms until it stops, and on Finished the dialog sets SettingsWritten and accepts. While
 * SetupTimer is active, a second Apply or defaults request is ignored.
 */
#include "Detailf.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "main_logic.h"

namespace {

// Converts the logic layer's std::string to QString, reading it as UTF-8 the way
// QString::fromStdString does.
QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// logic_ reports progress through the lambda, which puts the text on this dialog's status bar.
// user_ is declared before logic_ in the class, so it is already built when logic_ receives a
// reference to it.
TDetailForm::TDetailForm(veludps_module& device, Udpsglobal& global, velconfig::UdpEngine& engine,
                         velconfig::PlatformPort& platform, QWidget* parent)
    : QDialog(parent),
      device_(device),
      global_(global),
      platform_(platform),
      logic_(engine, user_, platform, global.local, global.spinner,
             [this](const std::string& text) { SetStatus(Text(text)); }) {
  setObjectName("DetailForm");
  setWindowTitle("Details");
  // Qt deletes the dialog once it is closed, so an opener may only hold it through a pointer that
  // notices deletion.
  setAttribute(Qt::WA_DeleteOnClose);
  // Polling period of a running setup; the timer is started only by a successful Apply or Load
  // defaults.
  SetupTimer.setInterval(100);
  connect(&SetupTimer, &QTimer::timeout, this, &TDetailForm::SetupTimerTimer);
  // Build must run before Show, because Show writes into the widgets that Build creates.
  Build();
  Show();
}

void TDetailForm::Build() {
  // Read-only fields start as "Unknown" and keep that text only if Show does not overwrite them.
  const auto edit = [this](const char* name, bool read_only = false) {
    auto* field = new QLineEdit(this);
    field->setObjectName(name);
    field->setReadOnly(read_only);
    if (read_only) field->setText("Unknown");
    return field;
  };
  const auto check = [this](const char* name, const char* text) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(name);
    return box;
  };
  // Auto-default is turned off so that pressing Enter in a line edit does not trigger one of the
  // buttons.
  const auto button = [this](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    if (hint) b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
  };
  // The "(DHCP)" markers start hidden; DHCPCheckBoxClick shows them only while DHCP is checked.
  const auto dhcp_marker = [this](const char* name) {
    auto* label = new QLabel("(DHCP)", this);
    label->setObjectName(name);
    label->setVisible(false);
    return label;
  };
  // Width of the widest dotted address plus four average characters of room, applied below to the
  // five address fields.
  const int address_width =
      fontMetrics().horizontalAdvance("255.255.255.255") + fontMetrics().averageCharWidth() * 4;

  NameEdit = edit("NameEdit");
  IPEdit = edit("IPEdit");
  PortEdit = edit("PortEdit");
  MaskEdit = edit("MaskEdit");
  GatewayEdit = edit("GatewayEdit");
  IPFilterEdit = edit("IPFilterEdit");
  IPMaskFilterEdit = edit("IPMaskFilterEdit");
  for (QLineEdit* field : {IPEdit, MaskEdit, GatewayEdit, IPFilterEdit, IPMaskFilterEdit})
    field->setMinimumWidth(address_width);
  // Caps the port field at about seven digits plus three characters, since it only ever holds a
  // port number.
  PortEdit->setMaximumWidth(fontMetrics().horizontalAdvance("0000000") +
                            fontMetrics().averageCharWidth() * 3);
  MACEdit = edit("MACEdit", true);
  FWEdit = edit("FWEdit", true);
  DeviceEdit = edit("DeviceEdit", true);
  DHCPEdit = edit("DHCPEdit", true);
  DeviceEdit->setMinimumWidth(fontMetrics().horizontalAdvance("SG-1i Industrial Serial Gateway (31)") +
                              fontMetrics().averageCharWidth() * 2);

  // Top panel: name, address and port.
  QFont bold = font();
  bold.setBold(true);
  auto* top = new QGridLayout;
  NameLabel = new QLabel("Name:", this);
  NameLabel->setObjectName("NameLabel");
  NameLabel->setFont(bold);
  auto* ip_label = new QLabel("IP address:", this);
  ip_label->setFont(bold);
  auto* port_label = new QLabel("Port:", this);
  port_label->setFont(bold);
  IPDhcpLabel = dhcp_marker("IPDhcpLabel");
  top->addWidget(NameLabel, 0, 0);
  // The name spans columns 1 to 5, so it lines up with the IP field, DHCP marker, colon, Port
  // label and port field of the row below.
  top->addWidget(NameEdit, 0, 1, 1, 5);
  top->addWidget(ip_label, 1, 0);
  top->addWidget(IPEdit, 1, 1);
  top->addWidget(IPDhcpLabel, 1, 2);
  top->addWidget(new QLabel(":", this), 1, 3);
  top->addWidget(port_label, 1, 4);
  top->addWidget(PortEdit, 1, 5);

  // Left column.
  WEBBitBtn = button("WEBBitBtn", "Open in WEB Browser", "Open WEB of device in you default WEB browser");
  MaskDhcpLabel = dhcp_marker("MaskDhcpLabel");
  GatewayDhcpLabel = dhcp_marker("GatewayDhcpLabel");
  auto* addresses = new QGridLayout;
  addresses->addWidget(new QLabel("Mask:", this), 0, 0);
  addresses->addWidget(MaskEdit, 0, 1);
  addresses->addWidget(MaskDhcpLabel, 0, 2);
  addresses->addWidget(new QLabel("Gateway:", this), 1, 0);
  addresses->addWidget(GatewayEdit, 1, 1);
  addresses->addWidget(GatewayDhcpLabel, 1, 2);
  // The group's own title check box turns the filter on and off; its toggled signal goes to
  // EnableFilterCheckBoxClick.
  FilterGroup = new QGroupBox("Enable IP access filter", this);
  FilterGroup->setObjectName("EnableFilterCheckBox");
  FilterGroup->setCheckable(true);
  auto* filter_layout = new QFormLayout(FilterGroup);
  // These labels belong to the group, so disabling the group also disables them.
  IPFilterLabel = new QLabel("IP filter value:", FilterGroup);
  IPMaskFilterLabel = new QLabel("IP filter mask:", FilterGroup);
  filter_layout->addRow(IPFilterLabel, IPFilterEdit);
  filter_layout->addRow(IPMaskFilterLabel, IPMaskFilterEdit);
  auto* defaults_group = new QGroupBox(" Default values ", this);
  DefaultsBitBtn =
      button("DefaultsBitBtn", "Load &defaults", "Configuration of device restore to default values");
  auto* defaults_layout = new QVBoxLayout(defaults_group);
  defaults_layout->addWidget(DefaultsBitBtn);
  auto* left = new QVBoxLayout;
  left->addWidget(WEBBitBtn);
  left->addLayout(addresses);
  left->addWidget(FilterGroup);
  left->addWidget(defaults_group);
  left->addStretch();

  // Right column.
  DHCPCheckBox = check("DHCPCheckBox", "Enable DHCP");
  DHCPCheckBox->setFont(bold);
  NVTCheckBox = check("NVTCheckBox", "Enable NVT");
  TCPCheckBox = check("TCPCheckBox", "Enable TCP setup");
  TEACheckBox = check("TEACheckBox", "Enable TEA authorisation");
  // Its state becomes values.check_address, which Values hands to logic_.Apply.
  ValidCheckBox = check("ValidCheckBox", "Check if new IP address is empty");
  ValidCheckBox->setToolTip("Check if the new IP address is available before write it to the device");
  TCPSetupButton = button("TCPSetupButton", "&Open", "Open TCP Setup - TCP/IP connection to the port 99");
  auto* facts = new QFormLayout;
  facts->addRow("MAC:", MACEdit);
  facts->addRow("FW version:", FWEdit);
  facts->addRow("Device type:", DeviceEdit);
  facts->addRow("DHCP:", DHCPEdit);
  auto* tcp_row = new QHBoxLayout;
  tcp_row->addWidget(TCPCheckBox);
  tcp_row->addStretch();
  tcp_row->addWidget(TCPSetupButton);
  auto* right = new QVBoxLayout;
  right->addWidget(DHCPCheckBox);
  right->addLayout(facts);
  right->addWidget(NVTCheckBox);
  right->addLayout(tcp_row);
  right->addWidget(TEACheckBox);
  right->addWidget(ValidCheckBox);
  right->addStretch();

  // Bottom row and status bar.
  CancelBitBtn = button("CancelBitBtn", "&Cancel", nullptr);
  VelLoaderButton = button("VelLoaderButton", "Send to VelLoader", nullptr);
  ApplyBitBtn = button("ApplyBitBtn", "&Apply changes", "Write new configuration to the device");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(CancelBitBtn);
  bottom->addStretch();
  bottom->addWidget(VelLoaderButton);
  bottom->addWidget(ApplyBitBtn);
  // The status bar is an ordinary child in the vertical layout rather than a main-window bar, so
  // its size grip is switched off.
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);

  auto* columns = new QHBoxLayout;
  // Both columns stretch by 1, so they share the spare width equally, with two average characters
  // between them.
  columns->addLayout(left, 1);
  columns->addSpacing(fontMetrics().averageCharWidth() * 2);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(columns);
  layout->addLayout(bottom);
  layout->addWidget(StatusBar);

  connect(CancelBitBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ApplyBitBtn, &QPushButton::clicked, this, &TDetailForm::ApplyBitBtnClick);
  connect(DefaultsBitBtn, &QPushButton::clicked, this, &TDetailForm::DefaultsBitBtnClick);
  connect(WEBBitBtn, &QPushButton::clicked, this, &TDetailForm::WEBBitBtnClick);
  connect(TCPSetupButton, &QPushButton::clicked, this, &TDetailForm::TCPSetupButtonClick);
  // The loader button only re-emits as the form's own signal; the opener decides what to send.
  connect(VelLoaderButton, &QPushButton::clicked, this, &TDetailForm::velLoaderSendRequested);
  connect(DHCPCheckBox, &QCheckBox::toggled, this, &TDetailForm::DHCPCheckBoxClick);
  // toggled fires on setChecked as well as on clicks, which is why Show blocks it when it loads
  // the stored filter state.
  connect(FilterGroup, &QGroupBox::toggled, this, &TDetailForm::EnableFilterCheckBoxClick);
  connect(TCPCheckBox, &QCheckBox::toggled, this, &TDetailForm::TCPCheckBoxClick);
}

void TDetailForm::Show() {
  // A snapshot of the stored values; the fields are edited from here on, and device_ is changed
  // only through logic_.
  const velconfig::DetailValues values = velconfig::DetailValuesOf(device_);
  NameEdit->setText(Text(values.name));
  IPEdit->setText(Text(values.ip));
  PortEdit->setText(Text(values.port));
  MaskEdit->setText(Text(values.mask));
  GatewayEdit->setText(Text(values.gateway));
  IPFilterEdit->setText(Text(values.filter_ip));
  IPMaskFilterEdit->setText(Text(values.filter_mask));
  MACEdit->setText(device_.mac);
  FWEdit->setText(device_.firmware);
  DeviceEdit->setText(Text(velconfig::DeviceTypeText(device_)));
  DHCPEdit->setText(device_.dhcp_supported ? "Supported" : "Not supported");

  // Each option shows its stored value but is editable only if the device supports it; a disabled
  // box still counts in Values.
  DHCPCheckBox->setChecked(values.dhcp);
  DHCPCheckBox->setEnabled(device_.dhcp_supported);
  NVTCheckBox->setChecked(values.nvt);
  NVTCheckBox->setEnabled(device_.nvt_supported);
  TCPCheckBox->setChecked(values.tcp_setup);
  TCPCheckBox->setEnabled(device_.tcp_setup_supported);
  TEACheckBox->setChecked(values.tea);
  TEACheckBox->setEnabled(device_.tea_supported);
  // The address check is switched on every time the dialog is filled.
  ValidCheckBox->setChecked(true);
  {
    // Showing the stored filter must not reset it to 0.0.0.0.
    const QSignalBlocker blocker(FilterGroup);
    FilterGroup->setChecked(values.filter_enabled);
  }
  FilterGroup->setEnabled(device_.ip_filter_supported);
  // The labels follow filter_enabled directly, because the blocked toggled signal did not run
  // EnableFilterCheckBoxClick.
  IPFilterLabel->setEnabled(values.filter_enabled);
  IPMaskFilterLabel->setEnabled(values.filter_enabled);
  // setChecked above fires toggled only on a change, so this direct call also syncs the address
  // fields when DHCP stays unchecked.
  DHCPCheckBoxClick();

  NameEdit->setEnabled(device_.name_supported);
  NameLabel->setEnabled(device_.name_supported);
  DefaultsBitBtn->setEnabled(device_.defaults_supported);
  WEBBitBtn->setEnabled(device_.web_supported);
  TCPSetupButton->setEnabled(device_.tcp_setup_supported);
  // The loader button is shown only when the loader is enabled in the global settings.
  VelLoaderButton->setVisible(global_.loader.enabled);
  SetStatus("Ready");
}

void TDetailForm::SetStatus(const QString& text) { StatusBar->showMessage(text); }

// With DHCP on, the address fields are disabled and the markers shown; the fields keep their text,
// and Values still reads it.
void TDetailForm::DHCPCheckBoxClick() {
  const bool dhcp = DHCPCheckBox->isChecked();
  for (QLineEdit* field : {IPEdit, MaskEdit, GatewayEdit}) field->setEnabled(!dhcp);
  for (QLabel* marker : {IPDhcpLabel, MaskDhcpLabel, GatewayDhcpLabel}) marker->setVisible(dhcp);
}

void TDetailForm::EnableFilterCheckBoxClick() {
  const bool enabled = FilterGroup->isChecked();
  if (!enabled) {
    IPFilterEdit->setText("0.0.0.0");
    IPMaskFilterEdit->setText("0.0.0.0");
  }
  IPFilterLabel->setEnabled(enabled);
  IPMaskFilterLabel->setEnabled(enabled);
}

// On a toggle, the Open button follows the box. Show instead enables it by device support, so it
// can start enabled with the box unchecked.
void TDetailForm::TCPCheckBoxClick() { TCPSetupButton->setEnabled(TCPCheckBox->isChecked()); }

velconfig::DetailValues TDetailForm::Values() const {
  velconfig::DetailValues values;
  values.name = NameEdit->text().toStdString();
  values.ip = IPEdit->text().toStdString();
  values.port = PortEdit->text().toStdString();
  values.mask = MaskEdit->text().toStdString();
  values.gateway = GatewayEdit->text().toStdString();
  values.filter_ip = IPFilterEdit->text().toStdString();
  values.filter_mask = IPMaskFilterEdit->text().toStdString();
  values.dhcp = DHCPCheckBox->isChecked();
  values.nvt = NVTCheckBox->isChecked();
  values.tcp_setup = TCPCheckBox->isChecked();
  values.tea = TEACheckBox->isChecked();
  values.filter_enabled = FilterGroup->isChecked();
  values.check_address = ValidCheckBox->isChecked();
  return values;
}

void TDetailForm::ApplyBitBtnClick() {
  // Ignores the click while a setup is being polled, so two setups never overlap.
  if (SetupTimer.isActive()) return;
  // The timer starts only when Apply reports that a setup began; when it does not, the dialog
  // stays as it is.
  if (logic_.Apply(Values(), device_)) SetupTimer.start();
}

void TDetailForm::DefaultsBitBtnClick() {
  // The question is asked only when no setup is running; answering No leaves everything unchanged.
  if (SetupTimer.isActive() || !user_.Ask("Are you sure to set default values?")) return;
  if (logic_.LoadDefaults(device_)) SetupTimer.start();
}

void TDetailForm::WEBBitBtnClick() {
  SetStatus("Openning in WEB Browser...");
  // The URL uses the IP field's current text, so an edited but unapplied address is opened, with
  // the port from WebPort(device_).
  platform_.OpenUrl(velconfig::BrowserUrl(IPEdit->text().toStdString(), velconfig::WebPort(device_)));
  SetStatus("Ready");
}

void TDetailForm::TCPSetupButtonClick() {
  SetStatus("Openning TCP Setup...");
  const std::string ip = IPEdit->text().toStdString();
  // The terminal opens only when the reachability check returns 0; the status goes back to Ready
  // in either case.
  if (velconfig::CheckDeviceReachable(ip, global_.local, user_, platform_) == 0)
    platform_.OpenTerminal(ip, velconfig::TcpSetupPort(device_));
  SetStatus("Ready");
}

// Running keeps polling; any other tick stops the timer, and only Finished marks the settings as
// written and closes with accept.
void TDetailForm::SetupTimerTimer() {
  const auto tick = logic_.SetupTick();
  if (tick == velconfig::DetailLogic::Tick::Running) return;
  SetupTimer.stop();
  if (tick == velconfig::DetailLogic::Tick::Finished) {
    SettingsWritten = true;
    accept();
  }
}
