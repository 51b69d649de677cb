// The simulated fleet: what each device is and what a setup can change.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "packet.h"
#include "veludps.h"
#include "xml_element.h"

namespace devsim {

using Mac = std::array<uint8_t, 6>;

// How a device's web server behaves; the faulty ones exercise clients' limits:
// error statuses, a peer that says nothing, a body cut short, a body larger
// than any client area (Huge), a root element written with a prefix.
enum class HttpMode { Normal, NoName, Huge, Silent, Off, Unauthorized, Forbidden, NotFound, ServerError, Truncated, Prefixed };

// What a setup request may change; a device's defaults are a second copy.
struct Settings {
  uint32_t ip = 0, mask = 0, filter_ip = 0, filter_mask = 0, gateway = 0;  // host byte order
  uint16_t port = 0;
  uint8_t flags = 0;  // the flags byte of the answer
  std::string name;
};

// Extension list of a type-31 device's answer (each entry optional).
struct Extension {
  std::optional<uint8_t> capabilities;
  bool name_entry = false;  // the answer carries the device's name (entry 2)
  std::optional<std::string> type_name;
  std::optional<uint16_t> type_code;
  std::optional<uint16_t> web_port;
  std::optional<uint16_t> tcp_setup_port;
  std::optional<uint16_t> extra_value;
  std::optional<std::vector<uint8_t>> extra_data;
  std::optional<Mac> alt_mac;
};

struct Device {
  int index = 0;
  Mac mac{};
  uint8_t version_byte = 0;  // minor << 4 | patch
  uint8_t type_byte = 0;     // type code << 3 | major
  uint8_t reserved_byte = 0;
  std::array<uint8_t, 8> device_block{};
  Extension extension;  // used when the type code of type_byte is 31
  bool auth_required = false;
  std::string user, password;  // the login of a device that requires authorisation
  int delay_ms = 0;            // answer delay after a search
  int answer_copies = 1;       // how many times it answers one search
  HttpMode http_mode = HttpMode::Normal;
  int model = 0;                       // Agent Model of its documents (0: derived from the type)
  std::string web_user, web_password;  // Basic authentication of the setup document, when set
  XmlElement setup_root;               // its setup document, made at first use
  Settings settings, defaults;

  unsigned base_type_code() const { return type_byte >> 3; }
  bool extended() const { return base_type_code() == 31; }
  bool web_supported() const;
  bool name_in_answer() const { return extended() && extension.name_entry; }
  // Where the device serves HTTP and its setup console (0: not served).
  uint16_t web_port() const;
  uint16_t tcp_setup_port() const;
  bool tcp_setup_enabled() const { return settings.flags & 0x04; }
  // The key its setup requests must be coded with.
  veludps_tea_key setup_key() const;
};

struct FleetOptions {
  int count = 1;
  uint32_t seed = 1;
  std::vector<unsigned> types;  // type codes to draw from (empty: every code of the table and 31)
  int auth_every = 0;           // every n-th type-31 device requires authorisation (0: none)
  int delay_spread_ms = 0;      // answer delays drawn from 0..spread
  int answer_copies = 1;
  HttpMode http_mode = HttpMode::Normal;
  uint32_t first_ip = 0x0A4D0100;  // 10.77.1.0
  uint32_t mask = 0xFFFF0000;
  uint32_t gateway = 0x0A4D0002;  // the lab's LAN namespace
};

constexpr int kMaxDevices = 5000;

std::vector<Device> generate_fleet(const FleetOptions& options);

// A fleet file is a JSON object: the options above by name ("count", "seed",
// "types", "auth_every", "delay_spread_ms", "answer_copies", "http_mode",
// "first_ip", "mask", "gateway") and optionally "devices", a list whose n-th
// object overrides fields of device n (the fields of device_to_json).
// Throws std::runtime_error with a readable message on a bad file.
std::vector<Device> fleet_from_json(const nlohmann::json& file, FleetOptions options);
void apply_overrides(Device& device, const nlohmann::json& fields);
nlohmann::json device_to_json(const Device& device);

// Restores the settings the device started with.
void restore_defaults(Device& device);

using vel::udps::mac_text;
std::optional<Mac> parse_mac(const std::string& text);
std::string ip_text(uint32_t ip);
std::optional<uint32_t> parse_ip(const std::string& text);
std::optional<HttpMode> parse_http_mode(const std::string& text);
const char* http_mode_name(HttpMode mode);

// Setup key of a login: MD5 of user name followed by password, the digest's
// four big-endian words W0..W3 used as key words k0..k3 = W3, W2, W1, W0.
veludps_tea_key login_key(const std::string& user, const std::string& password);

}  // namespace devsim
