// The control server: listens for control clients, turns each accepted
// connection into a TPlainSession, and offers the two ways back to the
// clients: a reply to one session and a log line to all.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "veloctrl/Control/Custom/ControlSession.h"
#include "veloctrl/Control/Custom/Custom.h"

struct event;

namespace veloctrl {

class TServer : public TCustom {
 public:
  static constexpr std::uint16_t kDefaultPort = 1241;
  static constexpr int kBacklog = 5;
  // Accepting pauses this long when the process runs out of descriptors.
  static constexpr int kAcceptPauseSeconds = 1;
  static constexpr std::size_t kDefaultMaxSessions = 256;

  // Logs "Creating VeloCTRL TCP server...". Port 0 lets the system choose.
  TServer(event_base* base, Callback callback, std::uint16_t port = kDefaultPort,
          std::string bind_address = "0.0.0.0");
  // Ends the sessions that are still open, without end events.
  ~TServer() override;

  // Opens the listening socket: 0, or the negated socket error (its text in
  // last_error()). Nothing is logged.
  int Listen();
  std::uint16_t port() const { return port_; }
  const std::string& last_error() const { return last_error_; }

  // Sends a command body (message type 3) to the session with this serial if
  // it is still open: the result of its Write, else -1 and nothing is sent.
  long SendToSession(ByteView body, std::uint64_t serial);
  long SendToSession(const google::protobuf::MessageLite& command, std::uint64_t serial);
  // Sends one log line (message type 0, with its terminating zero) to every
  // session; returns how many took it.
  int BroadcastLog(std::string_view line);

  // What sessions created from now on get.
  void SetInactivityTimeout(int seconds, TSession::InactivityCallback callback);
  void set_send_queue_limit(std::size_t bytes) { send_queue_limit_ = bytes; }
  // Sessions open at once; a connection over the limit is closed at once.
  void set_max_sessions(std::size_t sessions) { max_sessions_ = sessions; }

  TSession* FindSession(std::uint64_t serial) const;
  std::size_t session_count() const { return sessions_.size(); }

  void RegisterSession(TSession& session) override;
  void UnregisterSession(TSession& session) override;
  virtual TSession* CreateSession(int socket, std::string url);

 private:
  void Accept();
  void PauseAccepting();
  static void AcceptTrampoline(int, short, void* self);
  static void ResumeTrampoline(int, short, void* self);

  std::uint16_t port_;
  std::string bind_address_;
  int listen_socket_ = -1;
  event* listen_event_ = nullptr;
  event* resume_event_ = nullptr;
  std::map<std::uint64_t, TSession*> sessions_;  // by serial: in order of creation
  int inactivity_timeout_ = 0;
  TSession::InactivityCallback inactivity_callback_;
  std::size_t send_queue_limit_ = velotcp::TSession::kDefaultSendQueueLimit;
  std::size_t max_sessions_ = kDefaultMaxSessions;
  std::string last_error_;
};

}  // namespace veloctrl
