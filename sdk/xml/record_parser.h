#pragma once

#include <cstddef>
#include <cstdint>

#include "record_tables.h"

namespace vel::xml {

// Reads a values or setup document into its record and counts, which are
// zeroed first. A root element written with a prefix ("<val:Root ...>",
// "<set:Root ...>") is repaired in the text to "<Root>" first; a values
// document of a meter-reporting device (Model 45, 55, 57, 58) is read a second
// time for its meters and inputs, which also alters the text in place.
// Fields delivered before a fault of the document are kept.
// Returns the event parser's result: negative when the text could not be
// parsed at all (the caller reports "XML file not valid"), else 0 or the
// positive number of the document's first fault.
int parse_document(Kind kind, char* text, std::size_t length, void* record, int32_t* counts);

inline int parse_values(char* text, std::size_t length, velxml_values& record, velxml_values_counts& counts) {
  return parse_document(Kind::values, text, length, &record, &counts.BinaryInSet);
}
inline int parse_setup(char* text, std::size_t length, velxml_setup& record, velxml_setup_counts& counts) {
  return parse_document(Kind::setup, text, length, &record, &counts.BinaryInSet);
}

}  // namespace vel::xml
