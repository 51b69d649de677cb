#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vel::xml {

// Every request text and document built here fits an area of this size
// together with its terminating NUL, or is refused.
inline constexpr std::size_t area_size = 20000;

inline constexpr std::string_view values_request = "GET /values.xml HTTP/1.0\r\n\r\n";

// "Authorization: Basic <base64 of user:password>\r\n", or empty when the
// user name is empty (the password may be empty).
std::string basic_authorization_line(const char* user, const char* password);

// The setup GET, with an Authorization line when the user name is set.
std::string setup_request(const char* user, const char* password);

// Writes the POST of a setup document into `out` (NUL-terminated).
// Returns 0, or 12 when the request would not fit the area.
int compose_setup_post(std::string_view authorization, std::string_view document, std::span<char> out);

// Writes the POST that sets the first SNMP trap destination into `out`.
// Returns 0, or 12 when it would not fit.
int compose_snmp_manager_post(const char* address, int port, std::span<char> out);

}  // namespace vel::xml
