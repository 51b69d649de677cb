/*
 * Prints veludps_module records as a table, JSON or CSV. The records' fixed-size text fields are
 * read through FIELD, which stops at the first NUL or at the array's end. Optional per-MAC relay
 * and interface columns are looked up with column_of. sort_modules orders records by numeric IPv4
 * address and then by MAC.
 */
#include "module_output.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

#include "csv.h"

namespace velo {
namespace {

std::string_view text(const char* field, size_t size) { return {field, strnlen(field, size)}; }
// Uses sizeof of the member, so it works only on array fields, never on pointers.
#define FIELD(m, f) text((m).f, sizeof((m).f))

uint32_t address_value(const char* ip) {
  in_addr a{};
  return inet_pton(AF_INET, ip, &a) == 1 ? ntohl(a.s_addr) : 0xFFFFFFFFu;
}

// Length of the valid UTF-8 sequence at the start of s, or 0.
size_t utf8_length(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // This rejects overlong two-byte leads C0/C1, leads above F4 and sequences cut off by the end of
  // the text.
  if (n == 0 || n > s.size() || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4)) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((b(i) & 0xC0) != 0x80) return 0;
  // E0 with a second byte below A0 is overlong; ED with a second byte above 9F would encode a
  // surrogate.
  if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F))) return 0;
  // F0 below 90 is overlong; F4 above 8F lies beyond U+10FFFF.
  if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F))) return 0;
  return n;
}

std::string switch_text(uint8_t on) { return on ? "on" : "off"; }

// An optional column: its text per MAC.
using Column = std::map<std::string, std::string>;

std::string column_of(const Column& relays, const char* mac) {
  const auto found = relays.find(mac);
  // A MAC with no entry gives an empty cell instead of an error.
  return found == relays.end() ? "" : found->second;
}

void print_table(FILE* out, const std::vector<veludps_module>& modules, const Column* relays,
                 const Column* ifaces) {
  // The header widths match the row format below, so the columns line up.
  std::fprintf(out, "%-17s  %-15s  %5s  %-8s  %-4s  %-4s  ", "MAC", "IP", "PORT", "FIRMWARE", "DHCP", "AUTH");
  if (ifaces) std::fprintf(out, "%-10s  ", "IFACE");
  if (relays) std::fprintf(out, "%-24s  ", "RELAY");
  std::fprintf(out, "%-32s  %s\n", "TYPE", "NAME");
  for (const auto& m : modules) {
    std::fprintf(out, "%-17s  %-15s  %5u  %-8s  %-4s  %-4s  ", m.mac, m.ip, m.port, m.firmware,
                 switch_text(m.dhcp_enabled).c_str(), m.auth_required ? "yes" : "no");
    if (ifaces) std::fprintf(out, "%-10s  ", column_of(*ifaces, m.mac).c_str());
    if (relays) std::fprintf(out, "%-24s  ", column_of(*relays, m.mac).c_str());
    // The precision comes from FIELD, so printing stops at the field's end even without a
    // terminator.
    std::fprintf(out, "%-32.*s  %.*s\n", static_cast<int>(FIELD(m, type_name).size()), m.type_name,
                 static_cast<int>(FIELD(m, name).size()), m.name);
  }
  std::fprintf(out, "%zu device%s found\n", modules.size(), modules.size() == 1 ? "" : "s");
}

void print_json(FILE* out, const std::vector<veludps_module>& modules, const Column* relays,
                const Column* ifaces) {
  std::fputs("[", out);
  for (size_t i = 0; i < modules.size(); ++i) {
    const auto& m = modules[i];
    // Every object after the first starts with a comma, so the array needs no trailing fix-up.
    std::string o = i ? ",\n {" : "\n {";
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap in `"..." + std::string(key)`.
    const auto add_field = [&](const char* key, std::string_view value) {
      o.append("\"").append(key).append("\": ").append(value).append(", ");
    };
    const auto add_text = [&](const char* key, std::string_view value) {
      add_field(key, json_string(value));
    };
    const auto add_number = [&](const char* key, unsigned long value) {
      add_field(key, std::to_string(value));
    };
    const auto add_bool = [&](const char* key, uint8_t value) { add_field(key, value ? "true" : "false"); };
    add_text("mac", FIELD(m, mac));
    add_text("ip", FIELD(m, ip));
    add_text("mask", FIELD(m, mask));
    add_text("gateway", FIELD(m, gateway));
    add_text("filter_ip", FIELD(m, filter_ip));
    add_text("filter_mask", FIELD(m, filter_mask));
    add_number("port", m.port);
    add_number("web_port", m.web_port);
    add_number("tcp_setup_port", m.tcp_setup_port);
    add_text("name", FIELD(m, name));
    add_number("type_code", m.type_code);
    add_text("type_name", FIELD(m, type_name));
    add_text("firmware", FIELD(m, firmware));
    add_bool("dhcp_supported", m.dhcp_supported);
    add_bool("dhcp_enabled", m.dhcp_enabled);
    add_bool("tea_enabled", m.tea_enabled);
    add_bool("nvt_enabled", m.nvt_enabled);
    add_bool("tcp_setup_enabled", m.tcp_setup_enabled);
    add_bool("auth_required", m.auth_required);
    add_bool("web_supported", m.web_supported);
    add_bool("name_supported", m.name_supported);
    add_bool("defaults_supported", m.defaults_supported);
    add_bool("nvt_supported", m.nvt_supported);
    add_bool("tea_supported", m.tea_supported);
    add_bool("tcp_setup_supported", m.tcp_setup_supported);
    add_bool("ip_filter_supported", m.ip_filter_supported);
    add_number("extra_value", m.extra_value);
    add_text("alt_mac", FIELD(m, alt_mac));
    add_bool("alt_mac_differs", m.alt_mac_differs);
    if (ifaces) add_text("iface", column_of(*ifaces, m.mac));
    if (relays) {
      std::string list;
      const std::string text = column_of(*relays, m.mac);
      // Splits the comma list into a JSON array: "a,b" becomes ["a", "b"], and an empty text gives
      // [].
      for (size_t at = 0; at < text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        list += (list.empty() ? "" : ", ") + json_string(std::string_view(text).substr(at, comma - at));
        at = comma + 1;
      }
      o += "\"relays\": [" + list + "], ";
    }
    // Each field ends with ", ", and every object has at least the mac field, so removing two
    // characters drops just the last separator.
    o.resize(o.size() - 2);
    o += "}";
    std::fputs(o.c_str(), out);
  }
  // An empty list prints "[]"; otherwise the closing bracket goes on its own line.
  std::fputs(modules.empty() ? "]\n" : "\n]\n", out);
}

void print_csv(FILE* out, const std::vector<veludps_module>& modules, const Column* relays,
               const Column* ifaces) {
  // Lines end in CRLF. Only the free-text fields go through csv_field; addresses and numbers are
  // printed as they are.
  std::fputs("mac,ip,mask,gateway,port,type_code,type_name,firmware,name,dhcp,auth_required", out);
  std::fputs(ifaces ? ",iface" : "", out);
  std::fputs(relays ? ",relay\r\n" : "\r\n", out);
  for (const auto& m : modules) {
    std::fprintf(out, "%s,%s,%s,%s,%u,%u,%s,%s,%s,%s,%s", m.mac, m.ip, m.mask, m.gateway, m.port, m.type_code,
                 csv_field(FIELD(m, type_name)).c_str(), m.firmware, csv_field(FIELD(m, name)).c_str(),
                 switch_text(m.dhcp_enabled).c_str(), m.auth_required ? "yes" : "no");
    if (ifaces) std::fprintf(out, ",%s", csv_field(column_of(*ifaces, m.mac)).c_str());
    if (relays) std::fprintf(out, ",%s", csv_field(column_of(*relays, m.mac)).c_str());
    std::fputs("\r\n", out);
  }
}

}  // namespace

std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    const size_t n = utf8_length(s);
    // An invalid byte becomes U+FFFD on its own, and scanning resumes at the next byte, so one bad
    // byte costs one replacement.
    if (n == 0) {
      out += "\\ufffd";
      s.remove_prefix(1);
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return out + "\"";
}

void sort_modules(std::vector<veludps_module>& modules) {
  std::sort(modules.begin(), modules.end(), [](const veludps_module& a, const veludps_module& b) {
    // Compares IP first and MAC only on a tie.
    return std::make_tuple(address_value(a.ip), std::string_view(a.mac)) <
           std::make_tuple(address_value(b.ip), std::string_view(b.mac));
  });
}

void print_modules(FILE* out, const std::vector<veludps_module>& modules, OutputFormat format,
                   const Column* relays, const Column* ifaces) {
  // There is no default case, so an out-of-range format prints nothing.
  switch (format) {
    case OutputFormat::table:
      print_table(out, modules, relays, ifaces);
      break;
    case OutputFormat::json:
      print_json(out, modules, relays, ifaces);
      break;
    case OutputFormat::csv:
      print_csv(out, modules, relays, ifaces);
      break;
  }
}

}  // namespace velo
