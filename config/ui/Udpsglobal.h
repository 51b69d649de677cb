#pragma once
// What the windows share, on the Qt side: the engine over the SDK's C
// functions, the user through Dialogs, the desktop, and the program's state
// read at start (PC network, MAC filter, loader settings, search mode).

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <filesystem>

#include "mac_filter.h"
#include "network_checks.h"
#include "ports.h"
#include "side_files.h"
#include "spinner.h"

class TransferActions;

class SdkEngine : public velconfig::UdpEngine {
 public:
  int Search() override;
  int SearchFinish() override;
  int Count() override;
  int Record(veludps_module** record) override;
  int Setup(const veludps_module& record, bool name_over_http) override;
  int SetupFinish() override;
  int SetSetupKeysFromLogin(const std::string& user, const std::string& password) override;
};

class DialogUser : public velconfig::UserPort {
 public:
  explicit DialogUser(QWidget* owner) : owner_(owner) {}
  bool Ask(const std::string& text) override;
  void ShowError(const std::string& text) override;
  bool ConfirmOutOfNetwork(const std::string& device_ip, const std::string& network_text) override;
  std::optional<velconfig::Login> AskLogin() override;

 private:
  QPointer<QWidget> owner_;
};

class Desktop : public velconfig::PlatformPort {
 public:
  Desktop(QWidget* owner, TransferActions*& actions) : owner_(owner), actions_(actions) {}
  int Ping(const std::string& address) override;
  void OpenUrl(const std::string& url) override;
  void OpenTerminal(const std::string& ip, uint16_t port) override;
  void Pause(int milliseconds) override;

 private:
  QPointer<QWidget> owner_;
  TransferActions*& actions_;
};

// Where the program looks for its side files; the tests point it at a folder of their own.
struct StartOptions {
  std::filesystem::path program;      // the program's own path
  std::filesystem::path config_home;  // the user's configuration folder
};

// The program's state, read once at start.
struct Udpsglobal {
  velconfig::LocalNetwork local;
  velconfig::MacFilter mac_filter;
  velconfig::LoaderSettings loader;
  velconfig::Spinner spinner;
  QStringList side_files_read;
  bool through_relay = false;

  // Reads the side files and the PC's network, and sees whether a relay runs here.
  void Load(const StartOptions& options);
  // Tells the engine to search through the relay on this machine when one runs, else directly.
  void SetSearchMode() const;
  QString SearchModeText() const;
};
