#ifndef VEL_COMMON_H
#define VEL_COMMON_H

/* Locks, semaphores and the error record shared by the device engines. */

#include <pthread.h>
#include <stdint.h>

#include "vel_export.h"

VEL_EXTERN_C_BEGIN

/* Number of rows of the error table; row index and error code are equal. */
#define VEL_ERROR_COUNT 90
/* Size of the buffer vel_error_i2s writes into (longest text plus terminator). */
#define VEL_ERROR_TEXT_MAX 38

/* An engine's last error, copied whole to callers. */
typedef struct vel_error {
  int32_t sys_errno; /* errno when the error was recorded, 0 for the engine's own refusals */
  int32_t code;      /* error table code (XML engine), 0 from the UDP engine */
  char detail[104];  /* strerror(sys_errno), empty for the engine's own refusals */
  char message[104]; /* the engine's message */
} vel_error;

/* A recursive lock; the caller owns its storage. */
typedef struct vel_thread_mutex {
  pthread_mutex_t mutex;
} vel_thread_mutex;

/* Handle slot of a binary semaphore (count 0 or 1). */
typedef struct vel_sem_state* vel_sem;

/* 0 on success (they do not fail on Linux; callers still test the result). */
VEL_API int vel_thread_mutex_init(vel_thread_mutex* lock);
VEL_API int vel_thread_mutex_lock(vel_thread_mutex* lock);
VEL_API int vel_thread_mutex_unlock(vel_thread_mutex* lock);
VEL_API void vel_thread_mutex_destroy(vel_thread_mutex* lock);

/* Creates a semaphore with count 0 in *slot; 0, or -1 when it cannot be created. */
VEL_API int vel_sem_init(vel_sem* slot);
/* Raises the count to 1; 0, or -1 when the count already is 1 or the slot is empty. */
VEL_API int vel_sem_post(vel_sem* slot);
/* Waits without time limit until the count is 1 and takes it; 0, or -1. */
VEL_API int vel_sem_wait(vel_sem* slot);
/* Releases the semaphore and empties the slot; non-zero on success. */
VEL_API int vel_sem_destroy(vel_sem* slot);

/* Copies the table text of row index (0-89) into text (VEL_ERROR_TEXT_MAX bytes)
   and returns text. An index outside the table yields row 0, "NULL". */
VEL_API char* vel_error_i2s(int index, char* text);

VEL_EXTERN_C_END

#endif
