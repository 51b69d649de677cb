// The XML documents a simulated device serves: its setup document (kept as a
// tree, changed by POSTs) and its values document with live readings, in the
// element dialect, or in the attribute dialect of the meter models.
#pragma once

#include <string>

#include "fleet.h"
#include "xml_element.h"

namespace devsim {

// The Agent Model of a device: its own setting, else derived from its type.
int device_model(const Device& device);
bool meter_model(int model);

// The device's setup tree, made from its type at first use.
XmlElement& setup_tree(Device& device);

std::string setup_document(Device& device);
std::string values_document(Device& device);

// Applies a POSTed setup document to the device (what the next GET returns).
// Its identity (Agent) is not changed; the network name renames the device.
// False when the document cannot be read.
bool apply_setup_document(Device& device, std::string_view document, bool& renamed);

}  // namespace devsim
