/*
 * Fills a values record from a meter document. Each Meter that has a Name adds one sensor entry
 * per Val child, and each Input adds one binary-input entry, until the record's limits are
 * reached. Texts come from child elements and flags from attributes. Alarm limits are turned into
 * decimal text by scaled_decimal.
 */
#include "meter_pass.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "record_tables.h"
#include "text.h"
#include "xml_tree.h"

namespace vel::xml {
namespace {

const char* child_text(const XmlNode* e, std::string_view name) {
  const XmlNode* c = xml_child(e, name);
  return c ? xml_text(c) : nullptr;
}

long long attr_int(const XmlNode* e, std::string_view name) {
  const char* v = xml_attr(e, name);
  // A missing attribute counts as 0; strtoll stops at the first non-digit, so "12ab" gives 12.
  return v ? std::strtoll(v, nullptr, 10) : 0;
}

template <std::size_t N, std::size_t Size>
void store(char (&list)[N][Size], std::size_t entry, std::string_view text) {
  append_field(list[entry], Size, text);
}

// exponent is shared across calls, so a Val without Exp reuses the last exponent seen, even one
// from an earlier Meter.
void add_sensor(const XmlNode* meter, const XmlNode* val, int& exponent, velxml_values& v, std::size_t i) {
  // The name is the meter's Name, a dot, then the Val's Name; it ends in the dot when the Val has
  // no Name.
  std::string name = xml_text(xml_child(meter, "Name"));
  name += '.';
  if (const char* own = child_text(val, "Name")) name += own;
  store(v.Root_SenSet_Entry_Name, i, name);
  const char* units = child_text(val, "Units");
  if (!units) units = child_text(val, "Unit");
  if (units) store(v.Root_SenSet_Entry_Units, i, units);
  store(v.Root_SenSet_Entry_ID, i, std::to_string(attr_int(val, "id")));
  if (const char* exp = child_text(val, "Exp")) {
    store(v.Root_SenSet_Entry_Exp, i, exp);
    exponent = std::atoi(exp);
  }
  if (const char* value = child_text(val, "Value")) store(v.Root_SenSet_Entry_Value, i, value);
  store(v.Root_SenSet_Entry_Min, i, scaled_decimal(attr_int(val, "alarm_end"), exponent));
  store(v.Root_SenSet_Entry_Max, i, scaled_decimal(attr_int(val, "alarm_start"), exponent));
  store(v.Root_SenSet_Entry_Hyst, i, scaled_decimal(attr_int(val, "hyst"), exponent));
  if (const char* state = child_text(val, "State")) store(v.Root_SenSet_Entry_State, i, state);
  const long long cfg = attr_int(val, "cfg");
  // cfg bit 3 (value 8) sets EmailSMS and bit 2 (value 4) sets SNMPTrap; Calib is always written
  // as "0".
  store(v.Root_SenSet_Entry_EmailSMS, i, cfg & 8 ? "1" : "0");
  store(v.Root_SenSet_Entry_SNMPTrap, i, cfg & 4 ? "1" : "0");
  store(v.Root_SenSet_Entry_Calib, i, "0");
}

void add_input(const XmlNode* input, velxml_values& v, std::size_t i) {
  if (const char* name = child_text(input, "Name")) store(v.Root_BinaryInSet_Entry_Name, i, name);
  store(v.Root_BinaryInSet_Entry_ID, i, std::to_string(attr_int(input, "id")));
  if (const char* state = child_text(input, "State")) store(v.Root_BinaryInSet_Entry_State, i, state);
  if (const char* value = child_text(input, "Value")) store(v.Root_BinaryInSet_Entry_Value, i, value);
  const long long cfg = attr_int(input, "cfg");
  // Alarm is "2" when cfg bit 1 is clear, otherwise "1" or "0" by bit 2: cfg 6 gives "1" and cfg 4
  // gives "2".
  store(v.Root_BinaryInSet_Entry_Alarm, i, !(cfg & 2) ? "2" : cfg & 4 ? "1" : "0");
  store(v.Root_BinaryInSet_Entry_EmailSMS, i, cfg & 8 ? "1" : "0");
  store(v.Root_BinaryInSet_Entry_SNMPTrap, i, cfg & 16 ? "1" : "0");
}

}  // namespace

std::string scaled_decimal(long long v, int exponent) {
  constexpr std::size_t max_length = 31;
  // Digits of |v|, computed without negating the most negative value.
  std::string digits;
  unsigned long long magnitude =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude > 0);

  std::string out = v < 0 ? "-" : "";
  if (exponent > 0) {
    out += digits;
    // Zero gets no trailing zeros: (0, 3) gives "0", while (12, 3) gives "12000".
    if (v != 0) out.append(std::min<std::size_t>(exponent, max_length), '0');
  } else if (exponent < 0) {
    const std::size_t places = std::min<std::size_t>(-static_cast<long long>(exponent), max_length);
    // Pads so that at least one digit comes before the point: (5, -2) gives digits "005" and the
    // text "0.05"; (-1234, -2) gives "-12.34".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    out += digits.substr(0, digits.size() - places);
    out += '.';
    out += digits.substr(digits.size() - places);
  } else {
    out += digits;
  }
  // Any longer result is cut to 31 characters, which can drop digits from the end.
  if (out.size() > max_length) out.resize(max_length);
  return out;
}

void meter_pass(char* text, std::size_t length, velxml_values& values, velxml_values_counts& counts) {
  // Records hold UTF-8: a document declared in another encoding is read from
  // a converted copy, any other in place.
  const std::string_view document(text, length);
  std::string converted = to_utf8(document, xml_declared_encoding(document));
  // When conversion leaves the text unchanged, the caller's buffer itself is parsed rather than
  // the copy.
  const bool in_place = converted == document;
  const XmlTree tree(in_place ? xml_parse_text(text, length)
                              : xml_parse_text(converted.data(), converted.size()));
  int exponent = 0;
  // The counts go on from their incoming values, so new entries are appended after any already in
  // the record.
  for (XmlNode* meter = xml_child(tree.get(), "Meter"); meter; meter = xml_next(meter)) {
    if (!xml_child(meter, "Name")) continue;
    for (XmlNode* val = xml_child(meter, "Val"); val; val = xml_next(val)) {
      // A full sensor list ends only the inner loop; later Meters are still visited but add
      // nothing.
      if (counts.SenSet >= VELXML_VALUES_MAX_SenSet) break;
      add_sensor(meter, val, exponent, values, static_cast<std::size_t>(counts.SenSet++));
    }
  }
  for (XmlNode* input = xml_child(tree.get(), "Input"); input; input = xml_next(input)) {
    if (counts.BinaryInSet >= VELXML_VALUES_MAX_BinaryInSet) break;
    add_input(input, values, static_cast<std::size_t>(counts.BinaryInSet++));
  }
}

}  // namespace vel::xml
