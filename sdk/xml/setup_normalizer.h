#pragma once

#include <span>

namespace vel::xml {

// Rewrites an outgoing setup document in place before it is sent: only
// elements and their text are kept (no attributes, comments, processing
// instructions; references stay replaced and are not escaped again), the
// elements the device sets itself (Agent, the readings, network address,
// clock, system name, user accounts) are left out, every Idx becomes the
// first child of its element, runs of line feeds become one, and the XML
// declaration leads. `area` is the document's area: the document is read up
// to its NUL and the result, with its NUL, must fit the area.
// Returns 0, or 5 (memory), 45 (not parsable), 85 (more elements wait for
// an Idx than there are), 12 (the result does not fit, or more than 1000 Idx)
// with the area left as it was.
int normalize_setup_document(std::span<char> area);

}  // namespace vel::xml
