// One-shot HTTP/1.0 exchanges with a device: non-blocking connect with a
// 2-second wait, one send, and a read until the peer closes or stays silent
// for 2 seconds, bounded to 99,999 bytes.

#include "name_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine_state.h"
#include "packet.h"
#include "text.h"

namespace vel::udps {
namespace {

// The same 2 s bound applies to the connect, to each send wait and to each read wait.
constexpr int kWaitMs = 2000;
constexpr size_t kRecvChunk = 1024;

// Closes the socket when the exchange ends, keeping errno for the record.
class Socket {
 public:
  // Owns the descriptor; release hands it on, so connect_device returns an open socket on success
  // while every failure path closes it.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// 1 ready, 0 timed out, -1 failed.
int wait_for(int fd, short events) {
  // An interrupted poll restarts with the full 2 s again.
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, kWaitMs);
    if (r < 0 && errno == EINTR) continue;
    return r < 0 ? -1 : (r == 0 ? 0 : 1);
  }
}

int connect_device(const char* ip, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    record_error("Create socket failed");
    return -1;
  }
  Socket guard(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    record_error("Socket nonblock setup failed");
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  char address[16] = {};  // the record's field may lack its terminator
  std::memcpy(address, ip, strnlen(ip, sizeof address - 1));
  if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) {
    // inet_pton sets no errno on bad text, so EINVAL gives the record a code.
    errno = EINVAL;
    record_error("Connect module failed");
    return -1;
  }
  // On a non-blocking socket EINPROGRESS is the normal start; completion is checked through
  // POLLOUT and SO_ERROR below.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    record_error("Connect module failed");
    return -1;
  }
  // A refused or unreachable peer also wakes the wait: its pending error
  // means the connection did not come up.
  int pending = 0;
  socklen_t len = sizeof pending;
  if (wait_for(fd, POLLOUT) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0 || pending) {
    if (pending) errno = pending;
    record_error("Socket connect failure");
    return -1;
  }
  return guard.release();
}

int send_request(int fd, std::string_view request) {
  if (wait_for(fd, POLLOUT) != 1) {
    record_error("Socket select write failure");
    return -1;
  }
  // MSG_NOSIGNAL turns a peer that already closed into an EPIPE error instead of a SIGPIPE.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    record_error("Send failed");
    return -1;
  }
  return 0;
}

// Reads until the peer closes or is silent for 2 seconds.
int read_answer(int fd, std::vector<char>& area, size_t& length) {
  // Returns 0 on peer close or 2 s of silence, leaving area terminated after length bytes, and -1
  // on error. area holds kMaxHttpAnswer + 1 bytes, so the terminator fits even at 99,999.
  length = 0;
  for (;;) {
    const int ready = wait_for(fd, POLLIN);
    if (ready == 0) return 0;
    if (ready < 0) {
      record_error("Select failed");
      return -1;
    }
    char chunk[kRecvChunk];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      record_error("Recv failed");
      return -1;
    }
    // A total beyond 99,999 bytes fails the whole exchange, not just truncates it.
    if (length + static_cast<size_t>(n) > kMaxHttpAnswer) {
      record_error("XML file size >= UDPS_XML_FILE_SIZE");
      return -1;
    }
    std::memcpy(area.data() + length, chunk, static_cast<size_t>(n));
    length += static_cast<size_t>(n);
    area[length] = '\0';
  }
}

}  // namespace

// Example: "<DeviceName>A&amp;B</DeviceName>" in a UTF-8 document yields "A&B". The end tag is
// searched only after the start tag.
bool find_device_name(std::string_view answer, std::string& name) {
  constexpr std::string_view open = "<DeviceName>", close = "</DeviceName>";
  const size_t start = answer.find(open);
  if (start == std::string_view::npos) return false;
  const size_t from = start + open.size();
  const size_t end = answer.find(close, from);
  if (end == std::string_view::npos) return false;
  const std::string text =
      xml_unescape(to_utf8(answer.substr(from, end - from), xml_declared_encoding(answer)));
  name = utf8_prefix(text, kNameFieldSize - 1);
  return true;
}

std::string set_name_request(std::string_view name) {
  const std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Network>\n<Name>" +
                               xml_escape(name) + "</Name>\n</Network>\n</Root>";
  // Content-Length counts the XML document's bytes only, not the headers before the blank line.
  return "POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " +
         std::to_string(document.size()) + "\r\n\r\n" + document;
}

// name is written only after a non-empty answer contained both tags.
int fetch_name(const char* ip, uint16_t port, char (&name)[kNameFieldSize]) {
  const int fd = connect_device(ip, port);
  if (fd < 0) return -1;
  Socket guard(fd);
  if (send_request(fd, "GET /values.xml HTTP/1.0\r\n\r\n") != 0) return -1;
  std::vector<char> area(kMaxHttpAnswer + 1, '\0');
  size_t length = 0;
  if (read_answer(fd, area, length) != 0) return -1;
  if (length == 0) {
    record_error("XML file not found");
    return -1;
  }
  std::string found;
  if (!find_device_name({area.data(), length}, found)) {
    record_error("DeviceName not found");
    return -1;
  }
  copy_text(name, found);
  return 0;
}

int set_name(const char* ip, uint16_t port, std::string_view name, unsigned type_code) {
  if (!type_http_name(type_code)) {
    record_error("This device 'set name via xml' not support");
    return -1;
  }
  const int fd = connect_device(ip, port);
  if (fd < 0) return -1;
  Socket guard(fd);
  // The name is cut to 99 bytes before it is escaped into the document.
  if (send_request(fd, set_name_request(name.substr(0, kNameFieldSize - 1))) != 0) return -1;
  std::vector<char> area(kMaxHttpAnswer + 1, '\0');
  size_t length = 0;
  // The answer is read and dropped; once the request was sent, the result is 0.
  read_answer(fd, area, length);
  return 0;
}

}  // namespace vel::udps
