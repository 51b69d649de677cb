/* A C program against the public headers: they must stay plain C, and the
   shared library must export what they declare. Exits non-zero on a fault. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "vel_common.h"
#include "veludps.h"

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  char text[VEL_ERROR_TEXT_MAX];
  vel_thread_mutex lock;
  vel_sem sem = NULL;
  vel_error error;
  veludps_module module;
  veludps_tea_key key = {1, 2, 3, 4, 0x9E3779B9u};
  veludps_callbacks callbacks = {NULL, NULL, NULL, NULL};

  check(strcmp(vel_error_i2s(79, text), "TEA authorization failure") == 0, "vel_error_i2s");
  check(vel_thread_mutex_init(&lock) == 0, "mutex init");
  check(vel_thread_mutex_lock(&lock) == 0 && vel_thread_mutex_lock(&lock) == 0, "recursive lock");
  check(vel_thread_mutex_unlock(&lock) == 0 && vel_thread_mutex_unlock(&lock) == 0, "unlock");
  vel_thread_mutex_destroy(&lock);
  check(vel_sem_init(&sem) == 0 && vel_sem_post(&sem) == 0 && vel_sem_post(&sem) == -1, "semaphore post");
  check(vel_sem_wait(&sem) == 0 && vel_sem_destroy(&sem) != 0, "semaphore wait");

  /* The records have the same layout in C as in the library. */
  check(sizeof error == 216 && offsetof(vel_error, message) == 112, "vel_error layout");
  check(sizeof module == 404 && offsetof(veludps_module, extra_data) == 386, "veludps_module layout");
  check(offsetof(veludps_module, flags_byte) == 356, "veludps_module flags_byte");
  check(sizeof key == 20 && sizeof callbacks == 4 * sizeof(void*), "key and callbacks layout");

  if (failures == 0) printf("C API: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
