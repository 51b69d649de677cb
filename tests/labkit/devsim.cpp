/*
 * Starts the velo-devsim simulator inside a LAN namespace and talks to it through a
 * velotest::Child, writing commands to its input and waiting for reply lines on its output. The
 * constructor builds the command line, waits for the "ready" line and stores the first fleet state
 * in initial_. Each command is one line from send_command, and its reply is found by a line
 * prefix. Lines that match no wait stay with the child for later waits.
 */
#include <stdexcept>

#include "labkit.h"

namespace labkit {

namespace {

// `ip netns exec` replaces itself with the simulator, so the child is the simulator. The fleet
// starts at the LAN's first device address; the caller's options come later and win.
std::vector<std::string> devsim_argv(const Lab& lab, const std::vector<std::string>& args, const Lan* lan) {
  // With an empty path, `ip netns exec` would take "--first-ip" as the program to run, so the
  // missing variable is reported up front.
  if (lab.devsim.empty()) throw std::runtime_error("VELO_DEVSIM is not set");
  // A null lan selects the lab's first LAN.
  const Lan& where = lan ? *lan : lab.lan;
  std::vector<std::string> full = {"ip", "netns", "exec", where.ns, lab.devsim,
                                   "--first-ip", where.first_device, "--gateway", where.addr};
  full.insert(full.end(), args.begin(), args.end());
  return full;
}

}  // namespace

Devsim::Devsim(const Lab& lab, const std::vector<std::string>& args, const Lan* lan,
               std::chrono::seconds ready_within)
    : child_(devsim_argv(lab, args, lan), {}, true) {
  // Throwing here still destroys child_, which is already fully built, so a simulator that never
  // got ready does not outlive the Devsim.
  if (!wait_line("ready", ready_within)) throw std::runtime_error("velo-devsim did not become ready");
  // Taken right after "ready" and before any change(), so initial() shows the fleet as the
  // simulator started it.
  initial_ = state();
}

std::optional<std::string> Devsim::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  return child_.wait_line([&](std::string_view line) { return line.starts_with(prefix); }, 0, timeout, true);
}

void Devsim::send_command(const std::string& line) {
  try {
    // A failed write is rethrown with a message naming the simulator, so the test log shows which
    // side gave up.
    child_.write(line + "\n");
  } catch (const std::runtime_error&) {
    throw std::runtime_error("velo-devsim does not take commands");
  }
}

void Devsim::change(const std::string& mac, const nlohmann::json& fields) {
  send_command("change " + mac + " " + fields.dump());
  // Matches only this MAC's "changed" line, or any line beginning "error change". Replies about
  // other devices stay unread.
  auto line = child_.wait_line(
      [&](std::string_view l) { return l == "changed " + mac || l.starts_with("error change"); }, 0,
      std::chrono::seconds(30), true);
  // A timeout (no line) and an error reply both end in the same exception.
  if (!line || line->starts_with("error")) throw std::runtime_error("velo-devsim did not change " + mac);
}

nlohmann::json Devsim::state() {
  send_command("state");
  auto line = wait_line("state ", std::chrono::seconds(30));
  if (!line) throw std::runtime_error("velo-devsim did not describe its state");
  // substr(6) drops the six characters of "state " that the wait matched. Malformed JSON makes
  // parse throw.
  return nlohmann::json::parse(line->substr(6));
}

}  // namespace labkit
