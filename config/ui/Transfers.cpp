/*
 * Implements the main window's transfer actions. A configuration transfer runs as a chain of ZuDuv
 * events: StartTransfer asks for an XML file and opens the connection; ZuDuvOpened requests the
 * device's setup; ZuDuvSetupReceived either saves it (download) or sends the chosen file (upload),
 * which ends in ZuDuvSetupSent. XmlTimer shows a spinner every 100 ms until a handler stops it,
 * and each end or error closes the connection. Status texts and popup items are reached on the
 * window by their object names, StatusLabel, DownloadItem and UploadItem. The CSV export, the
 * loader datagram and the TCP setup terminal are single calls.
 */
#include "Transfers.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>

#include "Dialogs.h"
#include "FileDialogs.h"
#include "Mainf.h"
#include "Telnetf.h"
#include "csv_export.h"
#include "device_list.h"
#include "loader_line.h"
#include "transfer_texts.h"

namespace {

const char* const kXmlFilters = "XML Files (*.xml);;All Files (*)";

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Parented to the window, so it is deleted with it.
TTransfers::TTransfers(TMainForm* window) : QObject(window), window_(window) {
  ZuDuv.Opened = veloapi::MakeHandler(this, &TTransfers::ZuDuvOpened);
  ZuDuv.SetupReceived = veloapi::MakeHandler(this, &TTransfers::ZuDuvSetupReceived);
  ZuDuv.SetupSent = veloapi::MakeHandler(this, &TTransfers::ZuDuvSetupSent);
  ZuDuv.Error = veloapi::MakeHandler(this, &TTransfers::ZuDuvError);
  XmlTimer.setInterval(100);
  connect(&XmlTimer, &QTimer::timeout, this, &TTransfers::XmlTimerTimer);
  window->setTransferActions(this);
  // The popup enables its items when it opens; while a transfer runs, its two stay off.
  for (QMenu* menu : window->findChildren<QMenu*>())
    connect(menu, &QMenu::aboutToShow, this, &TTransfers::DisableTransferItems);
}

void TTransfers::DisableTransferItems() {
  if (!Busy()) return;
  for (const char* name : {"DownloadItem", "UploadItem"})
    if (auto* item = window_->findChild<QAction*>(name)) item->setEnabled(false);
}

void TTransfers::SetStatus(const QString& text) {
  if (auto* label = window_->findChild<QLabel*>("StatusLabel")) label->setText(text);
}

void TTransfers::downloadConfig(QWidget*, veludps_module& device) { StartTransfer(device, kDownload); }

void TTransfers::uploadConfig(QWidget*, veludps_module& device) { StartTransfer(device, kUpload); }

void TTransfers::StartTransfer(veludps_module& device, Direction direction) {
  if (Busy()) return;  // one transfer at a time; the running one keeps its direction and device
  TransferDirection = direction;
  ZuDuv.Host = device.ip;
  ZuDuv.Port = device.port;
  // The proposed name is built from the device's name, IP and port, and the same dialog filters
  // serve both directions.
  const QString proposed = Text(velconfig::ProposedFileName(device.name, device.ip, device.port));
  std::optional<ChosenFile> chosen = direction == kDownload
                                         ? FileDialogs::save(window_, proposed, kXmlFilters, "xml")
                                         : FileDialogs::open(window_, proposed, kXmlFilters, "xml");
  if (!chosen) return;
  file_ = chosen->path;
  ZuDuv.Open();
}

void TTransfers::ZuDuvOpened(veloapi::TSdkSimpleEventArgs&) {
  // A non-zero result from GetSetup ends the transfer here by closing; zero means the setup
  // request is under way and the spinner starts.
  if (ZuDuv.GetSetup() != 0)
    ZuDuv.Close();
  else
    XmlTimer.start();
}

void TTransfers::XmlTimerTimer() {
  // The spinner advances on every tick; when no progress text comes back for the current state,
  // the status line keeps its last text.
  const char spinner = spinner_.Step();
  if (auto text = velconfig::TransferProgressText(ZuDuv.State(), spinner)) SetStatus(Text(*text));
}

void TTransfers::ZuDuvSetupReceived(veloapi::TZuDuvSetupEventArgs&) {
  // The timer stops first so a later tick cannot overwrite the result text.
  XmlTimer.stop();
  if (TransferDirection == kDownload) {
    SetStatus(velconfig::kDownloadDone);
    ZuDuv.SaveSetupToFile(file_.toStdString());
    ZuDuv.Close();
    return;
  }
  // An upload first reads the device's setup as well; only after that arrives is the chosen file
  // sent.
  const int32_t result = ZuDuv.SendSetupFile(file_.toStdString(), true);
  veloapi::TSdkError error;
  // The last error is read right after the send, so the start text can carry its message when the
  // send fails.
  ZuDuv.LastError(error, false);
  if (auto text = velconfig::UploadStartText(result, error.Message)) SetStatus(Text(*text));
  if (result != 0)
    ZuDuv.Close();
  else
    XmlTimer.start();  // the upload's own progress text while the device takes the document
}

void TTransfers::ZuDuvSetupSent(veloapi::TZuDuvSetupEventArgs&) {
  XmlTimer.stop();
  SetStatus(velconfig::kUploadDone);
  ZuDuv.Close();
}

void TTransfers::ZuDuvError(veloapi::TSdkErrorEventArgs& args) {
  XmlTimer.stop();
  SetStatus(Text(velconfig::TransferErrorText(args.Kind, args.Message)));
  ZuDuv.Close();
  // Only error codes that call for a login lead to the login dialog; any other error, or a
  // cancelled dialog, leaves the transfer closed.
  if (!velconfig::TransferNeedsLogin(args.Code)) return;
  std::optional<velconfig::Login> login = Dialogs::askLogin(window_);
  if (!login) return;
  ZuDuv.User = login->user;
  ZuDuv.Password = login->password;
  // TransferDirection and file_ are still those of the failed attempt, so reopening repeats it
  // with the new credentials.
  ZuDuv.Open();  // the same direction and file, from the connection on
}

void TTransfers::exportDevices(QWidget*, const velconfig::DeviceList& devices) {
  std::optional<ChosenFile> chosen =
      FileDialogs::save(window_, QString(), velconfig::kExportFilters, QString());
  if (!chosen) return;
  std::vector<velconfig::ExportRow> rows;
  // Rows without an entry or a record are skipped, so the file can have fewer lines than the grid.
  for (int row = 0; row < devices.shown_count(); ++row) {
    const velconfig::DeviceEntry* entry = devices.Row(row);
    if (!entry || !entry->record) continue;
    const veludps_module& device = *entry->record;
    // Grid columns 4 and 3 go in that order, so the fourth and fifth export fields are swapped
    // against the grid.
    rows.push_back({velconfig::CellText(device, 0), velconfig::CellText(device, 1),
                    velconfig::CellText(device, 2), velconfig::CellText(device, 4),
                    velconfig::CellText(device, 3)});
  }
  // The path written comes from ExportFileName with the chosen filter, and the error text names
  // this path.
  const QString path = Text(velconfig::ExportFileName(chosen->path.toStdString(), chosen->filter));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    Dialogs::error(window_, "Cannot create file \"" + path + "\". " + file.errorString());
    return;
  }
  const std::string text = velconfig::ExportText(rows, chosen->filter);
  file.write(text.data(), static_cast<qint64>(text.size()));
}

void TTransfers::velLoaderSend(QWidget*, const veludps_module* device, int port) {
  // With no selected row nothing is sent.
  if (!device) return;
  const std::string line = velconfig::LoaderLine(device->mac, device->name, device->type_code, device->ip);
  // One UDP datagram goes to the local host, on the port the caller passes.
  VelLoaderUDPClient.writeDatagram(line.data(), static_cast<qint64>(line.size()), QHostAddress::LocalHost,
                                   static_cast<quint16>(port));
}

void TTransfers::openTcpSetup(QWidget* owner, const QString& ip, quint16 port) {
  auto* form = new TTelnetForm(owner, port);
  // ConnectTo blocks until the window closes; WA_DeleteOnClose then frees the form, so form is not
  // used after that call.
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->ConnectTo(ip);
}
