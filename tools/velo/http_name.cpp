/*
 * Sets a device's name by posting a one-field XML setup document through the velxml engine. Each
 * call starts the engine, opens the device, posts the document and then closes the device and
 * shuts the engine down again, whether or not the post worked. A post that fails with the
 * connect-failure code is repeated once a second until a 15-second window ends. Any other result
 * ends the attempt at once.
 */
#include "http_name.h"

#include <chrono>
#include <thread>

#include "text.h"
#include "velxml.h"

namespace velo {
namespace {

constexpr auto kApplyWindow = std::chrono::seconds(15);
// This is the only error code that is retried; every other non-zero code is reported at once.
constexpr int32_t kConnectFailure = 28;

std::string error_text(int32_t id) {
  vel_error error{};
  velxml_error(id, &error);
  return std::string(error.message) + " (" + std::to_string(error.code) + ")";
}

// Sends the document once the module runs; the module's error code after the send.
int32_t post(int32_t id, const std::string& document) {
  // The result is -1 when the send cannot start or does not finish within 60 seconds, and -1 is
  // never the retried code, so the caller's loop stops.
  if (velxml_send_setup_xml(id, document.c_str(), static_cast<int32_t>(document.size())) != 0 ||
      velxml_wait_finish(id, VELXML_ACTION_SEND, 60) != 0)
    return -1;
  vel_error error{};
  velxml_error(id, &error);
  return error.code;
}

}  // namespace

std::string set_name_over_http(const std::string& ip, int port, const std::string& name) {
  const std::string document = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Network>\n<Name>" +
                               vel::xml_escape(name) + "</Name>\n</Network>\n</Root>";
  if (velxml_init() != 0) return "the XML engine did not start";
  std::string outcome;
  const int32_t id = velxml_open(ip.c_str(), port, nullptr, nullptr);
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) {
    outcome = "the XML engine could not open the device";
  } else {
    // The deadline is fixed before the first post, so slow posts use up the window instead of
    // extending it.
    const auto until = std::chrono::steady_clock::now() + kApplyWindow;
    int32_t code = post(id, document);
    while (code == kConnectFailure && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::seconds(1));  // the device is still moving
      code = post(id, document);
    }
    // An empty outcome means success.
    if (code != 0) outcome = error_text(id);
  }
  // Only a valid id is closed, but the engine is released and uninitialised on every path,
  // including a failed open.
  if (id >= 0) velxml_close(id);
  velxml_count_ref2zero();
  velxml_uninit();
  return outcome;
}

}  // namespace velo
