/*
 * Implements the control session. Bytes read from the socket are cut into frames by the receiver,
 * and each frame's payload goes to the owner's Deliver. Outgoing messages are framed and written
 * to the socket. Frames that arrive while input is paused wait in held_ and are passed on in order
 * once input resumes. Every delivered frame rearms an inactivity timer that moves from armed to
 * warned to last call and then shuts the session down. Discard clears the owner pointer, so
 * destruction then neither unregisters the session nor raises events.
 */
#include "veloctrl/Control/Custom/ControlSession.h"

#include <event2/event.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Messages.h"

namespace veloctrl {

namespace {

// The counter starts at 1 and is shared by all sessions of the process, so no two sessions get the
// same serial and none gets 0.
std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

constexpr int kLastCallSeconds = 3;

// The warning lead W is 120 seconds for T of 300 or more, and a third of T otherwise: T=90 gives
// W=30, T=600 gives W=120, and T=2 gives W=0.
int InactivityWarning(int timeout) { return timeout >= 300 ? 120 : timeout / 3; }

}  // namespace

TSession::TSession(event_base* base, TCustom* owner, int socket, std::string url)
    : velotcp::TSession(base), owner_(owner), serial_(NextSerial()) {
  try {
    Create(socket, std::move(url), 0);
  } catch (...) {
    ::close(socket);
    throw;
  }
  // Registering only after Create has returned keeps a session that failed to start out of the
  // owner's table.
  if (owner_ != nullptr) owner_->RegisterSession(*this);
  // Unseeded on purpose: the ids repeat from one start of the service to the
  // next. Clients know them as numbers of 0-32767.
  session_id_ = std::to_string(std::rand() % 32768);
}

TSession::~TSession() {
  StopInactivityTimer();
  if (owner_ != nullptr) owner_->UnregisterSession(*this);
}

void TSession::Discard() {
  owner_ = nullptr;
  delete this;
}

// The owner hears of the connection before the client receives its greeting, which carries code 0
// and the session id.
void TSession::RawConnectHandler(const std::string& url) {
  if (owner_ != nullptr) {
    veloctrlproto::TConStatus status;
    status.set_url(url);
    if (const auto body = EncodeMessage(status)) owner_->Notify(kConnected, AsBytes(*body), *this);
  }
  veloctrlproto::TSessionStatus greeting;
  greeting.set_code(0);
  greeting.set_version("0.0.0");
  greeting.set_session_id(session_id_);
  if (const auto body = EncodeMessage(greeting)) SendMessage(kGreeting, AsBytes(*body));
}

void TSession::DoneHandler(const std::string& url, int code) {
  // After Discard there is no owner to tell.
  if (owner_ == nullptr) return;
  veloctrlproto::TConStatus status;
  status.set_url(url);
  status.set_code(code);
  status.set_text(end_text());
  if (const auto body = EncodeMessage(status)) owner_->Notify(kEnded, AsBytes(*body), *this);
}

void TSession::OnData(std::span<const std::uint8_t> bytes) {
  // A reply may fill the queue halfway through what one read brought: the
  // frames after it wait until the client has taken its replies.
  const auto status = receiver_.Feed(bytes, [this](ByteView payload) {
    // While older held frames remain, new ones queue behind them, so the owner sees frames in the
    // order they arrived.
    if (taking_input() && held_.empty())
      Dispatch(payload);
    else
      held_.emplace_back(payload.begin(), payload.end());
  });
  // A bad start byte or a bad CRC ends the session, and the receiver keeps that status, so later
  // data is not parsed.
  if (status != TFrameReceiver::Status::Ok) Shutdown();
}

void TSession::OnInputResumed() {
  // The loop stops as soon as a delivered frame pauses input again, and the rest stay held for the
  // next resume.
  while (!held_.empty() && taking_input()) {
    const Bytes payload = std::move(held_.front());
    held_.pop_front();
    Dispatch(payload);
  }
}

void TSession::Dispatch(ByteView payload) {
  if (owner_ != nullptr) owner_->Deliver(payload, *this);
  // The timer is rearmed for every frame that passed the CRC, whether or not its envelope decodes
  // and whether or not there is an owner.
  RestartInactivityTimer();
}

long TSession::SendMessage(ByteView payload) {
  const auto frame = BuildFrame(payload);
  return frame ? Write(*frame) : -1;
}

long TSession::SendMessage(std::uint16_t type, ByteView body) {
  const auto frame = BuildMessageFrame(type, body);
  return frame ? Write(*frame) : -1;
}

// Keeps the callback that is already set.
void TSession::SetInactivityTimeout(int seconds) { SetInactivityTimeout(seconds, inactivity_callback_); }

void TSession::SetInactivityTimeout(int seconds, InactivityCallback callback) {
  if (seconds <= 0) {
    StopInactivityTimer();
  } else {
    // The timer event is created once and then reused; if it cannot be created, supervision stays
    // idle and the earlier timeout values are kept.
    if (inactivity_event_ == nullptr) {
      inactivity_event_ = evtimer_new(loop(), &TSession::InactivityTrampoline, this);
      if (inactivity_event_ == nullptr) {
        inactivity_state_ = kIdle;
        return;
      }
    }
    // Trace for T=90: armed for 60 s after the last frame, warned for 30 s, then a last call of 3
    // s, so shutdown comes 93 s after the last frame.
    ArmInactivityTimer(seconds - InactivityWarning(seconds));
    inactivity_state_ = kArmed;
  }
  inactivity_timeout_ = seconds;
  inactivity_warning_ = InactivityWarning(seconds);
  inactivity_callback_ = std::move(callback);
}

void TSession::RestartInactivityTimer() {
  // Without an event, because none was ever set or StopInactivityTimer freed it, nothing is armed.
  if (inactivity_event_ == nullptr) {
    inactivity_state_ = kIdle;
    return;
  }
  ArmInactivityTimer(inactivity_timeout_ - inactivity_warning_);
  inactivity_state_ = kArmed;
}

void TSession::StopInactivityTimer() {
  if (inactivity_event_ != nullptr) {
    event_free(inactivity_event_);
    inactivity_event_ = nullptr;
  }
  inactivity_state_ = kIdle;
}

void TSession::ArmInactivityTimer(int seconds) {
  const timeval timeout{seconds, 0};
  // Deleting first drops any pending expiry, so the new delay counts from now.
  evtimer_del(inactivity_event_);
  evtimer_add(inactivity_event_, &timeout);
}

void TSession::InactivityTrampoline(int, short, void* self) {
  static_cast<TSession*>(self)->OnInactivityTimer();
}

void TSession::OnInactivityTimer() {
  // Each expiry advances one state and arms the next stage, and the third expiry ends the session;
  // a frame arriving in between calls RestartInactivityTimer and returns the timer to armed.
  switch (inactivity_state_) {
    case kArmed:
      ArmInactivityTimer(inactivity_warning_);
      inactivity_state_ = kWarned;
      if (inactivity_callback_) inactivity_callback_(*this, kWarned, inactivity_warning_);
      LogLine(LogClass::Warning,
              FormatText("WARNING: Client %s is not active, in %d seconds will be closed by server",
                         url().c_str(), inactivity_warning_));
      break;
    case kWarned:
      ArmInactivityTimer(kLastCallSeconds);
      inactivity_state_ = kLastCall;
      if (inactivity_callback_) inactivity_callback_(*this, kLastCall, kLastCallSeconds);
      LogLine(LogClass::Information, FormatText("Client %s is not active, in %d seconds will be terminated",
                                                url().c_str(), kLastCallSeconds));
      break;
    case kLastCall:
      Shutdown();
      break;
    default:
      break;
  }
}

TPlainSession::TPlainSession(event_base* base, TCustom* owner, int socket, std::string url)
    : TSession(base, owner, socket, std::move(url)) {
  // The handler is called here, once the whole object is built, so the owner's notice and the
  // greeting come from a complete session.
  RawConnectHandler(this->url());
}

}  // namespace veloctrl
