/*
 * Wraps pthreads behind ThreadHandle, a heap ThreadState holding the thread id. thread_create
 * starts a routine that takes no arguments. thread_join_for waits up to a deadline and frees the
 * handle only once the join succeeds. thread_release detaches instead. Either call nulls the
 * caller's handle, and a null handle makes both calls do nothing.
 */
#include "thread.h"

#include <pthread.h>

#include <ctime>
#include <new>

namespace vel {

struct ThreadState {
  pthread_t id;
};

namespace {

// The routine travels in a block the new thread owns, so a handle released at
// once never races with the thread's start.
struct Start {
  void (*routine)();
};

void* run(void* arg) {
  // The routine is copied out and its block freed before it runs, so the block is freed even if
  // the routine ends through thread_exit.
  const Start start = *static_cast<Start*>(arg);
  delete static_cast<Start*>(arg);
  start.routine();
  return nullptr;
}

constexpr int kJoinMilliseconds = 3000;

}  // namespace

ThreadHandle thread_create(void (*start)()) {
  if (start == nullptr) return nullptr;
  auto* state = new (std::nothrow) ThreadState{};
  auto* routine = new (std::nothrow) Start{start};
  // On any failure both allocations are freed, since delete on null does nothing, and no thread
  // exists.
  if (state == nullptr || routine == nullptr || pthread_create(&state->id, nullptr, run, routine) != 0) {
    delete state;
    delete routine;
    return nullptr;
  }
  return state;
}

int thread_check(ThreadHandle handle) { return handle != nullptr ? 0 : -1; }

int thread_join(ThreadHandle& handle) { return thread_join_for(handle, kJoinMilliseconds); }

int thread_join_for(ThreadHandle& handle, int milliseconds) {
  if (handle == nullptr) return -1;
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  // The deadline is absolute realtime. For example, 3000 ms adds 3 s and 0 ns, and 1500 ms adds 1
  // s and 500,000,000 ns.
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += long(milliseconds % 1000) * 1'000'000L;
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  // After a timeout the handle stays valid, so the caller can try again or release it.
  if (pthread_timedjoin_np(handle->id, nullptr, &deadline) != 0) return -1;
  delete handle;
  handle = nullptr;
  return 0;
}

int thread_release(ThreadHandle& handle) {
  if (handle == nullptr) return 0;
  // Detached, the thread frees its own resources when it ends. Only the handle block is deleted
  // here.
  pthread_detach(handle->id);
  delete handle;
  handle = nullptr;
  return 0;
}

void thread_exit() { pthread_exit(nullptr); }

}  // namespace vel
