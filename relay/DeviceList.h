#pragma once

#include <cstddef>
#include <vector>

#include "Udps.pb.h"

// The device list of a search as the replies that carry it to a control
// client. A reply's body must fit one frame, so a long list is split: the
// parts keep the devices in order, every part but the last says "running"
// and the last says "finished", so that a client knows when it has them all.
namespace relay {

std::vector<udpsproto::TCommand> DeviceListReplies(std::vector<udpsproto::TDevice> devices,
                                                   std::size_t max_body);

}  // namespace relay
