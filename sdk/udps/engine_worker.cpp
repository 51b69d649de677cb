// The UDP setup engine's worker: sleeps on the semaphore, and on each wake-up
// opens one UDP socket, carries out the pending search and then the pending
// setup, and closes the socket again.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "engine_state.h"
#include "interfaces.h"
#include "name_exchange.h"
#include "packet.h"
#include "socket.h"

namespace vel::udps {
namespace {

// Direct mode binds the first free local port counting down from kDefaultPort to this one. With
// 9999 and 9998 taken, it binds 9997.
constexpr int kLowestDirectPort = 9901;
constexpr int kReceiveBuffer = 4 * 1024 * 1024;  // a burst of 1000 answers fits
// The pass stops collecting answers after this much silence on the socket: 1 s when broadcasting
// directly, 3 s through a relay.
constexpr int kDirectIdleMs = 1000;
constexpr int kProxyIdleMs = 3000;

// Atomic because setup_wait on the worker and set_setup_wait on another thread may run at the same
// time.
std::atomic<int64_t> setup_wait_ms{15'000};
SearchStats stats;

// What a pass needs of the configuration, read once under the lock.
struct PassConfig {
  std::optional<std::string> proxy_host;
  int proxy_port = kDefaultPort;
  std::string client_name;
  veludps_tea_key search_key{};
  veludps_tea_key setup_key{};
};

PassConfig read_config() {
  auto& e = engine();
  EngineLock guard;
  // A proxy port of 0 falls back to kDefaultPort.
  return {e.proxy_host, e.proxy_port ? e.proxy_port : kDefaultPort, e.client_name, e.search_key, e.setup_key};
}

// Reads one guarded flag through a pointer to member, for example flag(&EngineState::stop),
// holding the lock only for the read.
bool flag(bool EngineState::*member) {
  auto& e = engine();
  EngineLock guard;
  return e.*member;
}

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Example: 2 s and 5 ns of thread CPU time give 2'000'000'005.
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int fail_socket(int fd, std::string_view message) {
  record_error(message);
  // record_error has already taken errno. It is restored after close so the caller still sees the
  // failing call's code.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Returns a bound, non-blocking broadcast UDP socket, or -1 with the error recorded and no
// descriptor left open.
int open_socket(const PassConfig& config) {
  if (socket_startup() != 0) {
    record_error("Init socket failed");
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    record_error("Create socket failed");
    return -1;
  }
  const int on = 1;
  // SO_BROADCAST is required before sendto may target the limited broadcast address used in direct
  // mode.
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
    return fail_socket(fd, "Socket option setup failed");
  // Root may exceed the system's limit; others get what the limit allows.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  int bound = -1;
  // Through a relay the port is left at 0, so the system picks any free port.
  if (config.proxy_host) {
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  } else {
    for (int port = kDefaultPort; bound != 0 && port >= kLowestDirectPort; --port) {
      local.sin_port = htons(static_cast<uint16_t>(port));
      bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
  }
  // When every port from 9999 down to 9901 is taken, errno is that of the last bind, for 9901.
  if (bound != 0) return fail_socket(fd, "Bind socket failed");
  // Direct mode learns on which interface each answer arrived.
  if (!config.proxy_host) ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  // Non-blocking, so a recvmsg after poll that finds nothing returns EAGAIN instead of hanging;
  // collect then polls again.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return fail_socket(fd, "Socket nonblock setup failed");
  return fd;
}

// The relay's address (a name is resolved), or the limited broadcast.
bool destination(const PassConfig& config, sockaddr_in& to) {
  to = {};
  to.sin_family = AF_INET;
  if (!config.proxy_host) {
    to.sin_port = htons(kDefaultPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return true;
  }
  to.sin_port = htons(static_cast<uint16_t>(config.proxy_port));
  if (::inet_pton(AF_INET, config.proxy_host->c_str(), &to.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // A name that does not resolve sets errno to EHOSTUNREACH, so send_request's "Sendto failed"
  // record carries that code. Only the first IPv4 result is used.
  if (::getaddrinfo(config.proxy_host->c_str(), nullptr, &hints, &found) != 0 || !found) {
    errno = EHOSTUNREACH;
    return false;
  }
  to.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

// Through a relay: one datagram to it. Directly: a search leaves every
// broadcast interface (a machine with several networks finds the devices of
// all of them), a setup the interface its device answered on (ifindex), and
// with no interface known the one the route to the broadcast address picks.
bool send_request(int fd, const PassConfig& config, uint8_t kind, std::span<const uint8_t> request,
                  unsigned ifindex = 0) {
  // A relay gets the request wrapped with its header (kind, client name, CRC); a direct send
  // carries the bare request.
  const std::vector<uint8_t> datagram = config.proxy_host
                                            ? wrap_proxy(kind, config.client_name, request)
                                            : std::vector<uint8_t>(request.begin(), request.end());
  sockaddr_in to{};
  bool sent = false;
  if (destination(config, to)) {
    // The default is a single send out of ifindex; 0 lets routing pick the interface.
    std::vector<unsigned> out_of = {ifindex};
    if (!config.proxy_host && kind == kProxySearch) {
      out_of.clear();
      for (const auto& i : broadcast_interfaces()) out_of.push_back(i.index);
      if (out_of.empty()) out_of.push_back(0);
    }
    // The send stands left of || so every interface gets its datagram even after an earlier one
    // succeeded. sent ends true if any one did.
    for (const unsigned index : out_of)
      sent = send_out_of(fd, datagram, to, config.proxy_host ? 0 : index) >= 0 || sent;
  }
  // The error is recorded only when no send succeeded at all.
  if (!sent) record_error("Sendto failed");
  return sent;
}

bool from_relay(const PassConfig& config, const sockaddr_in& from) {
  if (!config.proxy_host) return true;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  // Through a relay, an answer counts only if its source address, as dotted text, equals
  // proxy_host exactly.
  return *config.proxy_host == text;
}

// Linear scan by MAC text. A device heard on two interfaces is kept once, with the interface of
// its first answer.
bool listed(const EngineState& e, const char* mac) {
  for (int i = 0; i < e.count; ++i)
    if (std::strcmp(e.records[i].mac, mac) == 0) return true;
  return false;
}

// Collects answers until the socket stays silent for the idle time.
// False when waiting failed.
bool collect(int fd, const PassConfig& config) {
  auto& e = engine();
  // Slots are cleared before collecting, so no record from an earlier search survives into this
  // one.
  e.records.fill({});
  const int idle_ms = config.proxy_host ? kProxyIdleMs : kDirectIdleMs;
  uint8_t buffer[kMaxDatagram];
  veludps_module decoded;
  std::array<uint8_t, 6> raw_mac{};
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, idle_ms);
    // poll returning 0 means silence for idle_ms: collection ended normally.
    if (ready == 0) return true;
    if (ready < 0) {
      if (errno == EINTR) continue;
      record_error("Select failed");
      return false;
    }
    sockaddr_in from{};
    iovec iov{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) {
      // EAGAIN and EINTR are retried silently. Any other receive error is recorded, but collection
      // goes on.
      if (errno != EAGAIN && errno != EINTR) record_error("Recv failed");
      continue;
    }
    // Counts every datagram read, including those dropped below.
    ++stats.datagrams;
    const std::span<const uint8_t> datagram(buffer, static_cast<size_t>(n));
    // Drops empty datagrams, those not from the relay, and those too short or with a wrong
    // authentication code.
    if (n == 0 || !from_relay(config, from) || !answer_valid(datagram, config.search_key)) continue;
    decoded = {};
    decode_answer(datagram, decoded, raw_mac);
    if (listed(e, decoded.mac)) continue;
    // A full list ends collection with the error recorded, yet returns true, so the search still
    // reports finished.
    if (e.count >= kMaxModules) {
      record_error("Count modules >= MAX_MODULES");
      return true;
    }
    e.records[e.count] = decoded;
    e.raw_macs[e.count] = raw_mac;
    // Interface fields are reset per slot. Through a relay no IP_PKTINFO arrives, so they stay 0
    // and empty.
    e.ifindexes[e.count] = 0;
    e.ifnames[e.count] = {};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      e.ifindexes[e.count] = static_cast<unsigned>(info.ipi_ifindex);
      char name[IF_NAMESIZE] = {};
      if (if_indextoname(e.ifindexes[e.count], name))
        std::memcpy(e.ifnames[e.count].data(), name, sizeof name);
      // The terminator is forced even if the interface name filled the whole array.
      e.ifnames[e.count].back() = '\0';
    }
    ++e.count;
    ++stats.decoded;
    stats.last_decoded = std::chrono::steady_clock::now();
  }
}

// Resets the statistics, sends one search, and collects until silence; CPU time is measured over
// collect only. With name_over_http set, each HTTP-name device then gets its name fetched in turn.
// A failed fetch leaves that name as decoded and does not fail the search.
bool search(int fd, const PassConfig& config) {
  stats = {};
  const auto request = search_request();
  if (!send_request(fd, config, 1, request)) return false;
  stats.sent = std::chrono::steady_clock::now();
  const int64_t cpu_start = thread_cpu_ns();
  const bool collected = collect(fd, config);
  stats.worker_cpu_ns = thread_cpu_ns() - cpu_start;
  if (!collected) return false;
  if (flag(&EngineState::name_over_http)) {
    auto& e = engine();
    for (int i = 0; i < e.count; ++i)
      if (type_http_name(e.records[i].type_code))
        fetch_name(e.records[i].ip, e.records[i].port, e.records[i].name);
  }
  return true;
}

void call_setup_error() {
  auto& e = engine();
  EngineLock guard;
  if (e.callbacks.setup_error) e.callbacks.setup_error(e.setup_context, &e.error);
}

// The pending setup is matched by MAC text against the current record list, so the device must
// have answered an earlier search. The request goes out of the interface that answer arrived on,
// signed with setup_key when the device requires authentication. The worker then sleeps setup_wait
// before sending the name over HTTP to the new address.
void setup(int fd, const PassConfig& config) {
  auto& e = engine();
  veludps_module pending;
  {
    EngineLock guard;
    pending = e.pending_setup;
  }
  int index = 0;
  while (index < e.count && std::strncmp(e.records[index].mac, pending.mac, sizeof pending.mac) != 0) ++index;
  if (index == e.count) {
    record_error("Module not exist");
    call_setup_error();
    return;
  }
  veludps_module& device = e.records[index];
  // This writes the merged flags back into the record list itself, not only into the request.
  device.flags_byte = setup_flags_byte(device.flags_byte, pending);
  const veludps_module request_record = setup_source(pending, device);

  const veludps_tea_key& key = device.auth_required ? config.setup_key : config.search_key;
  const std::vector<uint8_t> request = build_setup_request(request_record, e.raw_macs[index], key);
  if (!send_request(fd, config, 2, request, e.ifindexes[index])) call_setup_error();

  std::this_thread::sleep_for(setup_wait());

  const unsigned type_code = device.type_byte >> 3;
  if (flag(&EngineState::name_over_http) && type_http_name(type_code))
    set_name(request_record.ip, request_record.port,
             std::string_view(request_record.name, strnlen(request_record.name, sizeof request_record.name)),
             type_code);
}

// The error callbacks of the requests that a failed pass leaves pending.
void fail_pending() {
  auto& e = engine();
  EngineLock guard;
  if (e.search_requested && e.callbacks.search_error) e.callbacks.search_error(e.search_context, &e.error);
  if (e.setup_requested && e.callbacks.setup_error) e.callbacks.setup_error(e.setup_context, &e.error);
}

// Search runs before setup on one socket, so a setup requested together with a search matches
// against the fresh records. A failed search skips the setup and fires the error callbacks of both
// pending requests. Finish callbacks run while the lock is held.
void run_pass() {
  auto& e = engine();
  const PassConfig config = read_config();
  const int fd = open_socket(config);
  if (fd < 0) {
    fail_pending();
    return;
  }
  if (flag(&EngineState::search_requested)) {
    if (!search(fd, config)) {
      ::close(fd);
      fail_pending();
      return;
    }
    EngineLock guard;
    e.search_requested = false;
    e.search_finished = true;
    if (e.callbacks.search_finished) e.callbacks.search_finished(e.search_context);
  }
  if (flag(&EngineState::setup_requested)) {
    setup(fd, config);
    EngineLock guard;
    e.setup_requested = false;
    e.setup_finished = true;
    if (e.callbacks.setup_finished) e.callbacks.setup_finished(e.setup_context);
  }
  ::close(fd);
}

}  // namespace

// Each loop marks everything finished and idle, then sets and notifies worker_started, then sleeps
// on the semaphore. stop is checked after each wake-up and after each pass. On exit the semaphore
// is destroyed and initialised cleared under the lock.
void worker_main() {
  auto& e = engine();
  for (;;) {
    {
      EngineLock guard;
      e.search_finished = true;
      e.setup_finished = true;
      e.idle = true;
    }
    e.worker_started = true;
    e.worker_started.notify_all();
    // A failed wait skips the pass, but stop is still checked below.
    if (vel_sem_wait(&e.wake) == 0) {
      if (flag(&EngineState::stop)) break;
      {
        EngineLock guard;
        e.idle = false;
      }
      run_pass();
    }
    if (flag(&EngineState::stop)) break;
  }
  vel_sem_destroy(&e.wake);
  EngineLock guard;
  e.initialised = false;
}

void set_setup_wait(std::chrono::milliseconds wait) { setup_wait_ms = wait.count(); }

std::chrono::milliseconds setup_wait() { return std::chrono::milliseconds(setup_wait_ms.load()); }

SearchStats last_search_stats() { return stats; }

}  // namespace vel::udps
