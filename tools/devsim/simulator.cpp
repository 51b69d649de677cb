/*
 * Runs the whole fleet on one Loop. One UDP socket on udp_port receives the searches for all
 * devices and their setup requests. Each device also gets HTTP and console listeners bound to its
 * own address, and accepted connections become Streams held in streams_. Answers leave from each
 * device's address through a queue that waits for EPOLLOUT when the socket is full. Setups,
 * renames and stdin commands print event lines on standard output and rewrite the state file,
 * while log lines go to options.log.
 */
#include "simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "answer.h"
#include "console.h"
#include "http_device.h"
#include "packet.h"
#include "setup_request.h"

namespace devsim {
namespace {

// Answers of a thousand devices at once must not be dropped.
constexpr int kSocketBuffer = 4 << 20;

std::string error_text() { return std::strerror(errno); }

std::string endpoint(const sockaddr_in& a) {
  return ip_text(ntohl(a.sin_addr.s_addr)) + ":" + std::to_string(ntohs(a.sin_port));
}

// The FORCE options exceed the system maximum but need CAP_NET_ADMIN. When refused, the plain
// options are used, and the kernel caps them.
void big_buffers(int fd) {
  for (int option : {SO_RCVBUFFORCE, SO_SNDBUFFORCE}) {
    if (setsockopt(fd, SOL_SOCKET, option, &kSocketBuffer, sizeof kSocketBuffer) != 0) {
      int fallback = option == SO_RCVBUFFORCE ? SO_RCVBUF : SO_SNDBUF;
      setsockopt(fd, SOL_SOCKET, fallback, &kSocketBuffer, sizeof kSocketBuffer);
    }
  }
}

}  // namespace

Simulator::Simulator(std::vector<Device> fleet, SimulatorOptions options)
    : fleet_(std::move(fleet)), options_(std::move(options)), services_(fleet_.size()) {}

Simulator::~Simulator() {
  // Streams go first, while the loop they are registered with still exists, then the listeners and
  // the UDP and signal descriptors.
  streams_.clear();
  for (Device& d : fleet_) close_services(d);
  if (udp_ >= 0) close(udp_);
  if (signals_ >= 0) close(signals_);
}

void Simulator::log(const char* format, ...) {
  if (!options_.log) return;
  char stamp[32];
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  // Each line is prefixed with local time to the millisecond, as in 12:03:07.042, and flushed so
  // the log can be followed live.
  std::fprintf(options_.log, "%s.%03ld ", stamp, now.tv_nsec / 1000000);
  va_list args;
  va_start(args, format);
  std::vfprintf(options_.log, format, args);
  va_end(args);
  std::fputc('\n', options_.log);
  std::fflush(options_.log);
}

void Simulator::event(const std::string& line) {
  // Event lines are flushed one by one so a process reading the pipe sees each at once.
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Simulator::open_udp() {
  udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (udp_ < 0) throw std::runtime_error("cannot create the UDP socket: " + error_text());
  int on = 1;
  setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // IP_PKTINFO reports the address a datagram was sent to, which on_search uses to tell a unicast
  // search from a broadcast.
  setsockopt(udp_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  big_buffers(udp_);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(options_.udp_port);
  if (bind(udp_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
    throw std::runtime_error("cannot bind UDP port " + std::to_string(options_.udp_port) + ": " + error_text());
  // Only EPOLLIN at first; flush_queue adds EPOLLOUT while sends would block.
  loop_.watch(udp_, EPOLLIN, [this](uint32_t events) {
    if (events & EPOLLOUT) flush_queue();
    if (events & EPOLLIN) on_udp();
  });
}

int Simulator::listen_on(uint32_t ip, uint16_t port, const char* what, bool at_start) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(ip);
  addr.sin_port = htons(port);
  // A failed socket() also arrives here, with fd -1.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    std::string reason = "cannot serve " + std::string(what) + " on " + endpoint(addr) + ": " + error_text();
    if (fd >= 0) close(fd);
    // At startup a failure aborts the run. After a move it is only logged, and the device runs
    // without that service.
    if (at_start)
      throw std::runtime_error(reason + " (is the address on an interface of this network namespace?)");
    log("%s", reason.c_str());
    return -1;
  }
  return fd;
}

void Simulator::open_services(Device& d, bool at_start) {
  Services& s = services_[size_t(d.index)];
  if (options_.udp_only) return;
  // Off serves no HTTP at all. The console needs flag 0x04 as well as a non-zero port.
  if (d.http_mode != HttpMode::Off && d.web_port() != 0) {
    s.http = listen_on(d.settings.ip, d.web_port(), "HTTP", at_start);
    // The handler captures the index, not the Device, because change_device replaces the fleet
    // entry.
    if (s.http >= 0) loop_.watch(s.http, EPOLLIN, [this, fd = s.http, i = d.index](uint32_t) { accept_on(fd, i, false); });
  }
  if (d.tcp_setup_enabled() && d.tcp_setup_port() != 0) {
    s.console = listen_on(d.settings.ip, d.tcp_setup_port(), "the setup console", at_start);
    if (s.console >= 0)
      loop_.watch(s.console, EPOLLIN, [this, fd = s.console, i = d.index](uint32_t) { accept_on(fd, i, true); });
  }
}

void Simulator::close_services(Device& d) {
  Services& s = services_[size_t(d.index)];
  for (int* fd : {&s.http, &s.console}) {
    if (*fd < 0) continue;
    loop_.forget(*fd);
    close(*fd);
    *fd = -1;
  }
}

void Simulator::accept_on(int listener, int index, bool console) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // Accepting continues until accept4 fails, normally with EAGAIN once the backlog is empty.
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    Device& d = fleet_[size_t(index)];
    log("%s %s: connection from %s", console ? "console" : "http", mac_text(d.mac).c_str(), endpoint(peer).c_str());
    Stream::Service service;
    std::shared_ptr<Console> session;
    if (console) {
      session = std::make_shared<Console>(d);
      // The console takes every input at once; feed decides the reply and whether to close.
      service = [session](std::string& in, bool& close_after) {
        std::string out = session->feed(in, close_after);
        in.clear();
        return out;
      };
    } else {
      service = [this, index](std::string& in, bool& close_after) -> std::string {
        // The device is looked up again on each call, since a change command may replace it while
        // the connection is open.
        Device& device = fleet_[size_t(index)];
        HttpRequest request;
        HttpParse parsed = parse_http_request(in, request);
        // Input is kept until a whole request is in. Each connection then answers one request and
        // closes.
        if (parsed == HttpParse::Incomplete) return "";
        in.clear();
        close_after = true;
        if (parsed == HttpParse::Bad) return bad_request().bytes;
        log("http %s: %s %s (%zu bytes of body)", mac_text(device.mac).c_str(), request.method.c_str(),
            request.path.c_str(), request.body.size());
        HttpReply reply = answer_http(request, device);
        if (reply.renamed) {
          event("renamed " + mac_text(device.mac) + " " +
                nlohmann::json(device.settings.name)
                    .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
          state_changed();
        }
        // Silent leaves the connection open with nothing sent.
        if (reply.silent) close_after = false;
        return reply.bytes;
      };
    }
    // streams_ owns each Stream under its raw pointer, and the Stream's close callback erases it.
    auto stream = std::make_unique<Stream>(loop_, fd, std::move(service), [this](Stream* s) { streams_.erase(s); });
    Stream* raw = stream.get();
    streams_[raw] = std::move(stream);
    // A console greets the client before reading anything.
    if (session) raw->send(session->greeting());
  }
}

void Simulator::on_udp() {
  for (;;) {
    uint8_t buffer[2048];
    sockaddr_in sender{};
    char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_name = &sender;
    msg.msg_namelen = sizeof sender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(udp_, &msg, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EAGAIN means the socket is drained.
      return;
    }
    in_addr destination{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        destination = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr;
    std::vector<uint8_t> datagram(buffer, buffer + n);
    // Only a datagram of exactly one block equal to the search request counts as a search; every
    // other one is treated as a setup request.
    if (size_t(n) == vel::udps::kBlockSize && std::ranges::equal(datagram, vel::udps::search_request())) {
      log("search from %s to %s", endpoint(sender).c_str(), ip_text(ntohl(destination.s_addr)).c_str());
      on_search(sender, destination);
    } else {
      on_setup(datagram, sender);
    }
  }
}

void Simulator::on_search(const sockaddr_in& sender, in_addr destination) {
  // A search sent to one device's own address is answered by that device only.
  uint32_t to = ntohl(destination.s_addr);
  // Only the first device whose current address is the destination answers. A broadcast matches
  // none, so the whole fleet answers.
  auto unicast = std::find_if(fleet_.begin(), fleet_.end(), [to](const Device& d) { return d.settings.ip == to; });
  for (Device& d : fleet_) {
    if (unicast != fleet_.end() && &d != &*unicast) continue;
    if (d.delay_ms == 0) {
      send_answer(d.index, sender);
    } else {
      // The delayed answer captures the index and a copy of the sender, and it encodes the
      // device's settings at sending time.
      loop_.after(std::chrono::milliseconds(d.delay_ms), [this, i = d.index, sender] { send_answer(i, sender); });
    }
  }
}

void Simulator::send_answer(int index, const sockaddr_in& to) {
  const Device& d = fleet_[size_t(index)];
  auto bytes = encode_answer(d, options_.search_key);
  // Each copy leaves from the device's current address; answer_copies 0 sends nothing.
  for (int copy = 0; copy < d.answer_copies; ++copy) queue({in_addr{htonl(d.settings.ip)}, to, bytes});
}

void Simulator::queue(Datagram datagram) {
  pending_.push_back(std::move(datagram));
  // A flush starts only when this datagram is the first unsent one. Otherwise a flush is already
  // waiting for EPOLLOUT. For example, with pending_at_ 3, a size of 4 flushes and a size of 5
  // does not.
  if (pending_.size() - pending_at_ == 1) flush_queue();
}

void Simulator::flush_queue() {
  while (pending_at_ < pending_.size()) {
    Datagram& d = pending_[pending_at_];
    // Each device answers from its own address.
    char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec iov{d.bytes.data(), d.bytes.size()};
    msghdr msg{};
    msg.msg_name = &d.destination;
    msg.msg_namelen = sizeof d.destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // ipi_spec_dst makes the kernel use the device's address as the source, which works only while
    // that address is on a local interface.
    info.ipi_spec_dst = d.source;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    if (sendmsg(udp_, &msg, 0) < 0) {
      // EINTR retries the same datagram. Other errors are logged, and the datagram is dropped by
      // the increment below.
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        loop_.change(udp_, EPOLLIN | EPOLLOUT);
        return;
      }
      log("answer from %s to %s failed: %s", ip_text(ntohl(d.source.s_addr)).c_str(), endpoint(d.destination).c_str(),
          error_text().c_str());
    }
    ++pending_at_;
  }
  // With everything sent, the queue is reset and only EPOLLIN is watched.
  pending_.clear();
  pending_at_ = 0;
  loop_.change(udp_, EPOLLIN);
}

void Simulator::on_setup(const std::vector<uint8_t>& request, const sockaddr_in& sender) {
  SetupOutcome outcome = apply_setup(request, fleet_, options_.search_key);
  if (outcome.verdict == SetupVerdict::NotForUs) {
    log("ignored %zu bytes from %s", request.size(), endpoint(sender).c_str());
    return;
  }
  // apply_setup names a device for every verdict except NotForUs.
  Device& d = *outcome.device;
  std::string mac = mac_text(d.mac);
  log("setup of %s from %s (%zu bytes): %s%s", mac.c_str(), endpoint(sender).c_str(), request.size(),
      verdict_name(outcome.verdict), outcome.defaults ? ", defaults restored" : "");
  event("setup " + mac + " " + verdict_name(outcome.verdict));
  if (outcome.verdict != SetupVerdict::Applied) return;
  // A new address, port or console switch needs its listeners bound again.
  if (outcome.moved) {
    close_services(d);
    open_services(d, false);
  }
  state_changed();
}

std::string Simulator::state_json() const {
  nlohmann::json devices = nlohmann::json::array();
  for (const Device& d : fleet_) devices.push_back(device_to_json(d));
  const veludps_tea_key& k = options_.search_key;
  // The search key is written as its four words as numbers.
  return nlohmann::json{{"devices", devices}, {"search_key", {k.k0, k.k1, k.k2, k.k3}}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Simulator::state_changed() {
  if (options_.state_file.empty()) return;
  // Writing to FILE.new and renaming it means a reader sees either the old state or the whole new
  // one.
  std::string temp = options_.state_file + ".new";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    log("cannot write %s: %s", temp.c_str(), error_text().c_str());
    return;
  }
  std::string json = state_json();
  bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
  // fclose is checked too, since buffered write errors may only show there.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), options_.state_file.c_str()) != 0)
    log("cannot write %s: %s", options_.state_file.c_str(), error_text().c_str());
}

void Simulator::on_command(const std::string& line) {
  if (line == "state") {
    event("state " + state_json());
  } else if (line == "quit") {
    loop_.stop();
  } else if (line.starts_with("change ")) {
    change_device(line.substr(7));
  } else if (!line.empty()) {
    event("error unknown command '" + line + "' (state, change, quit)");
  }
}

// "MAC {fields}": the device takes the fields as a fleet file gives them, as
// if it had been changed by hand; {"answer_copies": 0} silences it.
void Simulator::change_device(const std::string& arguments) {
  const size_t space = arguments.find(' ');
  const auto mac = parse_mac(arguments.substr(0, space));
  auto device = std::find_if(fleet_.begin(), fleet_.end(), [&](const Device& d) { return mac && d.mac == *mac; });
  if (device == fleet_.end() || space == std::string::npos) {
    event("error change: expected a MAC of the fleet and a JSON object of fields");
    return;
  }
  try {
    // The overrides go to a copy, so a parse error or a rejected field leaves the device and its
    // services untouched.
    Device changed = *device;
    apply_overrides(changed, nlohmann::json::parse(arguments.substr(space + 1)));
    // The listeners are closed before the replacement, so the new address and ports are bound by
    // open_services.
    close_services(*device);
    *device = std::move(changed);
    open_services(*device, false);
  } catch (const std::exception& e) {
    event(std::string("error change: ") + e.what());
    return;
  }
  event("changed " + mac_text(device->mac));
  state_changed();
}

void Simulator::run() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocking SIGTERM and SIGINT and reading them through signalfd makes them stop the loop, so run
  // returns and the destructor closes every socket.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  signals_ = signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
  loop_.watch(signals_, EPOLLIN, [this](uint32_t) { loop_.stop(); });
  // With SIGPIPE ignored, writing to a closed connection gives an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  open_udp();
  // With at_start set, any listener that cannot bind throws before "ready" is printed.
  for (Device& d : fleet_) open_services(d, true);

  // Commands arrive on standard input when it is a pipe; its end is no reason to stop.
  struct stat in {};
  // A terminal or /dev/null is not read. Non-blocking lets the read loop drain the pipe and stop
  // at EAGAIN.
  if (fstat(STDIN_FILENO, &in) == 0 && (S_ISFIFO(in.st_mode) || S_ISSOCK(in.st_mode))) {
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    watch_commands();
  }
  // The state file is written once at startup, before any change.
  state_changed();
  log("%zu devices ready", fleet_.size());
  event("ready " + std::to_string(fleet_.size()) + " devices");
  loop_.run();
  log("stopping");
}

void Simulator::watch_commands() {
  loop_.watch(STDIN_FILENO, EPOLLIN, [this](uint32_t) {
    char buf[4096];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buf, sizeof buf)) > 0) stdin_buffer_.append(buf, size_t(n));
    // End of input stops the reading only, and lines already buffered are still handled below.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) loop_.forget(STDIN_FILENO);
    for (size_t nl; (nl = stdin_buffer_.find('\n')) != std::string::npos;) {
      std::string line = stdin_buffer_.substr(0, nl);
      stdin_buffer_.erase(0, nl + 1);
      // A trailing CR is dropped, so CRLF input gives the same commands.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      on_command(line);
    }
  });
}

}  // namespace devsim
