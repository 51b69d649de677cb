#pragma once

#include <cstddef>
#include <string>

#include "velxml_records.h"

namespace vel::xml {

// Devices of Models 45, 55, 57 and 58 report their meters and inputs in an
// attribute-based dialect: <Meter><Name>L1</Name><Val id="3" alarm_end="2300">
// <Name>U</Name><Exp>-1</Exp>...</Val></Meter> and <Input id="1" cfg="6">.
// Reads the text again with the tree parser (which alters it in place) and
// appends one sensor entry per Val and one binary input entry per Input after
// the entries already in the record, as far as the lists hold.
void meter_pass(char* text, std::size_t length, velxml_values& values, velxml_values_counts& counts);

// An integer v scaled by 10^exponent as decimal text: 235 and -1 give "23.5",
// 5 and -2 give "0.05", 235 and 2 give "23500"; at most 31 characters.
std::string scaled_decimal(long long v, int exponent);

}  // namespace vel::xml
