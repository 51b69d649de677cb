// Worker threads of the engines: create, check, join with a 3000 ms limit, release.
#pragma once

namespace vel {

struct ThreadState;
using ThreadHandle = ThreadState*;

// Starts start() on a new thread at once; null on failure. The engines keep
// their state in static storage, so the routine takes no argument.
ThreadHandle thread_create(void (*start)());

// 0 when handle is not null, else -1.
int thread_check(ThreadHandle handle);

// Waits at most 3000 ms for the thread to end. On end releases the handle,
// sets it to null and returns 0; on time-out returns -1 and keeps the handle.
int thread_join(ThreadHandle& handle);

// Same with a shorter limit; a seam for tests only.
int thread_join_for(ThreadHandle& handle, int milliseconds);

// Releases the handle without waiting (the thread runs on); 0.
int thread_release(ThreadHandle& handle);

// Ends the calling thread at once. Frames between here and the thread's start
// are unwound, so none of them may be noexcept.
[[noreturn]] void thread_exit();

}  // namespace vel
