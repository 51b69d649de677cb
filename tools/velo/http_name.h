#pragma once
// Setting a device's name over HTTP, for device types that keep their name
// only in their XML documents: a setup relay carries no name for them.

#include <string>

namespace velo {

// POSTs a setup document that holds only the name (escaped) to the device's
// web server at ip:port. The device may still be applying a setup that
// moved it, so failed connections are tried again for up to 15 seconds.
// "" on success, else what went wrong.
std::string set_name_over_http(const std::string& ip, int port, const std::string& name);

}  // namespace velo
