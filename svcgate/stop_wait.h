// Waiting for a stopped service: query, then one-second sleeps, giving up when the timeout has run out.
#pragma once

#include <functional>

namespace svcgate {

// Queries is_stopped until it answers true (returns true) or the timeout has run out (returns false).
// A timeout t >= 0 allows t + 2 queries with a sleep between each two; t < 0 allows one query.
bool wait_until_stopped(int timeout, const std::function<bool()>& is_stopped,
                        const std::function<void()>& sleep_one_second);

}  // namespace svcgate
