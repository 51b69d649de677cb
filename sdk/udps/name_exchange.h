#pragma once
// Reading and writing a device's name over one short HTTP/1.0 exchange, for
// device types that keep their name only in their XML documents. Runs on the
// engine's worker; failures are recorded in the engine's error record.

#include <cstdint>
#include <string>
#include <string_view>

namespace vel::udps {

inline constexpr size_t kNameFieldSize = 100;
inline constexpr size_t kMaxHttpAnswer = 99'999;

// GET /values.xml and take the name (see find_device_name). 0 and name
// filled, or -1 (name unchanged).
int fetch_name(const char* ip, uint16_t port, char (&name)[kNameFieldSize]);

// POST a setup document carrying the new name (escaped as XML text) to
// /setup.xml. 0, or -1 when the type keeps no name over HTTP or the exchange
// failed.
int set_name(const char* ip, uint16_t port, std::string_view name, unsigned type_code);

// The text between the first <DeviceName> and the following </DeviceName>
// as UTF-8 (converted from the document's declared encoding) with its XML
// references decoded, cut to 99 bytes at a character boundary; false when
// either tag is missing. Pure, for the fuzzer.
bool find_device_name(std::string_view answer, std::string& name);

// The whole POST request that set_name sends.
std::string set_name_request(std::string_view name);

}  // namespace vel::udps
