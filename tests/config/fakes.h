// Fakes of the window logic's ports: an engine over a vector of records, a
// user who answers from a script, and a platform with a fixed ping result.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "ports.h"

namespace velconfig::testing {

// Every field not set here stays zero through the value-initialisation, so all support and enable
// flags start at 0. Text longer than its field is cut to fit, with a terminating zero.
inline veludps_module Device(const std::string& mac, const std::string& ip, const std::string& name = "",
                             const std::string& type_name = "Type", uint16_t type_code = 2) {
  veludps_module device{};
  // snprintf, not strncpy: GCC 12 at -O3 reports a cut where the bound leaves room for the zero.
  std::snprintf(device.mac, sizeof device.mac, "%s", mac.c_str());
  std::snprintf(device.ip, sizeof device.ip, "%s", ip.c_str());
  std::snprintf(device.name, sizeof device.name, "%s", name.c_str());
  std::snprintf(device.type_name, sizeof device.type_name, "%s", type_name.c_str());
  std::strcpy(device.mask, "255.255.255.0");
  std::strcpy(device.gateway, "192.168.1.1");
  std::strcpy(device.filter_ip, "0.0.0.0");
  std::strcpy(device.filter_mask, "0.0.0.0");
  device.type_code = type_code;
  device.port = 80;
  return device;
}

// Record hands out records in order from next_, which Search sets back to the first.
class FakeEngine : public UdpEngine {
 public:
  std::vector<veludps_module> records;
  int search_result = 0;
  int running_polls = 0;  // polls that still report "running"
  int setup_result = 0;
  int setup_running_polls = 0;
  std::vector<veludps_module> setups;  // copies handed to Setup
  std::vector<bool> setup_name_flags;
  std::vector<std::pair<std::string, std::string>> logins;

  int Search() override {
    next_ = 0;
    return search_result;
  }
  // The postfix decrement returns -1 for as many polls as running_polls held, then 0 from then on.
  int SearchFinish() override { return running_polls-- > 0 ? -1 : 0; }
  int Count() override { return static_cast<int>(records.size()); }
  // The pointer aims into records and stays valid only while that vector is not resized.
  int Record(veludps_module** record) override {
    if (next_ >= records.size()) return -1;
    *record = &records[next_++];
    return 0;
  }
  // The copy is kept even when setup_result makes the call fail.
  int Setup(const veludps_module& record, bool name_over_http) override {
    setups.push_back(record);
    setup_name_flags.push_back(name_over_http);
    return setup_result;
  }
  // Same countdown as SearchFinish: setup_running_polls = 1 gives one running poll, then finished.
  int SetupFinish() override { return setup_running_polls-- > 0 ? -1 : 0; }
  // Always succeeds and keeps the pair for the test to inspect.
  int SetSetupKeysFromLogin(const std::string& user, const std::string& password) override {
    logins.emplace_back(user, password);
    return 0;
  }

 private:
  std::size_t next_ = 0;
};

class FakeUser : public UserPort {
 public:
  std::deque<bool> answers;  // for Ask, in order; an empty script answers No
  bool confirm_answer = false;
  // Left empty, AskLogin returns nothing, as a cancelled login dialog would.
  std::optional<Login> login;
  std::vector<std::string> asked, errors;
  std::vector<std::pair<std::string, std::string>> confirmations;
  int login_dialogs = 0;

  // Each question is recorded before it is answered.
  bool Ask(const std::string& text) override {
    asked.push_back(text);
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  // Every confirmation gets confirm_answer, which is false unless a test sets it.
  bool ConfirmOutOfNetwork(const std::string& ip, const std::string& network) override {
    confirmations.emplace_back(ip, network);
    return confirm_answer;
  }
  std::optional<Login> AskLogin() override {
    ++login_dialogs;
    return login;
  }
};

class FakePlatform : public PlatformPort {
 public:
  // In the tests, 1 draws no question, 0 counts as an address that answers, and -1 as a ping that
  // could not be run.
  int ping_result = 1;
  std::vector<std::string> pinged, urls;
  std::vector<int> pauses;
  int Ping(const std::string& address) override {
    pinged.push_back(address);
    return ping_result;
  }
  void OpenUrl(const std::string& url) override { urls.push_back(url); }
  void OpenTerminal(const std::string&, uint16_t) override {}
  // Only records the duration, so a 5000 ms pause costs no time.
  void Pause(int milliseconds) override { pauses.push_back(milliseconds); }
};

}  // namespace velconfig::testing
