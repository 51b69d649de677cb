#pragma once
// Prints found devices as a table for people, or as JSON or CSV for scripts.
// One printer for every command that lists devices.

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veludps.h"

namespace velo {

enum class OutputFormat { table, json, csv };

// Sorts by IP address (numerically), then MAC, so runs compare line by line.
void sort_modules(std::vector<veludps_module>& modules);

// relays, when given: per MAC the relays that saw the device ("a,b"), shown
// as one more column (RELAY; "relays" in JSON, "relay" in CSV); ifaces: per
// MAC the interface the device answered on (IFACE; "iface").
void print_modules(FILE* out, const std::vector<veludps_module>& modules, OutputFormat format,
                   const std::map<std::string, std::string>* relays = nullptr,
                   const std::map<std::string, std::string>* ifaces = nullptr);

// JSON string literal of text (quotes included); bytes that are not valid
// UTF-8 become U+FFFD so the document stays valid.
std::string json_string(std::string_view text);

}  // namespace velo
