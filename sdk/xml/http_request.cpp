/*
 * Builds the HTTP/1.0 request texts sent to a device: a Basic authorization line from user and
 * password, the setup GET, and setup POSTs. Each POST is copied in full, NUL-terminated, into a
 * caller's area, or refused with code 12 when it does not fit.
 */
#include "http_request.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base64.h"
#include "text.h"

namespace vel::xml {

namespace {

constexpr int code_file_too_large = 12;

// Copies `text` with its terminator into `out`, or refuses when it does not fit.
int store(const std::string& text, std::span<char> out) {
  // The terminator needs room too, so a 20-byte text needs an area of at least 21 bytes.
  if (text.size() >= out.size()) return code_file_too_large;
  std::memcpy(out.data(), text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

std::string basic_authorization_line(const char* user, const char* password) {
  if (!user || !*user) return {};
  // user and password are each shorter than 100 characters, so both areas hold them.
  char credentials[200] = {};
  int n = std::snprintf(credentials, sizeof credentials, "%s:%s", user, password ? password : "");
  // snprintf returns the untruncated length, so it is clamped to what the 200-byte area holds; a
  // negative result (encoding error) leaves no credentials.
  std::size_t used = n < 0 ? 0 : std::min<std::size_t>(n, sizeof credentials - 1);
  char encoded[300] = {};
  std::size_t length = base64_encode({reinterpret_cast<const uint8_t*>(credentials), used}, encoded,
                                     sizeof encoded - 1, nullptr);
  return "Authorization: Basic " + std::string(encoded, length) + "\r\n";
}

std::string setup_request(const char* user, const char* password) {
  return "GET /setup.xml HTTP/1.0\r\n" + basic_authorization_line(user, password) + "\r\n";
}

int compose_setup_post(std::string_view authorization, std::string_view document, std::span<char> out) {
  std::string request = "POST /setup.xml HTTP/1.0\r\n";
  request += authorization;
  request += "Content-Type: text/xml\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n";
  request += document;
  return store(request, out);
}

int compose_snmp_manager_post(const char* address, int port, std::span<char> out) {
  std::string document =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<SnmpTraps>\n<Entry>\n<Idx>1</Idx>\n"
      "<Community>public</Community>\n<IPaddr>" +
      xml_escape(address ? address : "") + "</IPaddr>\n<Port>" + std::to_string(port) +
      "</Port>\n<E>1</E>\n</Entry>\n</SnmpTraps>\n</Root>";
  // An empty authorization is passed, so this POST carries no credentials.
  return compose_setup_post({}, document, out);
}

}  // namespace vel::xml
