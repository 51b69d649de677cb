/*
 * Turns a found device's record into the text of one named field, used both for display and for
 * comparing devices. Fixed-size character arrays are read up to their first zero byte or their
 * full size, flags become on or off, auth becomes yes or no, and an unknown field name gives an
 * empty string. kWatchedFields is the subset the watch compares; it leaves out filter_ip and
 * filter_mask.
 */
#include "device_fields.h"

#include <cstring>

namespace velo {
namespace {

// strnlen stops at the array size, so a field filled to its last byte with no terminator is read
// without running past the array.
std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }
std::string on_off(uint8_t on) { return on ? "on" : "off"; }

}  // namespace

// sizeof on the member gives the whole array size, so the macro is only for array fields.
#define FIELD(f) text(device.f, sizeof device.f)

std::string device_field(const veludps_module& device, std::string_view field) {
  if (field == "ip") return FIELD(ip);
  if (field == "mask") return FIELD(mask);
  if (field == "gateway") return FIELD(gateway);
  if (field == "port") return std::to_string(device.port);
  if (field == "name") return FIELD(name);
  if (field == "firmware") return FIELD(firmware);
  if (field == "dhcp") return on_off(device.dhcp_enabled);
  if (field == "tcp_setup") return on_off(device.tcp_setup_enabled);
  if (field == "nvt") return on_off(device.nvt_enabled);
  if (field == "tea") return on_off(device.tea_enabled);
  if (field == "filter_ip") return FIELD(filter_ip);
  if (field == "filter_mask") return FIELD(filter_mask);
  if (field == "auth") return device.auth_required ? "yes" : "no";
  return "";
}

// Only the name gets quotes, so an empty name shows as "" rather than as nothing.
std::string shown(std::string_view field, const std::string& value) {
  return field == "name" ? "\"" + value + "\"" : value;
}

const std::vector<std::string_view> kWatchedFields = {
    "ip", "mask", "gateway", "port", "name", "firmware", "dhcp", "tcp_setup", "nvt", "tea", "auth"};

}  // namespace velo
