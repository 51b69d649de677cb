/*
 * Repeats the stopped query, sleeping one second between tries, until it answers true or the
 * allowed sleeps run out.
 */
#include "stop_wait.h"

namespace svcgate {

bool wait_until_stopped(int timeout, const std::function<bool()>& is_stopped,
                        const std::function<void()>& sleep_one_second) {
  int remaining = timeout;
  while (!is_stopped()) {
    // With timeout 0: query, sleep, query, then give up.
    if (remaining < 0) return false;
    --remaining;
    sleep_one_second();
  }
  return true;
}

}  // namespace svcgate
