#pragma once
// Names of devices that keep them only in their XML documents, read over
// HTTP for lists that did not come from the SDK's own search (a relay's
// control port reports such devices without a name).

#include <vector>

#include "veludps.h"

namespace velo {

// Fills in the name of every such device that answers; the others keep theirs.
void read_names_over_http(std::vector<veludps_module>& devices);

}  // namespace velo
