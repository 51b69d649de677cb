// The address text of a TCP session, "scheme://host:port/path".
#pragma once

#include <string>
#include <string_view>

namespace velotcp {

struct Url {
  std::string scheme;  // at most 9 characters
  std::string host;    // at most 99 characters
  int port = 0;        // 0 when absent or out of range
  std::string path;    // at most 99 characters, empty when absent
};

// Reads the parts in order and stops at the first one that does not match;
// the parts after it stay empty. raw://10.0.0.5:50123/x gives raw, 10.0.0.5,
// 50123, x; raw://10.0.0.5 gives port 0 and an empty path.
Url ParseUrl(std::string_view text);

}  // namespace velotcp
