// The device-type table: display names and the capabilities of the types
// whose answers carry no extension list.
#pragma once

namespace vel::udps {

// Display name of a type code: "Unspecified device" (0), "Development
// version" (1), the model names of 2-26, else "Reserved for future devices".
const char* type_display_name(unsigned type_code);

bool type_web(unsigned type_code);
bool type_defaults(unsigned type_code);
bool type_nvt(unsigned type_code);
bool type_tea(unsigned type_code);
bool type_tcp_setup(unsigned type_code);
bool type_name(unsigned type_code);
bool type_ip_filter(unsigned type_code);
// Types that keep their name only in their XML documents, read and written over HTTP.
bool type_http_name(unsigned type_code);

}  // namespace vel::udps
