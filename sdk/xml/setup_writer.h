#pragma once

#include <span>

#include "velxml_records.h"

namespace vel::xml {

// Writes a setup record as a document after the text already in the area
// (which the caller has zeroed): the XML declaration, <Root>, every section
// in table order with every field (empty ones too) on a line of its own, and
// the counted entries of each list. Field text is escaped as XML text.
// Returns 0, or 12 ("File size >= buffer_size_max") when the document does
// not fit the area with its NUL; the area is then left as it was.
int serialize_setup(const velxml_setup& setup, const velxml_setup_counts& counts, std::span<char> area);

}  // namespace vel::xml
