// A tiny HTTP server on 127.0.0.1 (system-assigned port) that answers each
// connection with scripted bytes, for byte-exact device answers in tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xmltest {

struct Reply {
  std::string bytes;    // sent as they are, then the connection is closed
  bool silent = false;  // accept and read the request, then say nothing until the client leaves
};

class ScriptServer {
 public:
  explicit ScriptServer(std::function<Reply(const std::string& request)> answer);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return port_; }
  // Every request received so far, whole (header and body).
  std::vector<std::string> requests();
  // Waits until at least n requests have arrived.
  void wait_requests(std::size_t n);

 private:
  void serve();
  void handle(int fd);

  std::function<Reply(const std::string&)> answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// "HTTP/1.0 <status> X\r\n...\r\n\r\n<body>"
std::string http_answer(int status, const std::string& body);

}  // namespace xmltest
