/*
 * Talks to a relay's control port through a TControlClient. connect must succeed before search,
 * setup or follow_log are used. search and setup send a TCommand and read replies through
 * next_reply, which skips frames that are not commands. Every failure goes through fail, which
 * records the text returned by error() and yields false. module_from_device copies a protocol
 * device into the fixed-size record the printers use.
 */
#include "relay_client.h"

#include <cstring>

#include "host_port.h"
#include "veloctrl/Control/Frame.h"

namespace velo {
namespace {

constexpr int kConnectMs = 5000;
// A search ends after one second without answers; a setup finishes about
// three seconds after it was sent. Both are bounded generously.
constexpr int kReplyMs = 60000;
constexpr char kClientName[] = "velo";

// strncpy copies at most N-1 bytes and pads shorter text with zeros; longer text is cut and still
// terminated.
template <std::size_t N>
void copy_text(char (&field)[N], const std::string& text) {
  std::strncpy(field, text.c_str(), N - 1);
  field[N - 1] = '\0';
}

}  // namespace

std::optional<ControlAddress> parse_control_address(std::string_view text) {
  // The default port comes from a default ControlAddress, so parsing and the struct share one
  // value.
  const auto parsed = parse_host_port(text, ControlAddress{}.port);
  if (!parsed) return std::nullopt;
  return ControlAddress{parsed->host, parsed->port};
}

veludps_module module_from_device(const udpsproto::TDevice& d) {
  veludps_module m{};
  copy_text(m.mac, d.mac());
  copy_text(m.name, d.name());
  copy_text(m.ip, d.ip());
  copy_text(m.mask, d.mask());
  copy_text(m.filter_ip, d.filter_ip());
  copy_text(m.filter_mask, d.filter_mask());
  copy_text(m.gateway, d.gateway());
  copy_text(m.firmware, d.firmware());
  copy_text(m.type_name, d.type_name());
  copy_text(m.alt_mac, d.alt_mac());
  // These casts keep only the low bits of values that do not fit the record's fields.
  m.port = static_cast<uint16_t>(d.port());
  m.web_port = static_cast<uint16_t>(d.web_port());
  m.tcp_setup_port = static_cast<uint16_t>(d.tcp_setup_port());
  m.type_code = static_cast<uint16_t>(d.type_code());
  m.extra_value = static_cast<uint16_t>(d.extra_value());
  m.version_major = static_cast<uint8_t>(d.version_major());
  m.version_minor = static_cast<uint8_t>(d.version_minor());
  m.version_patch = static_cast<uint8_t>(d.version_patch());
  m.name_supported = d.name_supported() != 0;
  m.nvt_supported = d.nvt_supported() != 0;
  m.nvt_enabled = d.nvt_enabled() != 0;
  m.tea_supported = d.tea_supported() != 0;
  m.tea_enabled = d.tea_enabled() != 0;
  m.tcp_setup_supported = d.tcp_setup_supported() != 0;
  m.tcp_setup_enabled = d.tcp_setup_enabled() != 0;
  m.dhcp_supported = d.dhcp_supported() != 0;
  m.dhcp_enabled = d.dhcp_enabled() != 0;
  m.web_supported = d.web_supported() != 0;
  m.defaults_supported = d.defaults_supported() != 0;
  m.ip_filter_supported = d.ip_filter_supported() != 0;
  m.auth_required = d.auth_required() != 0;
  m.alt_mac_differs = d.alt_mac_differs() != 0;
  // extra_data is copied up to the record's size; any rest stays zero from the value-initialised
  // record.
  std::memcpy(m.extra_data, d.extra_data().data(), std::min(d.extra_data().size(), sizeof m.extra_data));
  return m;
}

// Returns false so that callers can write return fail(...).
bool RelayClient::fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool RelayClient::connect(const ControlAddress& address) {
  if (!client_.Connect(address.host, address.port, kConnectMs))
    return fail("cannot reach the relay: " + client_.error());
  return true;
}

std::optional<udpsproto::TCommand> RelayClient::next_reply(int timeout_ms) {
  for (;;) {
    // Each Receive waits up to timeout_ms anew, so skipped frames restart the wait.
    const auto message = client_.Receive(timeout_ms);
    if (!message) {
      // The cause is chosen in order: timeout, then closed connection, then broken framing.
      fail(client_.timed_out() ? "the relay did not answer"
           : client_.closed()  ? "the relay closed the connection"
                               : "the relay sent broken frames: " + client_.error());
      return std::nullopt;
    }
    if (message->type != veloctrl::kCommand) continue;  // log lines and the greeting
    udpsproto::TCommand reply;
    // A partial parse accepts messages that lack required fields.
    if (!reply.ParsePartialFromArray(message->body.data(), static_cast<int>(message->body.size()))) {
      fail("the relay sent a reply that does not decode");
      return std::nullopt;
    }
    return reply;
  }
}

bool RelayClient::search(std::vector<udpsproto::TDevice>& found) {
  udpsproto::TCommand request;
  request.set_command(request.cmd_search());
  request.set_text(kClientName);
  if (!client_.Send(veloctrl::kCommand, request)) return fail("cannot send to the relay: " + client_.error());
  // First the request comes back as "running"; then the list, in one or more
  // parts, the last one "finished".
  const auto running = next_reply(kReplyMs);
  if (!running) return false;
  if (running->state() == running->state_error())
    return fail(running->text().empty() ? "the relay could not search"
                                        : "the relay could not search: " + running->text());
  // found is cleared only after the relay has accepted the search, so a search that fails at once
  // leaves it untouched; a later failure leaves the parts gathered so far.
  found.clear();
  for (;;) {
    const auto part = next_reply(kReplyMs);
    if (!part) return false;
    // Replies to other commands on the same connection are ignored.
    if (part->command() != request.cmd_search()) continue;
    found.insert(found.end(), part->device().begin(), part->device().end());
    if (part->state() == part->state_finished()) return true;
  }
}

bool RelayClient::setup(const udpsproto::TDevice& device) {
  udpsproto::TCommand request;
  request.set_command(request.cmd_setup());
  request.set_text(kClientName);
  *request.add_device() = device;
  if (!client_.Send(veloctrl::kCommand, request)) return fail("cannot send to the relay: " + client_.error());
  for (;;) {
    const auto reply = next_reply(kReplyMs);
    if (!reply) return false;
    if (reply->command() != request.cmd_setup()) continue;
    if (reply->state() == reply->state_error())
      return fail(reply->text().empty() ? "the relay could not send the setup" : reply->text());
    if (reply->state() == reply->state_finished()) return true;
  }
}

bool RelayClient::follow_log(const std::function<void(std::string_view)>& line) {
  for (;;) {
    // The loop ends only when Receive returns nothing, so this always returns false; frames that
    // are not log lines are ignored.
    const auto message = client_.Receive(-1);
    if (!message) return fail(client_.closed() ? "the relay closed the connection" : client_.error());
    if (message->type == veloctrl::kLogLine) line(veloctrl::LogLineText(message->body));
  }
}

}  // namespace velo
