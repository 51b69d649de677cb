/*
 * Tests the thread wrapper. thread_create runs a function once, thread_join and thread_release
 * both clear the handle, and thread_join_for gives up while leaving the handle joinable.
 */
#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "vel_common.h"

namespace {

std::atomic<int> runs = 0;
vel_sem gate = nullptr;

void count_run() { ++runs; }
// Keeps the thread blocked until the test posts gate, so that a timed join can be seen to expire.
void wait_for_gate() { vel_sem_wait(&gate); }

TEST(Thread, CreateCheckJoin) {
  runs = 0;
  vel::ThreadHandle handle = vel::thread_create(count_run);
  ASSERT_EQ(vel::thread_check(handle), 0);
  EXPECT_EQ(vel::thread_join(handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(vel::thread_check(nullptr), -1);
  // A null handle and a null function are refused rather than run.
  EXPECT_EQ(vel::thread_create(nullptr), nullptr);
}

TEST(Thread, JoinTimeOutKeepsHandle) {
  ASSERT_EQ(vel_sem_init(&gate), 0);
  vel::ThreadHandle handle = vel::thread_create(wait_for_gate);
  ASSERT_NE(handle, nullptr);
  // The thread is still blocked on gate, so the timed join with 20 returns -1.
  EXPECT_EQ(vel::thread_join_for(handle, 20), -1);
  EXPECT_NE(handle, nullptr);
  ASSERT_EQ(vel_sem_post(&gate), 0);
  EXPECT_EQ(vel::thread_join(handle), 0);  // the kept handle still joins
  vel_sem_destroy(&gate);
}

TEST(Thread, ReleaseLetsItRunOn) {
  runs = 0;
  ASSERT_EQ(vel_sem_init(&gate), 0);
  vel::ThreadHandle handle = vel::thread_create([] {
    ++runs;
    vel_sem_post(&gate);
  });
  EXPECT_EQ(vel::thread_release(handle), 0);
  EXPECT_EQ(handle, nullptr);
  // The released thread posts gate, so this wait proves the thread ran on after its handle was
  // given up.
  EXPECT_EQ(vel_sem_wait(&gate), 0);
  EXPECT_EQ(runs, 1);
  vel_sem_destroy(&gate);
}

}  // namespace
