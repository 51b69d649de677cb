#pragma once
// Whether a setup relay runs on this machine. velo and Velo_Config search
// through it when one holds UDP port 9999, and broadcast directly otherwise.

namespace velo {

// True when a socket of this machine (this network namespace) is bound to UDP port 9999.
bool local_relay_running();

}  // namespace velo
