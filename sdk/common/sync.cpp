// The exported recursive lock and binary semaphore.
#include <condition_variable>
#include <mutex>
#include <new>

#include "vel_common.h"

struct vel_sem_state {
  std::mutex mutex;
  std::condition_variable signalled;
  bool count = false;
};

extern "C" {

VEL_API int vel_thread_mutex_init(vel_thread_mutex* lock) {
  if (lock == nullptr) return -1;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return -1;
  int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(&lock->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc == 0 ? 0 : -1;
}

VEL_API int vel_thread_mutex_lock(vel_thread_mutex* lock) {
  return lock != nullptr && pthread_mutex_lock(&lock->mutex) == 0 ? 0 : -1;
}

VEL_API int vel_thread_mutex_unlock(vel_thread_mutex* lock) {
  return lock != nullptr && pthread_mutex_unlock(&lock->mutex) == 0 ? 0 : -1;
}

VEL_API void vel_thread_mutex_destroy(vel_thread_mutex* lock) {
  if (lock != nullptr) pthread_mutex_destroy(&lock->mutex);
}

VEL_API int vel_sem_init(vel_sem* slot) {
  if (slot == nullptr) return -1;
  *slot = new (std::nothrow) vel_sem_state;
  return *slot != nullptr ? 0 : -1;
}

VEL_API int vel_sem_post(vel_sem* slot) {
  if (slot == nullptr || *slot == nullptr) return -1;
  vel_sem_state& sem = **slot;
  // Signalled under the mutex: the woken thread may destroy the semaphore as
  // soon as it runs, so the poster must be done with it by then.
  std::lock_guard guard(sem.mutex);
  if (sem.count) return -1;  // a binary semaphore holds one wake-up only
  sem.count = true;
  sem.signalled.notify_one();
  return 0;
}

VEL_API int vel_sem_wait(vel_sem* slot) {
  if (slot == nullptr || *slot == nullptr) return -1;
  vel_sem_state& sem = **slot;
  std::unique_lock guard(sem.mutex);
  sem.signalled.wait(guard, [&] { return sem.count; });
  sem.count = false;
  return 0;
}

VEL_API int vel_sem_destroy(vel_sem* slot) {
  if (slot == nullptr || *slot == nullptr) return 0;
  delete *slot;
  *slot = nullptr;
  return 1;
}

}  // extern "C"
