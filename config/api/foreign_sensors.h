// Removal of sensor entries a device does not have from a setup document
// before it is uploaded, so that a configuration saved from one device can
// be sent to another of a smaller kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veloapi {

// The filter's result when the document's structure does not allow it.
inline constexpr int32_t kSensorFilterStructureError = -8;

// Reads optional blanks and decimal digits from [text, end), stopping at the
// first other byte; saturates at the largest 32-bit value.
uint32_t ReadDecimal(const char* text, const char* end);

// Edits `document` in place: drops every <Entry> of its <SenSet> whose <ID>
// `is_own_sensor` rejects and cuts the text after the root's closing tag.
// Returns 0, or kSensorFilterStructureError (the text may then be partly
// edited), which a document without a root closing tag always gets. A
// document with a root but without a <SenSet> is left as it is.
int32_t RemoveForeignSensors(std::string& document, const std::function<bool(uint32_t id)>& is_own_sensor);

}  // namespace veloapi
