#pragma once

#include <cstdint>

#include "veloctrl/Control/Custom/Custom.h"

// What the relay does with each message a control client sends, and with the
// connect and end events of its sessions.
namespace relay {

class TUdpsNew;

// The callback for the control server, bound to the relay socket.
veloctrl::TCustom::Callback MakeDispatch(TUdpsNew& udps);

}  // namespace relay
