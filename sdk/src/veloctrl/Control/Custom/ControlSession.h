// A control connection: frames in, messages to the owner's callback, frames
// out. Each session carries a serial number that is never reused while the
// process runs; replies are addressed by it, so a reply prepared for a
// session that has ended can never reach a newer one.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "veloctrl/Control/Custom/Custom.h"
#include "veloctrl/Control/FrameReceiver.h"
#include "veloctrl/Session2/Session.h"

struct event;

namespace veloctrl {

class TSession : public velotcp::TSession {
 public:
  // Inactivity warnings: state 2 (warned) or 3 (last call) and the seconds left.
  using InactivityCallback = std::function<void(TSession& session, int state, int seconds)>;
  enum InactivityState { kIdle = 0, kArmed = 1, kWarned = 2, kLastCall = 3 };

  // Takes over the connected socket (closed here if construction fails),
  // starts reading and registers with the owner.
  TSession(event_base* base, TCustom* owner, int socket, std::string url);

  std::uint64_t serial() const { return serial_; }
  const std::string& session_id() const { return session_id_; }

  // Sends one payload (envelope) as a frame; the result of Write, or -1 when
  // the payload does not fit a frame.
  long SendMessage(ByteView payload);
  long SendMessage(std::uint16_t type, ByteView body);

  // T seconds without a good frame end the session: a warning W seconds
  // before (W = T / 3, at most 120), a last call 3 seconds before. T <= 0
  // turns supervision off.
  void SetInactivityTimeout(int seconds);
  void SetInactivityTimeout(int seconds, InactivityCallback callback);
  void StopInactivityTimer();
  void RestartInactivityTimer();
  int inactivity_state() const { return inactivity_state_; }

  std::size_t receive_buffer_capacity() const { return receiver_.buffer_capacity(); }

  // For an owner that goes away: ends the session at once, without events.
  void Discard();

 protected:
  ~TSession() override;
  void OnData(std::span<const std::uint8_t> bytes) override;
  void OnInputResumed() override;
  void DoneHandler(const std::string& url, int code) override;
  void RawConnectHandler(const std::string& url) override;

 private:
  void Dispatch(ByteView payload);
  void OnInactivityTimer();
  void ArmInactivityTimer(int seconds);
  static void InactivityTrampoline(int, short, void* self);

  TCustom* owner_;
  std::uint64_t serial_;
  std::string session_id_;
  TFrameReceiver receiver_;
  std::deque<Bytes> held_;  // frames of one read that came while input was paused
  event* inactivity_event_ = nullptr;
  int inactivity_state_ = kIdle;
  int inactivity_timeout_ = 0;
  int inactivity_warning_ = 0;
  InactivityCallback inactivity_callback_;
};

// The session kind the server creates: greets the client when constructed.
class TPlainSession : public TSession {
 public:
  TPlainSession(event_base* base, TCustom* owner, int socket, std::string url);
};

}  // namespace veloctrl
