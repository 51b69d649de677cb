#pragma once

#include <set>
#include <string>

namespace velo {

// Leaves out the entries of a setup document's sensor list whose ID is not
// among `ids` (the sensors the device has), so that a configuration saved
// from another device can be sent. Works on the text as it is. False when the
// list's structure does not allow it (a closing tag without an opening one,
// or an unclosed list); the document is then unchanged.
bool keep_own_sensors(std::string& document, const std::set<long>& ids);

}  // namespace velo
