// The holder of the control library's dispatch callback. Every message a
// session receives, and the connect and end events of the server's own
// sessions, reach the one callback that the host program installs (the relay
// passes search and setup commands to its UDP socket and logs the rest).
#pragma once

#include <cstdint>
#include <functional>

#include "veloctrl/Control/Frame.h"

struct event_base;

namespace veloctrl {

class TSession;

class TCustom {
 public:
  // Called with the message type, its body, and the session it concerns; the
  // session is valid for the duration of the call only. Keep its serial()
  // to answer it later.
  using Callback = std::function<int(TCustom& owner, std::uint16_t type, ByteView body, TSession& session)>;

  TCustom(event_base* base, Callback callback);
  TCustom(const TCustom&) = delete;
  TCustom& operator=(const TCustom&) = delete;
  virtual ~TCustom() = default;

  virtual void RegisterSession(TSession& session) = 0;
  virtual void UnregisterSession(TSession& session) = 0;

  // A received frame's payload: its envelope is opened and its body handed
  // to the callback. A payload whose envelope does not fit it is dropped.
  virtual void Deliver(ByteView payload, TSession& session);
  // Hands a message to the callback; its result, or 0 without a callback.
  virtual int Notify(std::uint16_t type, ByteView body, TSession& session);

  event_base* loop() const { return base_; }
  void set_callback(Callback callback) { callback_ = std::move(callback); }

 private:
  event_base* base_;
  Callback callback_;
};

}  // namespace veloctrl
