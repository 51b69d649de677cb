/*
 * Connects the velconfig ports to Qt. SdkEngine passes each call on to the veludps C function of
 * the same role, DialogUser sends questions and errors to Dialogs, and Desktop handles pings,
 * links, terminals and pauses. Udpsglobal reads the start state once, and SetSearchMode then
 * chooses the proxy from it, so Load must run first.
 */
#include "Udpsglobal.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "Dialogs.h"
#include "TransferActions.h"
#include "local_adapter.h"
#include "local_relay.h"
#include "ping.h"
#include "veludps.h"

int SdkEngine::Search() { return veludps_search(1, this); }
int SdkEngine::SearchFinish() { return veludps_search_finish(); }
int SdkEngine::Count() { return veludps_count(); }
int SdkEngine::Record(veludps_module** record) { return veludps_record(record); }
// The bool becomes the SDK's 0/1 flag; the third argument is always null.
int SdkEngine::Setup(const veludps_module& record, bool name_over_http) {
  return veludps_setup(&record, name_over_http ? 1 : 0, nullptr);
}
int SdkEngine::SetupFinish() { return veludps_setup_finish(); }
int SdkEngine::SetSetupKeysFromLogin(const std::string& user, const std::string& password) {
  return veludps_setup_keys_from_login(user.c_str(), password.c_str());
}

bool DialogUser::Ask(const std::string& text) { return Dialogs::ask(owner_, QString::fromStdString(text)); }
void DialogUser::ShowError(const std::string& text) { Dialogs::error(owner_, QString::fromStdString(text)); }
bool DialogUser::ConfirmOutOfNetwork(const std::string& device_ip, const std::string& network_text) {
  return Dialogs::confirmOutOfNetwork(owner_, QString::fromStdString(device_ip),
                                      QString::fromStdString(network_text));
}
std::optional<velconfig::Login> DialogUser::AskLogin() { return Dialogs::askLogin(owner_); }

int Desktop::Ping(const std::string& address) { return velconfig::PingAddress(address); }
void Desktop::OpenUrl(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}
void Desktop::OpenTerminal(const std::string& ip, uint16_t port) {
  // actions_ refers to a pointer held elsewhere, so actions set after this Desktop was built are
  // still seen; while it is null the request is dropped.
  if (actions_) actions_->openTcpSetup(owner_, QString::fromStdString(ip), port);
}
// The nested loop keeps timers and other events running during the wait, but holds back user input
// until it quits.
void Desktop::Pause(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Each side file is optional: without a .filter the MAC filter is left as it was, and without an
// .ini the loader settings stay as they were. Only files that were found are listed.
void Udpsglobal::Load(const StartOptions& options) {
  if (const auto filter = velconfig::FindSideFile(options.program, ".filter", options.config_home)) {
    mac_filter.Load(velconfig::ReadLines(*filter));
    side_files_read << QString::fromStdString(filter->string());
  }
  if (const auto ini = velconfig::FindSideFile(options.program, ".ini", options.config_home)) {
    loader = velconfig::ReadLoaderSettings(velconfig::ReadLines(*ini));
    side_files_read << QString::fromStdString(ini->string());
  }
  velconfig::LoadLocalAdapter(local);
  through_relay = velo::local_relay_running();
}

// A null host and zero port clear the proxy, so the search goes out directly.
void Udpsglobal::SetSearchMode() const {
  if (through_relay)
    veludps_set_proxy("127.0.0.1", 9999, "Velo-Config");
  else
    veludps_set_proxy(nullptr, 0, nullptr);
}

QString Udpsglobal::SearchModeText() const {
  return through_relay ? "Search: through the setup relay on 127.0.0.1:9999"
                       : "Search: direct broadcast (no setup relay runs on this PC)";
}
