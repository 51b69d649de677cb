// How the device component hands its worker-thread callbacks to the thread
// that owns it: the owner gives it a TOwnerThread, and that thread later
// calls TZuDuv::Deliver with every message posted.
#pragma once

#include <cstdint>
#include <memory>

#include "zuduv_events.h"

namespace veloapi {

class TZuDuv;

enum TZuDuvMessageId : int32_t {
  kConnectedMessage = 1024,
  kValuesMessage = 1025,
  kSetupMessage = 1026,
  kSetupSentMessage = 1027,
  kErrorMessage = 1028,
};

struct TZuDuvMessage {
  TZuDuv* Component = nullptr;
  int32_t Id = 0;
  std::unique_ptr<TEventArgs> Payload;  // freed with the message, handled or not
};

class TOwnerThread {
 public:
  virtual ~TOwnerThread() = default;
  // Called on any thread; must not run the message on the caller's stack.
  virtual void Post(TZuDuvMessage message) = 0;
};

}  // namespace veloapi
