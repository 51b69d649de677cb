#pragma once
// The login of devices that demand authorisation: the password is asked on
// the terminal (without echo) or read as one line from standard input, never
// taken from the command line.

#include <optional>
#include <string>
#include <string_view>

namespace velo {

// The password for user; nullopt when none could be read.
std::optional<std::string> read_password(std::string_view user);

// Devices take the login in Latin-1, one byte per character: UTF-8 text is
// converted, characters beyond Latin-1 become '?', and bytes that are not
// UTF-8 are kept as they are.
std::string to_latin1(std::string_view utf8);

}  // namespace velo
