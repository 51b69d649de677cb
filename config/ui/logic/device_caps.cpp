/*
 * Answers from a fixed list of codes and ranges; every other code gets false.
 */
#include "device_caps.h"

namespace velconfig {

bool SupportsXmlConfig(uint8_t code) {
  return (code >= 2 && code <= 6) || code == 8 || (code >= 10 && code <= 17) || (code >= 21 && code <= 26) ||
         code == 34 || code == 39 || code == 40;
}

}  // namespace velconfig
