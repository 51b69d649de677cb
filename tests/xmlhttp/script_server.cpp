/*
 * Runs an HTTP test server on a loopback port chosen by the system, handling one connection at a
 * time on its own thread. The constructor binds, listens and starts serve, which polls the
 * listener so stop_ is checked every 50 ms and hands each accepted socket to handle. handle reads
 * the whole request and asks the answer callback for a Reply. It then records the request under
 * mutex_, wakes wait_requests, and either sends the bytes or stays silent until the client closes
 * or the server stops. The destructor sets stop_ and joins the thread before closing the listener,
 * so the thread never polls a closed descriptor.
 */
#include "script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace xmltest {

namespace {

constexpr int poll_ms = 50;

// Reads one request: the header and as many body bytes as Content-Length says.
std::string read_request(int fd, const std::atomic<bool>& stop) {
  std::string text;
  char buffer[4096];
  while (!stop) {
    // A request is complete once the blank line after the header has arrived and the body holds
    // Content-Length bytes. With the header ending at 100 and a length of 20, 124 bytes are
    // needed. Without the field the length is 0.
    std::size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length = 0;
      std::size_t field = text.find("Content-Length: ");
      if (field != std::string::npos && field < end)
        length = std::strtoul(text.c_str() + field + 16, nullptr, 10);
      if (text.size() >= end + 4 + length) break;
    }
    pollfd p{fd, POLLIN, 0};
    // A timeout only loops back so that stop is checked again.
    if (poll(&p, 1, poll_ms) <= 0) continue;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // A closed or failed connection ends the read with whatever has arrived so far.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

std::string http_answer(int status, const std::string& body) {
  return "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Type: text/xml\r\n\r\n" + body;
}

ScriptServer::ScriptServer(std::function<Reply(const std::string&)> answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("script server: cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptServer::~ScriptServer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::vector<std::string> ScriptServer::requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

void ScriptServer::wait_requests(std::size_t n) {
  std::unique_lock<std::mutex> hold(mutex_);
  arrived_.wait(hold, [&] { return requests_.size() >= n; });
}

void ScriptServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, poll_ms) <= 0) continue;
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) continue;
    handle(fd);
    close(fd);
  }
}

void ScriptServer::handle(int fd) {
  std::string request = read_request(fd, stop_);
  Reply reply = answer_(request);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(request);
  }
  arrived_.notify_all();
  if (reply.silent) {
    char byte;
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, poll_ms) > 0 && recv(fd, &byte, 1, 0) <= 0) return;
    }
    return;
  }
  std::size_t sent = 0;
  while (sent < reply.bytes.size()) {
    ssize_t n = send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace xmltest
