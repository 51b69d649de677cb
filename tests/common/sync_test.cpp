/*
 * Tests the recursive lock and the semaphore of vel_common. The lock may be taken twice by its
 * holder and stays closed to other threads until both unlocks. The semaphore holds at most one
 * pending post and refuses use after destroy.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vel_common.h"

namespace {

TEST(Lock, IsRecursiveAndExcludesOtherThreads) {
  vel_thread_mutex lock;
  ASSERT_EQ(vel_thread_mutex_init(&lock), 0);
  ASSERT_EQ(vel_thread_mutex_lock(&lock), 0);
  ASSERT_EQ(vel_thread_mutex_lock(&lock), 0);  // the holder locks again

  bool other_got_it = true;
  // pthread_mutex_trylock on the inner mutex from another thread tests exclusion without blocking
  // the test.
  std::thread([&] { other_got_it = pthread_mutex_trylock(&lock.mutex) == 0; }).join();
  EXPECT_FALSE(other_got_it);

  EXPECT_EQ(vel_thread_mutex_unlock(&lock), 0);
  EXPECT_EQ(vel_thread_mutex_unlock(&lock), 0);
  std::thread([&] {
    other_got_it = pthread_mutex_trylock(&lock.mutex) == 0;
    // Unlocks at once so that destroy finds the mutex free.
    if (other_got_it) pthread_mutex_unlock(&lock.mutex);
  }).join();
  EXPECT_TRUE(other_got_it);
  vel_thread_mutex_destroy(&lock);
}

TEST(Semaphore, HoldsOneWakeUp) {
  vel_sem sem = nullptr;
  ASSERT_EQ(vel_sem_init(&sem), 0);
  EXPECT_EQ(vel_sem_post(&sem), 0);
  EXPECT_EQ(vel_sem_post(&sem), -1);  // already signalled
  EXPECT_EQ(vel_sem_wait(&sem), 0);
  EXPECT_EQ(vel_sem_post(&sem), 0);  // the wait took the count back to 0
  EXPECT_EQ(vel_sem_wait(&sem), 0);

  // A waiter blocks until the next post wakes it.
  std::atomic<bool> woke = false;
  std::thread waiter([&] {
    vel_sem_wait(&sem);
    woke = true;
  });
  // The waiter may or may not have reached its wait yet; either way woke is still false before the
  // post.
  EXPECT_FALSE(woke);
  EXPECT_EQ(vel_sem_post(&sem), 0);
  waiter.join();
  EXPECT_TRUE(woke);

  // The test expects destroy to return nonzero and to clear the handle, after which post and wait
  // both fail with -1.
  EXPECT_NE(vel_sem_destroy(&sem), 0);
  EXPECT_EQ(sem, nullptr);
  EXPECT_EQ(vel_sem_post(&sem), -1);
  EXPECT_EQ(vel_sem_wait(&sem), -1);
}

}  // namespace
