#pragma once

#include <cstdint>
#include <string>

namespace veloapi {

// An error of the XML access layer, copied out of its error record.
struct TSdkError {
  int32_t Code = 0;
  int32_t SysErrno = 0;
  std::string Message;
  std::string Detail;
};

}  // namespace veloapi
