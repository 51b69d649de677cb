/*
 * Builds, prints and reads back the simulated device fleet. generate_fleet derives every device
 * from FleetOptions using one Mersenne Twister seeded by options.seed, so the same seed and
 * options give the same fleet. fleet_from_json reads the fleet-level options from a JSON object
 * and generates that fleet. It then lets each entry of its devices list overwrite fields of the
 * device at the same index through apply_overrides. device_to_json writes the field names
 * apply_overrides accepts, plus derived ones that apply_overrides ignores. Each device keeps a
 * copy of its settings in defaults for restore_defaults.
 */
#include "fleet.h"

#include <arpa/inet.h>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "packet.h"

namespace devsim {
namespace {

constexpr uint32_t kTeaDelta = 0x9E3779B9;

// Gives lower-case hex, two digits per byte, with no separators: the bytes 0x0A 0xFF give "0aff".
std::string hex(const uint8_t* bytes, size_t size) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

// An odd length or more than max_bytes pairs is refused. Fewer bytes, including none from an empty
// text, are accepted, so callers that need an exact size check it themselves, as device_block
// does.
std::vector<uint8_t> parse_hex(const std::string& text, size_t max_bytes, const char* field) {
  if (text.size() % 2 || text.size() / 2 > max_bytes)
    throw std::runtime_error(std::string(field) + ": expected at most " + std::to_string(max_bytes) +
                             " bytes as hexadecimal pairs");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1)
      throw std::runtime_error(std::string(field) + ": not hexadecimal");
    out.push_back(uint8_t(value));
  }
  return out;
}

// Every code of the device-type table (0-26) and the extended type 31.
std::vector<unsigned> all_types() {
  std::vector<unsigned> types;
  for (unsigned code = 0; code <= 26; ++code) types.push_back(code);
  types.push_back(31);
  return types;
}

}  // namespace

// Base devices take web support from the type table by their base type code. Extended devices take
// it only from bit 0x02 of capabilities, so an extended device without capabilities has no web.
bool Device::web_supported() const {
  if (!extended()) return vel::udps::type_web(base_type_code());
  return extension.capabilities && (*extension.capabilities & 0x02);
}

// 0 means no web. Base devices serve it on settings.port, and extended ones on the extension's
// web_port, which must also be present.
uint16_t Device::web_port() const {
  if (!extended()) return web_supported() ? settings.port : 0;
  return web_supported() && extension.web_port ? *extension.web_port : 0;
}

// Base devices always use 99, while extended devices report 0 when the extension names no port.
uint16_t Device::tcp_setup_port() const {
  if (!extended()) return 99;
  return extension.tcp_setup_port.value_or(0);
}

veludps_tea_key Device::setup_key() const { return login_key(user, password); }

// Hashes the user followed by the password with MD5 and reads the 16-byte digest as four
// big-endian words. The words go into the key in reverse order, followed by kTeaDelta.
veludps_tea_key login_key(const std::string& user, const std::string& password) {
  std::string login = user + password;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(login.data(), login.size(), digest, &size, EVP_md5(), nullptr);
  uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = uint32_t(digest[4 * i]) << 24 | uint32_t(digest[4 * i + 1]) << 16 | uint32_t(digest[4 * i + 2]) << 8 |
           digest[4 * i + 3];
  return veludps_tea_key{w[3], w[2], w[1], w[0], kTeaDelta};
}

std::vector<Device> generate_fleet(const FleetOptions& options) {
  // fleet_from_json checks its devices list against the same kMaxDevices bound.
  if (options.count < 1 || options.count > kMaxDevices)
    throw std::runtime_error("the fleet must have 1 to " + std::to_string(kMaxDevices) + " devices");
  // Every random draw comes from this one generator in a fixed order. Adding, removing or
  // reordering a draw changes every later device of the same seed.
  std::mt19937 random(options.seed);
  auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  // Types are dealt round-robin: with types {3, 31}, devices 0, 2, 4 get 3 and devices 1, 3, 5 get
  // 31. An empty list means all 28 codes from all_types.
  const std::vector<unsigned> types = options.types.empty() ? all_types() : options.types;
  // Locally administered addresses, distinct within a fleet, different per seed.
  const uint32_t mac_base = (options.seed * 2654435761u) & 0xFFF000;

  std::vector<Device> fleet(size_t(options.count));
  int extended_count = 0;
  for (int i = 0; i < options.count; ++i) {
    Device& d = fleet[size_t(i)];
    d.index = i;
    // The serial is base plus index modulo 2^24. For example, base 0x123000 and index 5 give the
    // last three MAC bytes 12 30 05.
    uint32_t serial = (mac_base + uint32_t(i)) & 0xFFFFFF;
    d.mac = {0x02, 0x56, 0x4C, uint8_t(serial >> 16), uint8_t(serial >> 8), uint8_t(serial)};
    unsigned code = types[size_t(i) % types.size()];
    // The type code fills the top five bits and a random 1..7 the low three, which device_to_json
    // prints as the first firmware number. Code 31 gives 0xF8 plus that value.
    d.type_byte = uint8_t(code << 3 | unsigned(draw(1, 7)));
    // The high nibble 0..9 and low nibble 0..15 become the second and third firmware numbers.
    d.version_byte = uint8_t(draw(0, 9) << 4 | draw(0, 15));
    d.reserved_byte = uint8_t(draw(0, 255));
    for (auto& b : d.device_block) b = uint8_t(draw(0, 255));
    // With no spread, every device answers without delay.
    d.delay_ms = options.delay_spread_ms > 0 ? draw(0, options.delay_spread_ms) : 0;
    d.answer_copies = options.answer_copies;
    d.http_mode = options.http_mode;

    Settings& s = d.settings;
    s.ip = options.first_ip + uint32_t(i);
    s.mask = options.mask;
    s.gateway = options.gateway;
    // About a quarter of the devices, by chance, use port 8080.
    s.port = uint16_t(draw(0, 3) == 0 ? 8080 : 80);
    // TCP setup on; DHCP supported by every other device; NVT and TEA by chance.
    s.flags = uint8_t(0x04 | (i % 2 ? 0x08 : 0) | (draw(0, 3) == 0 ? 0x02 : 0) | (draw(0, 5) == 0 ? 0x01 : 0));
    char name[32];
    std::snprintf(name, sizeof name, "Device %d", i);
    s.name = name;

    if (code == 31) {
      ++extended_count;
      // auth_every counts only extended devices: with 3, the 3rd, 6th and so on type-31 device
      // needs a login, and 0 turns logins off.
      d.auth_required = options.auth_every > 0 && extended_count % options.auth_every == 0;
      // Bit 0x01 mirrors auth_required, which apply_overrides also enforces. Bit 0x02 is the web
      // bit that web_supported reads, so every generated extended device offers web on its port.
      uint8_t caps = 0x02 | 0x04 | 0x20 | (d.auth_required ? 0x01 : 0) | uint8_t(draw(0, 1) ? 0x08 | 0x10 : 0);
      d.extension.capabilities = caps;
      d.extension.name_entry = true;
      d.extension.type_name = "Extended module " + std::to_string(draw(100, 999));
      // About a third get a code of 256..999, which number_entry sends in two bytes; the rest fit
      // in one byte.
      d.extension.type_code = uint16_t(draw(0, 2) == 0 ? draw(256, 999) : draw(32, 255));
      d.extension.web_port = s.port;
      d.extension.tcp_setup_port = uint16_t(draw(0, 1) ? 99 : 2323);
      d.extension.extra_value = uint16_t(draw(0, 65535));
      std::vector<uint8_t> data(size_t(draw(0, 16)));
      for (auto& b : data) b = uint8_t(draw(0, 255));
      d.extension.extra_data = data;
      Mac alt = d.mac;
      // Half the time, the alternate MAC differs from the main one in the top bit of the last
      // byte.
      if (draw(0, 1)) alt[5] ^= 0x80;
      d.extension.alt_mac = alt;
      if (d.auth_required) {
        d.user = "admin";
        d.password = "secret-" + std::to_string(i);
      }
    }
    // defaults is taken after all settings are set, so restore_defaults returns to the generated
    // state.
    d.defaults = s;
  }
  return fleet;
}

void restore_defaults(Device& device) { device.settings = device.defaults; }

// The trailing %c must stay unfilled, so exactly six fields and no trailing text are accepted.
// Each field is one or two hex digits in either case, so "2:56:4c:0:0:1" also parses.
std::optional<Mac> parse_mac(const std::string& text) {
  Mac mac;
  unsigned v[6];
  char tail;
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return std::nullopt;
  for (int i = 0; i < 6; ++i) mac[size_t(i)] = uint8_t(v[i]);
  return mac;
}

std::string ip_text(uint32_t ip) {
  // ip is in host order, and htonl gives the network order inet_ntop expects, so 0xC0A80001 prints
  // as 192.168.0.1.
  in_addr addr{htonl(ip)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

std::optional<uint32_t> parse_ip(const std::string& text) {
  in_addr addr{};
  if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return std::nullopt;
  // Returns host order, matching ip_text and the Settings fields.
  return ntohl(addr.s_addr);
}

// These names are the ones parse_http_mode matches and the http_mode field prints. The final
// return is reached only for values outside the listed modes.
const char* http_mode_name(HttpMode mode) {
  switch (mode) {
    case HttpMode::Normal: return "normal";
    case HttpMode::NoName: return "no-name";
    case HttpMode::Huge: return "huge";
    case HttpMode::Silent: return "silent";
    case HttpMode::Off: return "off";
    case HttpMode::Unauthorized: return "unauthorized";
    case HttpMode::Forbidden: return "forbidden";
    case HttpMode::NotFound: return "not-found";
    case HttpMode::ServerError: return "server-error";
    case HttpMode::Truncated: return "truncated";
    case HttpMode::Prefixed: return "prefixed";
  }
  return "normal";
}

std::optional<HttpMode> parse_http_mode(const std::string& text) {
  for (HttpMode mode : {HttpMode::Normal, HttpMode::NoName, HttpMode::Huge, HttpMode::Silent, HttpMode::Off,
                        HttpMode::Unauthorized, HttpMode::Forbidden, HttpMode::NotFound, HttpMode::ServerError,
                        HttpMode::Truncated, HttpMode::Prefixed})
    if (text == http_mode_name(mode)) return mode;
  return std::nullopt;
}

nlohmann::json device_to_json(const Device& d) {
  const Settings& s = d.settings;
  // type_code prints the extension's code when an extended device has one, and the base code
  // otherwise. firmware is the low three bits of the type byte and the two nibbles of
  // version_byte, so type 0x0B with version 0x27 gives "3.2.7". These derived fields are skipped
  // when read back.
  nlohmann::json j = {
      {"index", d.index},
      {"mac", mac_text(d.mac)},
      {"ip", ip_text(s.ip)},
      {"mask", ip_text(s.mask)},
      {"filter_ip", ip_text(s.filter_ip)},
      {"filter_mask", ip_text(s.filter_mask)},
      {"gateway", ip_text(s.gateway)},
      {"port", s.port},
      {"flags_byte", s.flags},
      {"name", s.name},
      {"type_byte", d.type_byte},
      {"version_byte", d.version_byte},
      {"reserved_byte", d.reserved_byte},
      {"device_block", hex(d.device_block.data(), d.device_block.size())},
      {"type_code", d.extended() && d.extension.type_code ? *d.extension.type_code : d.base_type_code()},
      {"firmware", std::to_string(d.type_byte & 7) + "." + std::to_string(d.version_byte >> 4) + "." +
                       std::to_string(d.version_byte & 15)},
      {"web_port", d.web_port()},
      {"tcp_setup_port", d.tcp_setup_port()},
      {"name_in_answer", d.name_in_answer()},
      {"auth_required", d.auth_required},
      {"delay_ms", d.delay_ms},
      {"answer_copies", d.answer_copies},
      {"http_mode", http_mode_name(d.http_mode)},
      {"model", d.model},
  };
  // web_login appears only when a web user is set, and login only when auth is required, even if a
  // user and password are stored.
  if (!d.web_user.empty()) j["web_login"] = {{"user", d.web_user}, {"password", d.web_password}};
  if (d.auth_required) j["login"] = {{"user", d.user}, {"password", d.password}};
  if (d.extended()) {
    const Extension& e = d.extension;
    nlohmann::json x = nlohmann::json::object();
    if (e.capabilities) x["capabilities"] = *e.capabilities;
    // name_entry is always written; the other extension fields are written only when present, the
    // same ones encode_answer sends.
    x["name_entry"] = e.name_entry;
    if (e.type_name) x["type_name"] = *e.type_name;
    if (e.type_code) x["type_code"] = *e.type_code;
    if (e.web_port) x["web_port"] = *e.web_port;
    if (e.tcp_setup_port) x["tcp_setup_port"] = *e.tcp_setup_port;
    if (e.extra_value) x["extra_value"] = *e.extra_value;
    if (e.extra_data) x["extra_data"] = hex(e.extra_data->data(), e.extra_data->size());
    if (e.alt_mac) x["alt_mac"] = mac_text(*e.alt_mac);
    j["extension"] = x;
  }
  return j;
}

namespace {

// Accepts only JSON integers within low..high and converts after the check, so 300 for a byte
// field is refused rather than wrapped. Floats like 80.0 and numeric strings are refused too.
template <typename T>
T number(const nlohmann::json& j, const char* field, long long low, long long high) {
  if (!j.is_number_integer() || j.get<long long>() < low || j.get<long long>() > high)
    throw std::runtime_error(std::string(field) + ": expected a whole number " + std::to_string(low) + ".." +
                             std::to_string(high));
  return T(j.get<long long>());
}

std::string text(const nlohmann::json& j, const char* field) {
  if (!j.is_string()) throw std::runtime_error(std::string(field) + ": expected a text");
  return j.get<std::string>();
}

uint32_t address(const nlohmann::json& j, const char* field) {
  auto ip = parse_ip(text(j, field));
  if (!ip) throw std::runtime_error(std::string(field) + ": expected a dotted IPv4 address");
  return *ip;
}

Mac mac(const nlohmann::json& j, const char* field) {
  auto m = parse_mac(text(j, field));
  if (!m) throw std::runtime_error(std::string(field) + ": expected a MAC address like 02:56:4C:00:00:01");
  return *m;
}

void apply_extension(Extension& e, const nlohmann::json& x) {
  if (!x.is_object()) throw std::runtime_error("extension: expected an object");
  // Fields are applied one by one onto the existing extension, and those not named keep their
  // generated values. A non-bool name_entry makes the JSON library throw.
  for (auto& [key, value] : x.items()) {
    if (key == "capabilities") e.capabilities = number<uint8_t>(value, "capabilities", 0, 255);
    else if (key == "name_entry") e.name_entry = value.get<bool>();
    else if (key == "type_name") e.type_name = text(value, "type_name");
    else if (key == "type_code") e.type_code = number<uint16_t>(value, "type_code", 0, 65535);
    else if (key == "web_port") e.web_port = number<uint16_t>(value, "web_port", 0, 65535);
    else if (key == "tcp_setup_port") e.tcp_setup_port = number<uint16_t>(value, "tcp_setup_port", 0, 65535);
    else if (key == "extra_value") e.extra_value = number<uint16_t>(value, "extra_value", 0, 65535);
    else if (key == "extra_data") e.extra_data = parse_hex(text(value, "extra_data"), 16, "extra_data");
    else if (key == "alt_mac") e.alt_mac = mac(value, "alt_mac");
    else throw std::runtime_error("extension: unknown field '" + key + "'");
  }
}

}  // namespace

// Overwrites only the fields present in the object, and unknown names throw. When something
// throws, the fields applied before it stay changed.
void apply_overrides(Device& d, const nlohmann::json& fields) {
  if (!fields.is_object()) throw std::runtime_error("a device must be a JSON object");
  Settings& s = d.settings;
  for (auto& [key, value] : fields.items()) {
    const char* k = key.c_str();
    // index is skipped because a device's place in the list decides which device is meant.
    if (key == "index") continue;
    else if (key == "mac") d.mac = mac(value, k);
    else if (key == "ip") s.ip = address(value, k);
    else if (key == "mask") s.mask = address(value, k);
    else if (key == "filter_ip") s.filter_ip = address(value, k);
    else if (key == "filter_mask") s.filter_mask = address(value, k);
    else if (key == "gateway") s.gateway = address(value, k);
    else if (key == "port") s.port = number<uint16_t>(value, k, 0, 65535);
    else if (key == "flags_byte") s.flags = number<uint8_t>(value, k, 0, 255);
    else if (key == "name") s.name = text(value, k);
    else if (key == "type_byte") d.type_byte = number<uint8_t>(value, k, 0, 255);
    else if (key == "version_byte") d.version_byte = number<uint8_t>(value, k, 0, 255);
    else if (key == "reserved_byte") d.reserved_byte = number<uint8_t>(value, k, 0, 255);
    else if (key == "device_block") {
      // parse_hex accepts fewer than 8 bytes, so the exact count is checked here.
      auto bytes = parse_hex(text(value, k), 8, k);
      if (bytes.size() != 8) throw std::runtime_error("device_block: expected 8 bytes");
      std::copy(bytes.begin(), bytes.end(), d.device_block.begin());
    } else if (key == "auth_required") d.auth_required = value.get<bool>();
    else if (key == "login") {
      // Both user and password must be given, and at throws when either is missing.
      d.user = text(value.at("user"), "login.user");
      d.password = text(value.at("password"), "login.password");
    } else if (key == "delay_ms") d.delay_ms = number<int>(value, k, 0, 60000);
    else if (key == "answer_copies") d.answer_copies = number<int>(value, k, 0, 100);
    else if (key == "http_mode") {
      auto mode = parse_http_mode(text(value, k));
      if (!mode) throw std::runtime_error("http_mode: one of normal, no-name, huge, silent, off, unauthorized, forbidden, not-found, server-error, truncated, prefixed");
      d.http_mode = *mode;
    } else if (key == "model") d.model = number<int>(value, k, 0, 9999);
    else if (key == "web_login") {
      d.web_user = text(value.at("user"), "web_login.user");
      d.web_password = text(value.at("password"), "web_login.password");
    } else if (key == "extension") apply_extension(d.extension, value);
    // Values the simulator derives (and prints) are accepted and ignored.
    else if (key == "type_code" || key == "firmware" || key == "web_port" || key == "tcp_setup_port" ||
             key == "name_in_answer") continue;
    else throw std::runtime_error("unknown device field '" + key + "'");
  }
  // Authorisation is announced in the capabilities of the extension list.
  if (d.extended() && d.extension.capabilities)
    d.extension.capabilities = uint8_t((*d.extension.capabilities & ~1u) | (d.auth_required ? 1 : 0));
  // defaults is taken again after the overrides, so restore_defaults returns to the overridden
  // settings, not the generated ones.
  d.defaults = s;
}

// options is a copy: file fields change only this copy, and fields the file leaves out keep the
// caller's values.
std::vector<Device> fleet_from_json(const nlohmann::json& file, FleetOptions options) {
  if (!file.is_object()) throw std::runtime_error("the fleet file must hold a JSON object");
  const nlohmann::json* devices = nullptr;
  // The devices list is only remembered during the loop and applied after generation, so it works
  // whatever key order the file uses.
  for (auto& [key, value] : file.items()) {
    const char* k = key.c_str();
    if (key == "count") options.count = number<int>(value, k, 1, kMaxDevices);
    else if (key == "seed") options.seed = number<uint32_t>(value, k, 0, 0xFFFFFFFFll);
    else if (key == "types") {
      options.types.clear();
      for (auto& t : value) options.types.push_back(number<unsigned>(t, "types", 0, 31));
    } else if (key == "auth_every") options.auth_every = number<int>(value, k, 0, kMaxDevices);
    else if (key == "delay_spread_ms") options.delay_spread_ms = number<int>(value, k, 0, 60000);
    else if (key == "answer_copies") options.answer_copies = number<int>(value, k, 0, 100);
    else if (key == "http_mode") {
      auto mode = parse_http_mode(text(value, k));
      if (!mode) throw std::runtime_error("http_mode: one of normal, no-name, huge, silent, off, unauthorized, forbidden, not-found, server-error, truncated, prefixed");
      options.http_mode = *mode;
    } else if (key == "first_ip") options.first_ip = address(value, k);
    else if (key == "mask") options.mask = address(value, k);
    else if (key == "gateway") options.gateway = address(value, k);
    else if (key == "devices") devices = &value;
    else throw std::runtime_error("unknown fleet field '" + key + "'");
  }
  if (devices) {
    if (!devices->is_array() || devices->size() > size_t(kMaxDevices))
      throw std::runtime_error("devices: expected a list of at most " + std::to_string(kMaxDevices) + " objects");
    // Without count, the fleet is as long as the list, and at least 1. A smaller count is raised
    // to the list length: count 2 with 5 entries gives 5 devices. Count 10 with 5 entries keeps
    // 10, and the last 5 are purely generated.
    if (!file.contains("count")) options.count = std::max(1, int(devices->size()));
    if (int(devices->size()) > options.count) options.count = int(devices->size());
  }
  auto fleet = generate_fleet(options);
  if (devices) {
    for (size_t i = 0; i < devices->size(); ++i) {
      // Errors get the entry's index prefixed, as in "device 3: port: expected a whole number
      // 0..65535".
      try {
        apply_overrides(fleet[i], (*devices)[i]);
      } catch (const std::exception& e) {
        throw std::runtime_error("device " + std::to_string(i) + ": " + e.what());
      }
    }
  }
  return fleet;
}

}  // namespace devsim
