#include "ServiceHost.h"

#include <event2/event.h>
#include <sys/eventfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <thread>

namespace relay {
namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The loop thread leaves its loop from inside, when the stop event fires:
// nothing but one eventfd crosses between the threads.
void OnStop(int, short, void* loop) { event_base_loopbreak(static_cast<event_base*>(loop)); }

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void RunService(event_base* loop) {
  const int stop_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  event* stop_event = stop_fd < 0 ? nullptr : event_new(loop, stop_fd, EV_READ, &OnStop, loop);
  if (!stop_event || event_add(stop_event, nullptr) != 0) {
    if (stop_fd >= 0) close(stop_fd);
    throw std::runtime_error("cannot create the stop event of the loop thread");
  }

  // All relay work happens on this thread; the loop sleeps until there is work.
  std::thread loop_thread([loop] { event_base_loop(loop, EVLOOP_NO_EXIT_ON_EMPTY); });
  sd_notify(0, "READY=1");

  // The stop control is checked every two seconds, and seen at once when it comes.
  const sigset_t set = StopSignals();
  const timespec two_seconds{2, 0};
  while (sigtimedwait(&set, nullptr, &two_seconds) < 0) {
  }

  sd_notify(0, "STOPPING=1");
  const std::uint64_t one = 1;
  if (write(stop_fd, &one, sizeof one) != sizeof one) std::terminate();  // an eventfd takes it
  loop_thread.join();
  event_free(stop_event);
  close(stop_fd);
}

}  // namespace relay
