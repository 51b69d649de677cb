/*
 * Writes, copies and prints the vel_error record that each engine keeps. error_record and
 * error_record_code take the engine's lock and then fill the record through error_fill, and
 * error_copy takes the same lock to copy the whole record out. Because every access holds the
 * lock, a reader never sees a record that is only partly written. The two print forms differ in
 * whether the numeric code appears.
 */
#include "error_record.h"

#include <algorithm>
#include <cstring>

#include "error_table.h"
#include "lock_guard.h"
#include "text.h"

namespace vel {

void error_fill(vel_error& rec, int32_t code, std::string_view message, int sys_errno) {
  rec.sys_errno = sys_errno;
  rec.code = code;
  copy_text(rec.message, message);
  if (sys_errno == 0) {
    copy_text(rec.detail, "");
  } else {
    // The GNU strerror_r used here may return its own static text instead of filling text, so the
    // returned pointer is what gets copied.
    char text[sizeof rec.detail];
    copy_text(rec.detail, strerror_r(sys_errno, text, sizeof text));
  }
}

void error_record(vel_error& rec, vel_thread_mutex& lock, std::string_view message, int sys_errno) {
  LockGuard hold(lock);
  error_fill(rec, 0, message, sys_errno);
}

void error_record_code(vel_error& rec, vel_thread_mutex& lock, int32_t code, int sys_errno) {
  LockGuard hold(lock);
  error_fill(rec, code, error_text(code), sys_errno);
}

void error_copy(const vel_error& rec, vel_thread_mutex& lock, vel_error& out) {
  LockGuard hold(lock);
  out = rec;
}

void error_print_udp(const vel_error& rec, std::FILE* out) {
  // %.*s with strnlen bounds each field by its size, so a field lacking a terminator is not read
  // past its end.
  std::fprintf(out, "%.*s (%i): %.*s\n", int(strnlen(rec.message, sizeof rec.message)), rec.message,
               rec.sys_errno, int(strnlen(rec.detail, sizeof rec.detail)), rec.detail);
}

void error_print_xml(const vel_error& rec, std::FILE* out) {
  std::fprintf(out, "%.*s (%i): %.*s (%i)\n", int(strnlen(rec.message, sizeof rec.message)), rec.message,
               rec.code, int(strnlen(rec.detail, sizeof rec.detail)), rec.detail, rec.sys_errno);
}

}  // namespace vel
