// A small epoll loop: descriptors with handlers and one-shot timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

namespace devsim {

class Loop {
 public:
  using Clock = std::chrono::steady_clock;
  using Handler = std::function<void(uint32_t events)>;

  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Watches fd for events (EPOLLIN, EPOLLOUT); false if epoll refuses it.
  bool watch(int fd, uint32_t events, Handler handler);
  void change(int fd, uint32_t events);
  // Stops watching fd (safe from within its own handler); does not close it.
  void forget(int fd);
  void after(std::chrono::milliseconds delay, std::function<void()> action);
  // Runs until stop() is called.
  void run();
  void stop() { running_ = false; }

 private:
  int epoll_ = -1;
  bool running_ = false;
  std::unordered_map<int, std::shared_ptr<Handler>> handlers_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;
};

}  // namespace devsim
