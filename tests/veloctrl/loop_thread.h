// An event loop running on a thread of its own, as in the relay. Tests hand
// work to it with Run and wait for the result, so sessions are touched on the
// loop's thread only.
#pragma once

#include <event2/event.h>
#include <event2/thread.h>

#include <functional>
#include <future>
#include <thread>

class LoopThread {
 public:
  LoopThread() {
    static const int threads_ready = evthread_use_pthreads();
    (void)threads_ready;
    base_ = event_base_new();
    thread_ = std::thread([this] { event_base_loop(base_, EVLOOP_NO_EXIT_ON_EMPTY); });
  }
  ~LoopThread() {
    Run([this] { event_base_loopbreak(base_); });
    thread_.join();
    event_base_free(base_);
  }
  event_base* base() const { return base_; }

  template <typename F>
  auto Run(F work) -> decltype(work()) {
    using Result = decltype(work());
    std::packaged_task<Result()> task(std::move(work));
    auto done = task.get_future();
    auto* posted = new std::function<void()>([&task] { task(); });
    event_base_once(
        base_, -1, EV_TIMEOUT,
        [](int, short, void* arg) {
          auto* fn = static_cast<std::function<void()>*>(arg);
          (*fn)();
          delete fn;
        },
        posted, nullptr);
    return done.get();
  }

 private:
  event_base* base_;
  std::thread thread_;
};
