#pragma once
// Whether a setup relay runs on this machine: the desktop program always
// works through it, and velo does the same when one holds UDP port 9999.

namespace velo {

// True when a socket of this machine (this network namespace) is bound to UDP port 9999.
bool local_relay_running();

}  // namespace velo
