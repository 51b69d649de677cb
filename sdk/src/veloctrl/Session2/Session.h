// A TCP connection driven by a libevent loop. It delivers received bytes to
// OnData, sends bytes with Write, and reports its end exactly once through
// DoneHandler with an end code and text; then it deletes itself. Owners end
// a session with Close or Shutdown, which take effect on the next loop pass,
// never inside the caller.
//
// Writes never cut a message: what one send cannot take is queued and sent
// when the socket is writable. While anything waits in the queue the session
// does not read (back-pressure: a peer that does not take what it is sent
// cannot make more work); reading resumes when the queue has drained. A peer
// that lets the queue grow beyond its limit is dropped (logged, end code
// kDropped): its connection is shut down at once and nothing more is read.
//
// Sessions live on the loop's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veloctrl/Session2/Url.h"

struct event;
struct event_base;

namespace velotcp {

class TSession {
 public:
  // End codes passed to DoneHandler (a code given to Close is passed as is).
  static constexpr int kClosedByPeer = 1;
  static constexpr int kClosed = 0;
  static constexpr int kTimedOut = -1;
  static constexpr int kReceiveFailed = -2;
  static constexpr int kDropped = -3;  // the peer did not take what was sent
  static constexpr int kConnectTimedOut = -28;

  static constexpr int kConnectTimeoutSeconds = 5;
  static constexpr std::size_t kEndTextLimit = 255;
  static constexpr std::size_t kDefaultSendQueueLimit = 1 << 20;

  // Read timeout used when a session is started with 0; below 1 means none.
  static int default_read_timeout;

  explicit TSession(event_base* base);
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;

  // Takes over a connected socket (the session closes it from then on) and
  // starts reading. Throws std::runtime_error when the loop cannot watch it;
  // the socket is then still the caller's.
  virtual void Create(int socket, std::string url, int read_timeout);
  // Client mode: connects to "scheme://a.b.c.d:port"; the outcome arrives
  // through RawConnectHandler or DoneHandler.
  virtual void Open(std::string url, int read_timeout);
  virtual void Open(const std::string& host, int port, int read_timeout);

  // Bytes sent or queued (all of them), or -1 when there is no socket, the
  // connection failed, or the peer was dropped.
  virtual long Write(std::span<const std::uint8_t> bytes);
  long Write(std::string_view text);

  // Ends the session on the loop with this code and text (code 0: as Shutdown).
  virtual void Close(int code, std::string_view text);
  // Ends the session on the loop with code 0, "Connection closed".
  virtual void Shutdown();

  int ReadTimeout() const { return read_timeout_; }
  const std::string& url() const { return url_; }
  const Url& address() const { return address_; }
  const std::string& end_text() const { return end_text_; }
  bool ending() const { return shutdown_requested_; }
  std::size_t queued_bytes() const { return queue_.size() - queue_sent_; }
  void set_send_queue_limit(std::size_t bytes) { queue_limit_ = bytes; }

 protected:
  // Only the session itself ends its life (after DoneHandler).
  virtual ~TSession();

  virtual void OnData(std::span<const std::uint8_t> bytes);
  // Called when the queue has drained and reading resumes.
  virtual void OnInputResumed() {}
  // Whether received bytes are to be acted on: not while the queue waits for
  // the peer, nor once the peer has been dropped.
  bool taking_input() const { return !reading_paused_ && !write_failed_ && !shutdown_requested_; }
  virtual void DoneHandler(const std::string& url, int code);
  virtual void RawConnectHandler(const std::string& url);

  event_base* loop() const { return base_; }

 private:
  void Reset();
  void Connect(const std::string& address, int port, int read_timeout);
  void StartReading(int read_timeout);
  void OnEvent(short what);
  void OnConnectEvent(short what);
  void OnWritable();
  int Read();
  int OnTimeout();
  void Done(int code);
  void Drop();
  void ClearQueue();
  void PauseReading();
  void ResumeReading();

  static void EventTrampoline(int, short what, void* self);
  static void ConnectTrampoline(int, short what, void* self);
  static void WriteTrampoline(int, short what, void* self);

  event_base* base_;
  int socket_ = -1;
  event* read_event_ = nullptr;
  event* write_event_ = nullptr;
  event* connect_event_ = nullptr;
  int read_timeout_ = -1;
  std::string url_;
  Url address_;
  bool shutdown_requested_ = false;
  bool done_ = false;
  bool write_failed_ = false;
  bool reading_paused_ = false;
  int end_code_ = 0;
  std::string end_text_;
  std::time_t connect_started_ = 0;
  int connect_error_ = 0;
  int connect_read_timeout_ = 0;
  std::vector<std::uint8_t> queue_;
  std::size_t queue_sent_ = 0;
  std::size_t queue_limit_ = kDefaultSendQueueLimit;
};

}  // namespace velotcp
