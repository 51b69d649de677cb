/*
 * Derives a TEA setup key from the MD5 of a login, and offers it as a C entry point that joins
 * user and password and installs the key.
 */
#include "setup_key.h"

#include <openssl/evp.h>

#include <string>

namespace vel::udps {
namespace {

// Reads four bytes as a big-endian word: bytes 12 34 56 78 give 0x12345678.
uint32_t word_at(const unsigned char* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

veludps_tea_key setup_key_from_login(std::string_view login) {
  unsigned char digest[EVP_MAX_MD_SIZE] = {};
  unsigned int length = 0;
  EVP_Digest(login.data(), login.size(), digest, &length, EVP_md5(), nullptr);
  return {word_at(digest + 12), word_at(digest + 8), word_at(digest + 4), word_at(digest), 0x9E3779B9u};
}

}  // namespace vel::udps

extern "C" int veludps_setup_keys_from_login(const char* user, const char* password) {
  // A null user or password counts as empty.
  std::string login = user ? user : "";
  login += password ? password : "";
  const veludps_tea_key key = vel::udps::setup_key_from_login(login);
  return veludps_set_setup_tea_keys(key.k0, key.k1, key.k2, key.k3);
}
