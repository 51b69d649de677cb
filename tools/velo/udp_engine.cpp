/*
 * Wraps the SDK's UDP engine: start initialises it and registers callbacks that get this object as
 * context, and search and setup each start one request and block in wait until the engine's finish
 * function reports it done. The callbacks set signalled_ and failed_ under mutex_, so each request
 * clears both before starting; error_at_start_ keeps the error text seen right after the start so
 * note reports only what the request added.
 */
#include "udp_engine.h"

#include <cstring>
#include <functional>
#include <thread>
#include <utility>

#include "host_port.h"

namespace velo {

std::optional<RelayAddress> parse_relay(std::string_view text) {
  // The default port comes from RelayAddress, 9999.
  const auto parsed = parse_host_port(text, RelayAddress{}.port);
  if (!parsed) return std::nullopt;
  return RelayAddress{parsed->host, parsed->port};
}

UdpEngine::~UdpEngine() {
  // uninit is paired only with a successful init.
  if (started_) veludps_uninit();
}

bool UdpEngine::start(const std::optional<RelayAddress>& relay) {
  if (veludps_init() != 0) return false;
  started_ = true;
  if (relay) veludps_set_proxy(relay->host.c_str(), relay->port, "velo");
  veludps_callbacks callbacks{};
  callbacks.search_finished = on_finished;
  callbacks.setup_finished = on_finished;
  callbacks.search_error = on_error;
  callbacks.setup_error = on_error;
  veludps_callback(&callbacks);
  return true;
}

void UdpEngine::on_finished(void* self) {
  auto* engine = static_cast<UdpEngine*>(self);
  std::lock_guard lock(engine->mutex_);
  engine->signalled_ = true;
  engine->changed_.notify_all();
}

void UdpEngine::on_error(void* self, const vel_error*) {
  auto* engine = static_cast<UdpEngine*>(self);
  std::lock_guard lock(engine->mutex_);
  engine->failed_ = true;
  engine->signalled_ = true;
  engine->changed_.notify_all();
}

bool UdpEngine::wait(Waiting what) {
  // The finish functions tell when the request has ended; the callbacks only
  // cut the wait short and tell whether it failed.
  const auto finished = [what] {
    return (what == Waiting::search ? veludps_search_finish() : veludps_setup_finish()) == 0;
  };
  // Polls the finish function at least every 50 ms; a signal wakes it early and the exchange
  // consumes it, so the next turn waits again.
  while (!finished()) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return std::exchange(signalled_, false); });
  }
  std::lock_guard lock(mutex_);
  return !failed_;
}

// Right after a request has finished the worker may not be back asleep yet
// and refuses new requests with "Action not success" for a moment: retry.
static int start_request(const std::function<int()>& request) {
  // Up to 501 attempts 10 ms apart, about five seconds, and only for that one message; any other
  // error fails at once.
  for (int tries = 0;; ++tries) {
    if (request() == 0) return 0;
    vel_error error{};
    veludps_error(&error);
    if (std::strcmp(error.message, "Action not success") != 0 || tries == 500) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool UdpEngine::search(bool read_names, std::vector<veludps_module>& found) {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the request starts so a signal left from an earlier request cannot end this
    // wait.
    signalled_ = failed_ = false;
  }
  if (start_request([&] { return veludps_search(read_names ? 1 : 0, this); }) != 0) return false;
  error_at_start_ = error_text();
  if (!wait(Waiting::search)) return false;
  found.resize(static_cast<size_t>(veludps_count()));
  // Records are copied in order from the start of the engine's list.
  veludps_rewind();
  for (auto& module : found) veludps_record_copy(&module);
  return true;
}

bool UdpEngine::setup(const veludps_module& record, bool write_name) {
  {
    std::lock_guard lock(mutex_);
    signalled_ = failed_ = false;
  }
  if (start_request([&] { return veludps_setup(&record, write_name ? 1 : 0, this); }) != 0) return false;
  error_at_start_ = error_text();
  return wait(Waiting::setup);
}

std::string UdpEngine::note() const {
  std::string now = error_text();
  return now == error_at_start_ ? "" : now;
}

std::string UdpEngine::error_text() {
  vel_error error{};
  veludps_error(&error);
  // An empty message means nothing was recorded; strnlen keeps unterminated fields in bounds.
  if (!error.message[0]) return "";
  std::string text(error.message, strnlen(error.message, sizeof error.message));
  if (error.sys_errno)
    text += std::string(": ") + std::string(error.detail, strnlen(error.detail, sizeof error.detail));
  return text;
}

}  // namespace velo
