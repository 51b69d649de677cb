#pragma once

// The record side of an exchange, bound to a module slot: parsing a received
// or loaded document into the slot's records (with the slot's on_parse and
// on_parsed hooks), and preparing outgoing setup documents.

#include <cstddef>
#include <cstdint>

#include "module_table.h"

namespace vel::xml {

// Parses `text` as a document of `kind` into the slot's records. The caller
// holds the parse lock. 0, or -1 with code 5 or 45 in the slot's record.
int parse_into_slot(int id, char* text, int32_t length, Kind kind);

// Rewrites an outgoing setup document in place within `size` bytes.
// Returns 0 or an error code.
int32_t normalize_outgoing(char* area, std::size_t size);

// Writes a setup record as a document into a zeroed area of area_size bytes.
// Returns 0 or an error code.
int32_t serialize_record(const velxml_setup& setup, const velxml_setup_counts& counts, char* out);

}  // namespace vel::xml
