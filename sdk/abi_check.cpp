// Pins the size and field offsets of every public record: callers compiled
// against these headers rely on this exact layout.
#include <cstddef>

#include "vel_common.h"

static_assert(sizeof(vel_error) == 216);
static_assert(offsetof(vel_error, sys_errno) == 0);
static_assert(offsetof(vel_error, code) == 4);
static_assert(offsetof(vel_error, detail) == 8);
static_assert(offsetof(vel_error, message) == 112);
static_assert(sizeof(vel_thread_mutex) == sizeof(pthread_mutex_t));
