/*
 * Applies a set of optional changes to a device's record and sends it as a setup through a local
 * UDP search. run_device_setup starts the engine, optionally through a relay address, searches,
 * picks the device by its MAC text, notes changes the device reports it cannot take, logs in with
 * a read password when the device demands authorisation, then copies the record, applies the
 * changes and sends it. It returns 0 once sent, 1 when the search, the password or the setup
 * fails, and 2 when a login is needed but not given.
 */
#include "device_setup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "login.h"

namespace velo {
namespace {

template <size_t N>
void set_text(char (&field)[N], const std::string& text) {
  // Zeroing the whole array first keeps the text terminated and leaves no bytes of a longer old
  // value; longer text is cut, so with N = 16 at most 15 bytes are kept.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

void apply_changes(const SetupChanges& c, veludps_module& m) {
  if (c.ip) set_text(m.ip, *c.ip);
  if (c.mask) set_text(m.mask, *c.mask);
  if (c.gateway) set_text(m.gateway, *c.gateway);
  if (c.filter_ip) set_text(m.filter_ip, *c.filter_ip);
  if (c.filter_mask) set_text(m.filter_mask, *c.filter_mask);
  if (c.name) set_text(m.name, *c.name);
  if (c.port) m.port = *c.port;
  if (c.dhcp) m.dhcp_enabled = *c.dhcp;
  if (c.tea) m.tea_enabled = *c.tea;
  if (c.nvt) m.nvt_enabled = *c.nvt;
  if (c.tcp_setup) m.tcp_setup_enabled = *c.tcp_setup;
  // Unlike the optional fields, load_defaults is always written, so a record that had it set has
  // it cleared when the changes do not ask for it.
  m.load_defaults = c.load_defaults;
}

std::optional<std::string> normalise_mac(std::string_view text) {
  // 17 is six two-digit pairs plus five separators; positions where i % 3 == 2 must be ':' or '-',
  // and mixed separators are accepted, so "00-1a:2b:..." becomes "00:1A:2B:...".
  if (text.size() != 17) return std::nullopt;
  std::string mac(text);
  for (size_t i = 0; i < mac.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(mac[i]);
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return std::nullopt;
      mac[i] = ':';
    } else {
      if (!std::isxdigit(c)) return std::nullopt;
      mac[i] = static_cast<char>(std::toupper(c));
    }
  }
  return mac;
}

int run_device_setup(const char* command, const std::string& mac, const std::optional<RelayAddress>& relay,
                     const std::optional<std::string>& user, const SetupChanges& changes) {
  UdpEngine engine;
  std::vector<veludps_module> found;
  if (!engine.start(relay) || !engine.search(false, found)) {
    std::fprintf(stderr, "velo %s: search failed: %s\n", command, UdpEngine::error_text().c_str());
    return 1;
  }
  veludps_module* device = nullptr;
  // The compare is exact, so mac must already be normalised to upper case with colons; when
  // several records share the MAC, the last one wins.
  for (auto& m : found)
    if (mac == m.mac) device = &m;
  if (!device) {
    std::fprintf(stderr, "velo %s: no device with MAC %s answered the search\n", command, mac.c_str());
    return 1;
  }
  if (changes.load_defaults && !device->defaults_supported)
    std::fprintf(stderr, "velo %s: note: device %s does not report that it can restore defaults\n", command,
                 mac.c_str());
  if (changes.name && !device->name_supported)
    std::fprintf(stderr, "velo %s: note: device %s keeps no name; --name is ignored\n", command, mac.c_str());
  // The keys come from the login before the setup is sent, so the order must stay: read the
  // password, derive the keys, then call engine.setup.
  if (device->auth_required) {
    if (!user) {
      std::fprintf(stderr, "velo %s: device %s demands authorisation: give --login USER\n", command,
                   mac.c_str());
      return 2;
    }
    const std::optional<std::string> password = read_password(*user);
    if (!password) {
      std::fprintf(stderr, "velo %s: no password read\n", command);
      return 1;
    }
    veludps_setup_keys_from_login(to_latin1(*user).c_str(), to_latin1(*password).c_str());
  }
  // Changes go into a copy, so the found record, whose ip is printed below, keeps its old values.
  veludps_module record = *device;
  apply_changes(changes, record);
  std::fprintf(stderr, "velo %s: sending setup to %s (%s); waiting while the device applies it...\n", command,
               mac.c_str(), device->ip);
  // The name goes over HTTP only when asked for: the search above did not
  // read names, so the record's name of such a device is empty.
  if (!engine.setup(record, changes.name.has_value())) {
    std::fprintf(stderr, "velo %s: setup failed: %s\n", command, UdpEngine::error_text().c_str());
    return 1;
  }
  // Writing the name over HTTP reports only through the error record.
  if (const std::string note = engine.note(); !note.empty())
    std::fprintf(stderr, "velo %s: note: %s\n", command, note.c_str());
  std::printf("setup sent to %s; run 'velo find' to see the device's new state\n", mac.c_str());
  return 0;
}

}  // namespace velo
