#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace vel {

size_t base64_encode(std::span<const uint8_t> in, char* out, size_t out_size, int* error) {
  const size_t length = 4 * ((in.size() + 2) / 3);
  if (error != nullptr) *error = 0;
  if (out == nullptr) return length;
  if (out_size < length) {
    if (error != nullptr) *error = 1;
    return 0;
  }
  // OpenSSL appends a terminator that the caller's buffer need not hold, so
  // each chunk is encoded aside and copied without it.
  constexpr size_t kBlock = 3 * 1024;
  size_t done = 0;
  char tail[4 * kBlock / 3 + 1];
  while (done < in.size()) {
    const size_t n = std::min(kBlock, in.size() - done);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(tail), in.data() + done, int(n));
    std::memcpy(out + 4 * (done / 3), tail, size_t(written));
    done += n;
  }
  return length;
}

}  // namespace vel
