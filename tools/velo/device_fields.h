#pragma once
// The settings and facts of a found device by name, as people read them:
// one table for every command that shows or compares devices field by field.

#include <string>
#include <string_view>
#include <vector>

#include "veludps.h"

namespace velo {

// ip, mask, gateway, port, name, firmware, dhcp, tcp_setup, nvt,
// tea (on/off), filter_ip, filter_mask, auth (yes/no).
std::string device_field(const veludps_module& device, std::string_view field);

// A value as people read it: a name in quotes (so an empty one shows).
std::string shown(std::string_view field, const std::string& value);

// The fields a watch compares between two searches.
extern const std::vector<std::string_view> kWatchedFields;

}  // namespace velo
