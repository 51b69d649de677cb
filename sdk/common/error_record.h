// Recording, copying and printing an engine's error record. Every write and
// copy happens under the engine's lock.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "vel_common.h"

namespace vel {

// Fills rec: message (cut to fit), sys_errno, and detail := strerror(sys_errno),
// or an empty detail when sys_errno is 0 (the engine's own refusals).
void error_fill(vel_error& rec, int32_t code, std::string_view message, int sys_errno);

// UDP engine form: the engine's own message literal, code 0.
void error_record(vel_error& rec, vel_thread_mutex& lock, std::string_view message, int sys_errno = errno);

// XML engine form: code and its table text.
void error_record_code(vel_error& rec, vel_thread_mutex& lock, int32_t code, int sys_errno = errno);

// Copies the record whole under the lock.
void error_copy(const vel_error& rec, vel_thread_mutex& lock, vel_error& out);

// "%s (%i): %s\n" with message, sys_errno, detail.
void error_print_udp(const vel_error& rec, std::FILE* out = stdout);

// "%s (%i): %s (%i)\n" with message, code, detail, sys_errno.
void error_print_xml(const vel_error& rec, std::FILE* out = stdout);

}  // namespace vel
