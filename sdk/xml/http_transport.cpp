/*
 * Runs a module's HTTP exchanges with a device over a non-blocking TCP socket kept in the module's
 * slot. http_connect opens the connection and reports through callbacks, and http_send and
 * http_receive move one request and its answer. The document functions chain connect, send,
 * receive, close and a parse held under the parse lock. Waits poll in passes of pass_ms
 * milliseconds.
 */
#include "http_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "error_table.h"
#include "http_response.h"
#include "lock_guard.h"
#include "record_parse.h"
#include "socket.h"

namespace vel::xml {

namespace {

// A connect or a send waits up to five passes (5 s at the default 1000 ms); a read waits up to
// ten.
constexpr int write_passes = 5;
constexpr int read_passes = 10;
constexpr std::size_t chunk_size = 1024;
std::atomic<int> pass_ms{1000};
std::atomic<Resolver> resolver{socket_resolve};

// Waits for `events` on the slot's socket; the worker ends here when its
// module is closed meanwhile.
bool wait_for(int id, short events, int passes) {
  Slot& s = slot(id);
  pollfd fd{s.socket, events, 0};
  return socket_wait_passes({&fd, 1}, passes, &s.state, pass_ms.load()) == 0;
}

void close_socket(int id) {
  Slot& s = slot(id);
  socket_close(s.socket);
  s.socket = -1;
}

// Records code, closes the socket and reports to on_connect_error if one is set; returns -1 so
// callers can return the result directly.
int connect_failed(int id, Peer& peer, int32_t code) {
  Slot& s = slot(id);
  fail(id, code);
  close_socket(id);
  CallbackGate gate(id);
  if (auto on_error = gate.callbacks().on_connect_error) on_error(id, s.user_data, peer.device, &s.error);
  return -1;
}

int open_connection(int id, Peer& peer) {
  Slot& s = slot(id);
  if (socket_startup() != 0) return err::SocketInitFailed;
  // A host name, when given, is resolved into address first; a failed lookup clears address so no
  // earlier address is used.
  if (peer.host[0] != '\0') {
    char resolved[16] = {};
    if (resolver.load()(peer.host, resolved) != 0) {
      peer.address[0] = '\0';
      return err::ResolveAddressFailed;
    }
    std::memcpy(peer.address, resolved, sizeof resolved);
  }
  s.socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s.socket < 0) return err::SocketCreateFailed;
  if (socket_set_option(s.socket, kNonBlocking) != 0) return err::SocketNonblockSetupFailed;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(peer.port));
  // An address that is not dotted decimal IPv4 fails the same way as a refused connect.
  if (inet_pton(AF_INET, peer.address, &to.sin_addr) != 1) return err::SocketConnectFailure;
  if (::connect(s.socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
    return err::SocketConnectFailure;
  sockaddr_in remote{};
  socklen_t size = sizeof remote;
  // Writable means the connect finished, whether it succeeded or not; getpeername succeeds only on
  // a connected socket.
  if (!wait_for(id, POLLOUT, write_passes) ||
      getpeername(s.socket, reinterpret_cast<sockaddr*>(&remote), &size) != 0)
    return err::SocketConnectFailure;
  return 0;
}

}  // namespace

void set_wait_pass_ms(int milliseconds) { pass_ms = milliseconds; }

void set_resolver(Resolver resolve) { resolver = resolve ? resolve : socket_resolve; }

int http_connect(int id, Peer& peer) {
  if (int32_t code = open_connection(id, peer)) return connect_failed(id, peer, code);
  Slot& s = slot(id);
  CallbackGate gate(id);
  if (auto on_connect = gate.callbacks().on_connect) on_connect(id, s.user_data, peer.device);
  return 0;
}

int http_send(int id, std::string_view request) {
  Slot& s = slot(id);
  if (!wait_for(id, POLLOUT, write_passes)) {
    fail(id, err::SocketSelectWriteFailure);
    return -1;
  }
  // A partial send counts as a failure; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
  if (::send(s.socket, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    fail(id, err::SendFailed);
    return -1;
  }
  return 0;
}

int http_receive(int id, char* buffer, int32_t& length) {
  Slot& s = slot(id);
  // The incoming length is the buffer's capacity; from here on length holds the bytes stored so
  // far and is updated after each chunk.
  ResponseReader reader({buffer, static_cast<std::size_t>(length)});
  length = 0;
  char chunk[chunk_size];
  // The loop ends when the peer closes (recv returns 0) or a wait fails. Either way the result is
  // success with whatever was collected, so a silent peer yields an answer that may be empty.
  while (wait_for(id, POLLIN, read_passes)) {
    ssize_t got = ::recv(s.socket, chunk, sizeof chunk, 0);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      fail(id, err::RecvFailed);
      return -1;
    }
    if (int32_t code = reader.feed({chunk, static_cast<std::size_t>(got)})) {
      refuse(id, code);
      return -1;
    }
    length = static_cast<int32_t>(reader.length());
  }
  return 0;
}

int http_get_document(int id, Peer& peer, Kind kind) {
  Slot& s = slot(id);
  int32_t& length = peer.documents->length(kind);
  char* area = peer.documents->area(kind);
  length = 0;
  // A slot whose state is 0 is not fetched, and the document length stays 0.
  if (s.state == 0 || http_connect(id, peer) != 0) return -1;
  std::string request(values_request);
  if (kind == Kind::setup) request = setup_request(peer.settings->get_user, peer.settings->get_password);
  int32_t received = area_size;
  bool ok = http_send(id, request) == 0 && http_receive(id, area, received) == 0;
  // The socket is closed before the outcome is checked, so a failed send or receive also releases
  // it.
  close_socket(id);
  if (!ok) return -1;
  length = received;
  // Parsing runs while parse_lock() is held; a failed parse resets length to 0.
  LockGuard hold(parse_lock());
  if (parse_into_slot(id, area, length, kind) != 0) {
    length = 0;
    return -1;
  }
  return 0;
}

int http_post_setup(int id, Peer& peer) {
  Slot& s = slot(id);
  Documents& docs = *peer.documents;
  docs.setup_length = 0;
  bool ok = s.state != 0 && http_connect(id, peer) == 0;
  if (ok) {
    int32_t received = area_size;
    ok = http_send(id, {docs.request, strnlen(docs.request, area_size)}) == 0 &&
         http_receive(id, docs.setup, received) == 0;
    close_socket(id);
    if (ok) {
      docs.setup_length = received;
      LockGuard hold(parse_lock());
      ok = parse_into_slot(id, docs.setup, received, Kind::setup) == 0;
      if (!ok) docs.setup_length = 0;
    }
  }
  // A connect, exchange or parse failure is reported to on_send_setup with both trailing arguments
  // null.
  if (!ok) {
    CallbackGate gate(id);
    if (auto on_send = gate.callbacks().on_send_setup)
      on_send(id, s.user_data, peer.device, nullptr, nullptr);
    return -1;
  }
  return 0;
}

namespace {

// Normalises the document in `area` (within `size` bytes) and composes the POST.
int compose_post(int id, char* area, std::size_t size, const velxml_settings& settings, char* out) {
  if (int32_t code = normalize_outgoing(area, size)) {
    refuse(id, code);
    return -1;
  }
  // out is cleared over area_size bytes, so it must hold at least that many.
  std::memset(out, 0, area_size);
  std::string authorization = basic_authorization_line(settings.set_user, settings.set_password);
  if (int32_t code = compose_setup_post(authorization, {area, strnlen(area, size)}, {out, area_size})) {
    refuse(id, code);
    return -1;
  }
  return 0;
}

}  // namespace

int build_setup_post(int id, const char* document, std::size_t size, const velxml_settings& settings,
                     char* out) {
  // The copy is 1024 bytes larger than size and zero-filled, and that whole capacity is passed on
  // as the limit for normalising.
  std::size_t capacity = size + 1024;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[capacity]());
  if (!copy) {
    fail(id, err::MemoryNotFound);
    return -1;
  }
  // The document runs to its terminator: up to 1024 characters past `size`
  // are taken, and the last byte of the copy stays its terminator.
  std::memcpy(copy.get(), document, strnlen(document, capacity - 1));
  return compose_post(id, copy.get(), capacity, settings, out);
}

int build_setup_post_from_record(int id, const velxml_setup& setup, const velxml_setup_counts& counts,
                                 const velxml_settings& settings, char* out) {
  // The record is written into a zeroed area_size buffer; its text length then limits normalising.
  std::unique_ptr<char[]> document(new (std::nothrow) char[area_size]());
  if (!document) {
    fail(id, err::MemoryNotFound);
    return -1;
  }
  if (int32_t code = serialize_record(setup, counts, document.get())) {
    refuse(id, code);
    return -1;
  }
  return compose_post(id, document.get(), strnlen(document.get(), area_size), settings, out);
}

}  // namespace vel::xml
