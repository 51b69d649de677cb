/*
 * Drives one epoll instance on the calling thread. watch stores each descriptor's handler behind a
 * shared pointer keyed by fd. run waits no longer than the earliest timer, calls the handlers of
 * ready descriptors, then fires every due timer in time order. stop takes effect after the current
 * handler or timer returns.
 */
#include "loop.h"

#include <cerrno>
#include <stdexcept>
#include <sys/epoll.h>
#include <unistd.h>

namespace devsim {

Loop::Loop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_ < 0) throw std::runtime_error("epoll_create1 failed");
}

Loop::~Loop() { close(epoll_); }

bool Loop::watch(int fd, uint32_t events, Handler handler) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return false;
  // The shared pointer lets run keep a handler alive while that handler calls forget on its own
  // fd.
  handlers_[fd] = std::make_shared<Handler>(std::move(handler));
  return true;
}

void Loop::change(int fd, uint32_t events) {
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
}

void Loop::forget(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  handlers_.erase(fd);
}

void Loop::after(std::chrono::milliseconds delay, std::function<void()> action) {
  timers_.emplace(Clock::now() + delay, std::move(action));
}

void Loop::run() {
  running_ = true;
  epoll_event events[256];
  while (running_) {
    int timeout = -1;
    if (!timers_.empty()) {
      // Rounding up keeps epoll from waking a fraction of a millisecond early and spinning with a
      // zero timeout. An overdue timer gives 0.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now());
      timeout = int(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
    }
    int n = epoll_wait(epoll_, events, 256, timeout);
    if (n < 0 && errno != EINTR) throw std::runtime_error("epoll_wait failed");
    for (int i = 0; i < n && running_; ++i) {
      auto it = handlers_.find(events[i].data.fd);
      if (it == handlers_.end()) continue;
      auto handler = it->second;  // kept alive even if the handler forgets its fd
      (*handler)(events[i].events);
    }
    auto now = Clock::now();
    while (running_ && !timers_.empty() && timers_.begin()->first <= now) {
      // The action is moved out and erased before it runs, so it may call after() itself.
      auto action = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      action();
    }
  }
}

}  // namespace devsim
