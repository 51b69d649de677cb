// A non-blocking TCP connection of a device service: it collects what
// arrives, hands it to the service, and writes replies as the socket takes them.
#pragma once

#include <functional>
#include <string>

#include "loop.h"

namespace devsim {

class Stream {
 public:
  // The service gets the bytes received so far (it may consume them) and
  // returns bytes to send; it sets close_after to end once they are sent.
  using Service = std::function<std::string(std::string& received, bool& close_after)>;

  Stream(Loop& loop, int fd, Service service, std::function<void(Stream*)> on_closed);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void send(const std::string& bytes);

 private:
  void on_events(uint32_t events);
  void flush();
  void finish();

  Loop& loop_;
  int fd_;
  Service service_;
  std::function<void(Stream*)> on_closed_;
  std::string in_, out_;
  bool close_after_ = false;
  bool closed_ = false;
};

}  // namespace devsim
