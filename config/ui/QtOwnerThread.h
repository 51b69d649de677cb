#pragma once
// The device component's hand-over to the GUI thread: each message becomes
// a queued call on an object that lives on that thread.

#include <QObject>
#include <memory>

#include "zuduv.h"

class QtOwnerThread : public veloapi::TOwnerThread {
 public:
  void Post(veloapi::TZuDuvMessage message) override {
    auto held = std::make_shared<veloapi::TZuDuvMessage>(std::move(message));
    QMetaObject::invokeMethod(
        &receiver_, [held] { veloapi::TZuDuv::Deliver(std::move(*held)); }, Qt::QueuedConnection);
  }

 private:
  QObject receiver_;  // created on the GUI thread with its owner
};
