/*
 * Implements the simulated device's Telnet-style setup console as a bytes-in, bytes-out state
 * machine. greeting supplies the opening negotiation and the first prompt. feed then handles each
 * received chunk: it drops the client's Telnet commands, echoes typed bytes, handles backspace and
 * runs a command at each line end. A partial line and a partly skipped command carry over between
 * feed calls in line_ and iac_, so input may be split at any byte.
 */
#include "console.h"

namespace devsim {
namespace {

constexpr unsigned char kIac = 255, kWill = 251, kEcho = 1, kSuppressGoAhead = 3;
constexpr char kPrompt[] = "> ";
constexpr size_t kMaxLine = 256;

}  // namespace

std::string Console::greeting() const {
  std::string out = {char(kIac), char(kWill), char(kEcho), char(kIac), char(kWill), char(kSuppressGoAhead)};
  out += "\r\nTCP setup of " + device_.settings.name + " (" + mac_text(device_.mac) + ")\r\n";
  out += "Type 'help' for commands.\r\n";
  out += kPrompt;
  return out;
}

std::string Console::feed(std::string_view received, bool& closing) {
  std::string out;
  for (unsigned char c : received) {
    if (closing) break;
    // Skip the client's Telnet commands: IAC, a verb, and for WILL..DONT an option.
    if (iac_ > 0) {
      --iac_;
      // After IAC, a verb from 251 to 254 is followed by an option byte, so one more byte is
      // skipped. Any other verb ends the command, so IAC 241 takes two bytes and IAC 253 1 takes
      // three.
      if (iac_ == 1 && (c < 251 || c > 254)) iac_ = 0;  // a two-byte command
      continue;
    }
    if (c == kIac) {
      iac_ = 2;
      continue;
    }
    if (c == '\r' || c == '\n') {
      if (c == '\n' && line_.empty()) continue;  // the LF of CR LF
      out += "\r\n";
      out += run_command(line_, closing);
      line_.clear();
      if (!closing) out += kPrompt;
      continue;
    }
    if (c == 0) continue;  // the NUL of a Telnet CR NUL
    if (c == 8 || c == 127) {
      if (!line_.empty()) {
        line_.pop_back();
        out += "\b \b";
      }
      continue;
    }
    // Characters beyond kMaxLine are neither stored nor echoed.
    if (line_.size() < kMaxLine) {
      line_ += char(c);
      out += char(c);
    }
  }
  return out;
}

std::string Console::run_command(const std::string& line, bool& closing) const {
  const Settings& s = device_.settings;
  if (line.empty()) return "";
  if (line == "help") return "Commands: info, help, quit\r\n";
  if (line == "info") {
    return "Name:    " + s.name + "\r\nMAC:     " + mac_text(device_.mac) + "\r\nIP:      " + ip_text(s.ip) +
           "\r\nMask:    " + ip_text(s.mask) + "\r\nGateway: " + ip_text(s.gateway) +
           "\r\nPort:    " + std::to_string(s.port) + "\r\n";
  }
  if (line == "quit" || line == "exit") {
    closing = true;
    return "Bye.\r\n";
  }
  return "Unknown command '" + line + "'\r\n";
}

}  // namespace devsim
