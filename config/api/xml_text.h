#pragma once

#include <string>
#include <string_view>

namespace veloapi {

// `text` escaped for XML character data (& < > " ').
std::string EscapeXmlText(std::string_view text);

}  // namespace veloapi
