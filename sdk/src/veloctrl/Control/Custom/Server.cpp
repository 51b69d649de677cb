/*
 * Runs the listening socket on the event loop and keeps a map from serial to each open session.
 * The sessions fill and empty that map themselves through RegisterSession and UnregisterSession.
 * Accept turns each connection into a session through CreateSession, which applies the send limit
 * and inactivity settings stored at that moment. Replies look up their session by serial, so a
 * serial whose session has ended yields -1 instead of a write. Listen must succeed before any
 * connection is taken. The destructor frees the events, closes the listening socket and discards
 * the sessions that remain.
 */
#include "veloctrl/Control/Custom/Server.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Messages.h"

namespace veloctrl {

TServer::TServer(event_base* base, Callback callback, std::uint16_t port, std::string bind_address)
    : TCustom(base, std::move(callback)), port_(port), bind_address_(std::move(bind_address)) {
  LogLine(LogClass::Information, "Creating VeloCTRL TCP server...");
}

TServer::~TServer() {
  if (resume_event_ != nullptr) event_free(resume_event_);
  if (listen_event_ != nullptr) event_free(listen_event_);
  if (listen_socket_ >= 0) ::close(listen_socket_);
  // Each entry is erased before Discard, so the loop never visits a deleted session. Discard
  // clears the owner first, so no UnregisterSession call or end event follows.
  while (!sessions_.empty()) {
    TSession* session = sessions_.begin()->second;
    sessions_.erase(sessions_.begin());
    session->Discard();
  }
}

int TServer::Listen() {
  const auto fail = [this](int fd) {
    // errno is saved before shutdown and close run, since either may overwrite it.
    const int error = errno;
    last_error_ = std::strerror(error);
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    return -error;
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(fd);
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  // Only a numeric IPv4 address is accepted; a host name fails here with EINVAL.
  if (::inet_pton(AF_INET, bind_address_.c_str(), &address.sin_addr) != 1) {
    errno = EINVAL;
    return fail(fd);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail(fd);
  if (::listen(fd, kBacklog) != 0) return fail(fd);
  socklen_t length = sizeof address;
  // With port 0 this reads back the port the system chose.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) port_ = ntohs(address.sin_port);
  listen_event_ = event_new(loop(), fd, EV_READ | EV_PERSIST, &TServer::AcceptTrampoline, this);
  if (listen_event_ == nullptr) {
    errno = ENOMEM;
    return fail(fd);
  }
  // EV_PERSIST keeps the event armed after each accept, so it is added only once.
  event_add(listen_event_, nullptr);
  listen_socket_ = fd;
  return 0;
}

void TServer::AcceptTrampoline(int, short, void* self) { static_cast<TServer*>(self)->Accept(); }

void TServer::Accept() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd =
      ::accept4(listen_socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // A connection that vanished before it was taken is no error.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED) return;
    LogLine(LogClass::Error, FormatText("ERROR on accept: %s", std::strerror(error)));
    // The waiting connection stays ready; without a pause the loop would spin
    // on it (and flood the log) until a descriptor or memory is free again.
    if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) PauseAccepting();
    return;
  }
  char host[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
  std::string url = FormatText("raw://%s:%u", host, static_cast<unsigned>(ntohs(peer.sin_port)));
  // Over the limit the connection is taken from the backlog and closed at once.
  if (sessions_.size() >= max_sessions_) {
    ::close(fd);
    LogLine(LogClass::Warning,
            FormatText("WARNING: %zu sessions open, connection %s closed", sessions_.size(), url.c_str()));
    return;
  }
  try {
    // The session registers itself in sessions_ during construction; if the constructor throws,
    // nothing is registered.
    CreateSession(fd, std::move(url));
  } catch (const std::exception& error) {
    // The session has closed the socket.
    LogLine(LogClass::Error, FormatText("ERROR on accept: %s", error.what()));
  }
}

void TServer::PauseAccepting() {
  // If the timer cannot be created, the listening event stays active.
  if (resume_event_ == nullptr) {
    resume_event_ = evtimer_new(loop(), &TServer::ResumeTrampoline, this);
    if (resume_event_ == nullptr) return;
  }
  // The timer fires once after kAcceptPauseSeconds, and ResumeTrampoline adds the listening event
  // back.
  event_del(listen_event_);
  const timeval pause{kAcceptPauseSeconds, 0};
  evtimer_add(resume_event_, &pause);
}

void TServer::ResumeTrampoline(int, short, void* self) {
  auto* server = static_cast<TServer*>(self);
  event_add(server->listen_event_, nullptr);
}

TSession* TServer::CreateSession(int socket, std::string url) {
  auto* session = new TPlainSession(loop(), this, socket, std::move(url));
  session->set_send_queue_limit(send_queue_limit_);
  session->SetInactivityTimeout(inactivity_timeout_, inactivity_callback_);
  return session;
}

// Serials only grow, so iterating the map visits sessions in order of creation.
void TServer::RegisterSession(TSession& session) { sessions_[session.serial()] = &session; }

void TServer::UnregisterSession(TSession& session) { sessions_.erase(session.serial()); }

TSession* TServer::FindSession(std::uint64_t serial) const {
  const auto found = sessions_.find(serial);
  return found == sessions_.end() ? nullptr : found->second;
}

long TServer::SendToSession(ByteView body, std::uint64_t serial) {
  TSession* session = FindSession(serial);
  return session != nullptr ? session->SendMessage(kCommand, body) : -1;
}

long TServer::SendToSession(const google::protobuf::MessageLite& command, std::uint64_t serial) {
  const auto body = EncodeMessage(command);
  return body ? SendToSession(AsBytes(*body), serial) : -1;
}

int TServer::BroadcastLog(std::string_view line) {
  // The frame is built once and the same bytes are written to every session.
  const Bytes frame = BuildLogLineFrame(line);
  int reached = 0;
  for (const auto& [serial, session] : sessions_) {
    if (session->Write(frame) >= 0) ++reached;
  }
  return reached;
}

void TServer::SetInactivityTimeout(int seconds, TSession::InactivityCallback callback) {
  // Only stored here: sessions already open keep their settings.
  inactivity_timeout_ = seconds;
  inactivity_callback_ = std::move(callback);
}

}  // namespace veloctrl
