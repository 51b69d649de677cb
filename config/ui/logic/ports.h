#pragma once
// What the window logic needs from the world around it. The Qt forms
// implement these interfaces over the SDK and the desktop; the tests
// implement them with fakes.

#include <cstdint>
#include <optional>
#include <string>

#include "veludps.h"

namespace velconfig {

// The UDP setup engine, as the windows use it.
class UdpEngine {
 public:
  virtual ~UdpEngine() = default;
  virtual int Search() = 0;  // starts a search that also reads names over HTTP
  virtual int SearchFinish() = 0;
  virtual int Count() = 0;
  virtual int Record(veludps_module** record) = 0;
  virtual int Setup(const veludps_module& record, bool name_over_http) = 0;
  virtual int SetupFinish() = 0;
  // Installs the setup key made from a login (the SDK's own digest of the two texts joined).
  virtual int SetSetupKeysFromLogin(const std::string& user, const std::string& password) = 0;
};

struct Login {
  std::string user;
  std::string password;
};

// The user: questions, messages and the dialogs that ask something.
class UserPort {
 public:
  virtual ~UserPort() = default;
  // A question with the caption "Confirmation", Yes/No, No as the default; true on Yes.
  virtual bool Ask(const std::string& text) = 0;
  // An error message with OK.
  virtual void ShowError(const std::string& text) = 0;
  // The out-of-network confirmation dialog; true on Yes.
  virtual bool ConfirmOutOfNetwork(const std::string& device_ip, const std::string& network_text) = 0;
  // The authorization dialog; nothing when the user cancelled it.
  virtual std::optional<Login> AskLogin() = 0;
};

// The desktop and the network of the PC.
class PlatformPort {
 public:
  virtual ~PlatformPort() = default;
  // 0 a reply came, 1 no reply, -1 ping not possible.
  virtual int Ping(const std::string& address) = 0;
  virtual void OpenUrl(const std::string& url) = 0;
  virtual void OpenTerminal(const std::string& ip, uint16_t port) = 0;
  // Waits while the window keeps drawing.
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace velconfig
