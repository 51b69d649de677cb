// Scoped hold of an engine's recursive lock.
#pragma once

#include "vel_common.h"

namespace vel {

class LockGuard {
 public:
  explicit LockGuard(vel_thread_mutex& lock) : lock_(lock) { vel_thread_mutex_lock(&lock_); }
  ~LockGuard() { vel_thread_mutex_unlock(&lock_); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  vel_thread_mutex& lock_;
};

}  // namespace vel
