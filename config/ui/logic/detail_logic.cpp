/*
 * Moves values between a device record and the dialog and checks them before a setup is sent.
 * Apply and LoadDefaults pass through AskAuthorization and then SendSetup, which starts the
 * engine's setup and arms a countdown. The dialog then calls SetupTick until it returns Finished
 * or TimedOut. Record text fields are fixed char arrays, so every read is bounded by the array's
 * size.
 */
#include "detail_logic.h"

#include <boost/lexical_cast.hpp>
#include <cstring>

#include "main_logic.h"

namespace velconfig {

namespace {

// Stops at the first zero byte or at size, whichever comes first, so a full field without a
// terminator is never read past its end.
std::string Field(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Copies at most 15 characters and a terminator into a 16-byte address field.
void WriteAddress(char (&field)[16], const std::string& text) {
  // Zeroing first leaves no old text behind the new one.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8 character.
std::size_t Utf8Prefix(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

DetailValues DetailValuesOf(const veludps_module& device) {
  DetailValues values;
  values.name = Field(device.name, sizeof device.name);
  values.ip = Field(device.ip, sizeof device.ip);
  values.port = std::to_string(device.port);
  values.mask = Field(device.mask, sizeof device.mask);
  values.gateway = Field(device.gateway, sizeof device.gateway);
  values.filter_ip = Field(device.filter_ip, sizeof device.filter_ip);
  values.filter_mask = Field(device.filter_mask, sizeof device.filter_mask);
  // Only a flag equal to 1 counts as on.
  values.dhcp = device.dhcp_enabled == 1;
  values.nvt = device.nvt_enabled == 1;
  values.tcp_setup = device.tcp_setup_enabled == 1;
  values.tea = device.tea_enabled == 1;
  // The filter counts as off only when both the address and the mask are 0.0.0.0.
  values.filter_enabled = !(values.filter_ip == "0.0.0.0" && values.filter_mask == "0.0.0.0");
  return values;
}

std::string DeviceTypeText(const veludps_module& device) {
  return Field(device.type_name, sizeof device.type_name) + " (" + std::to_string(device.type_code) + ")";
}

std::optional<int32_t> ParseInteger(const std::string& text) {
  int32_t value = 0;
  // Leading and trailing spaces and tabs are ignored; any other non-digit text, and any value
  // outside int32, yields nothing.
  if (!boost::conversion::try_lexical_convert(Trim(text), value)) return std::nullopt;
  return value;
}

std::optional<uint16_t> ParsePort(const std::string& text) {
  const auto value = ParseInteger(text);
  if (!value) return std::nullopt;
  // Keeps the low 16 bits: 65536 becomes 0 and -1 becomes 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(*value) & 0xFFFF);
}

std::string NotAnIntegerText(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

void WriteValues(const DetailValues& values, veludps_module& device) {
  std::memset(device.name, 0, sizeof device.name);
  std::memcpy(device.name, values.name.data(), Utf8Prefix(values.name, 32));
  WriteAddress(device.ip, values.ip);
  // Text that is not an integer keeps the record's port, although Apply has already rejected it.
  device.port = ParsePort(values.port).value_or(device.port);
  WriteAddress(device.mask, values.mask);
  WriteAddress(device.gateway, values.gateway);
  WriteAddress(device.filter_ip, values.filter_ip);
  WriteAddress(device.filter_mask, values.filter_mask);
  device.nvt_enabled = values.nvt;
  device.tcp_setup_enabled = values.tcp_setup;
  device.dhcp_enabled = values.dhcp;
  device.tea_enabled = values.tea;
}

bool DetailLogic::Apply(const DetailValues& values, veludps_module& device) {
  const auto port = ParseInteger(values.port);
  if (!port) {
    user_.ShowError(NotAnIntegerText(values.port));
    return false;
  }
  if (*port == 99 &&
      !user_.Ask("Port 99 is reserved for UDP Setup and its usage is not strictly recommended!\r\n\r\n"
                 "Are you sure to use this conflict port?"))
    return false;
  // With DHCP on or the check box cleared, no network check or ping is done.
  if (values.check_address && !values.dhcp) {
    if (!CheckNetworkParameters(values.ip, values.mask, values.gateway, local_, user_)) return false;
    status_("Testing destination address...");
    // Result 0 asks before a conflicting address is used, and 1 goes straight on. Any other result
    // counts as a failed test, and sending follows after a five-second pause.
    switch (platform_.Ping(values.ip)) {
      case 0:
        if (!user_.Ask("IP address is already assigned to other equipement!\r\n\r\n"
                       "Are you sure to use this conflict IP address?")) {
          status_("Ready");
          return false;
        }
        status_("Sending new settings...");
        break;
      case 1:
        status_("Sending new settings...");
        break;
      default:
        status_("Testing ping failed. Sending new settings...");
        platform_.Pause(5000);
        break;
    }
  }
  // A true result stops Apply before WriteValues, so the record stays unchanged.
  if (AskAuthorization(device, user_, engine_)) return false;
  WriteValues(values, device);
  return SendSetup(device);
}

bool DetailLogic::LoadDefaults(veludps_module& device) {
  if (AskAuthorization(device, user_, engine_)) return false;
  device.load_defaults = 1;
  return SendSetup(device);
}

bool DetailLogic::SendSetup(veludps_module& device) {
  // true is the name_over_http flag passed to the SDK.
  if (engine_.Setup(device, true) != 0) {
    user_.ShowError("Sending new setting failed");
    return false;
  }
  // The remaining-seconds text divides the countdown by 10, so ten ticks count as one second.
  countdown_ = kSetupTicks;
  return true;
}

DetailLogic::Tick DetailLogic::SetupTick() {
  // Any nonzero result means the setup is still running.
  if (engine_.SetupFinish() == 0) return Tick::Finished;
  const char spin = spinner_.Step();
  status_("Sending new settings (remains " + std::to_string(countdown_ / 10) + " seconds) ... " + spin);
  // The countdown is checked after the decrement, so TimedOut comes on tick kSetupTicks+1 while
  // the setup is unfinished.
  if (--countdown_ < 0) {
    status_("Sending new settings... timeout error");
    return Tick::TimedOut;
  }
  return Tick::Running;
}

}  // namespace velconfig
