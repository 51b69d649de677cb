/*
 * Checks the device type table: type_display_name maps a type code to a model name, with fixed
 * names for codes 0 and 1 and one shared name for codes 27 and above, and each type_* predicate
 * tells which codes have a given capability.
 */
#include "device_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace vel::udps;

TEST(DeviceTypes, DisplayNames) {
  EXPECT_STREQ(type_display_name(0), "Unspecified device");
  EXPECT_STREQ(type_display_name(1), "Development version");
  std::set<std::string> models;
  for (unsigned code = 2; code <= 26; ++code) {
    const std::string name = type_display_name(code);
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 100u);
    models.insert(name);
  }
  // Codes 2 to 26 give 25 distinct names, so no two models share one.
  EXPECT_EQ(models.size(), 25u);  // one name per model
  for (unsigned code : {27u, 30u, 31u, 32u, 65535u})
    EXPECT_STREQ(type_display_name(code), "Reserved for future devices");
}

// Collects the codes from 0 to 39 for which the predicate holds, reaching past the model codes
// into the reserved range.
std::set<unsigned> codes_where(bool (*test)(unsigned)) {
  std::set<unsigned> set;
  for (unsigned code = 0; code < 40; ++code)
    if (test(code)) set.insert(code);
  return set;
}

TEST(DeviceTypes, CapabilitySets) {
  const std::set<unsigned> name_types = {2, 3, 4, 6, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26};
  const std::set<unsigned> serial = {0, 7, 9, 18, 19};
  std::set<unsigned> every;
  for (unsigned code = 0; code < 40; ++code) every.insert(code);
  EXPECT_EQ(codes_where(type_web), (std::set<unsigned>{2,  3,  4,  5,  6,  8,  10, 11, 12, 13, 14,
                                                       15, 16, 17, 20, 21, 22, 23, 24, 25, 26}));
  EXPECT_EQ(codes_where(type_defaults), (std::set<unsigned>{2, 13, 14, 15, 16, 17, 20, 22, 23, 24, 25, 26}));
  EXPECT_EQ(codes_where(type_nvt), serial);
  EXPECT_EQ(codes_where(type_tea), serial);
  EXPECT_EQ(codes_where(type_ip_filter), serial);
  EXPECT_EQ(codes_where(type_tcp_setup), every);
  EXPECT_EQ(codes_where(type_name), name_types);
  EXPECT_EQ(codes_where(type_http_name), name_types);
}

}  // namespace
