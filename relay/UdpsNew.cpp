/*
 * Answers the control clients' type-3 commands on top of the relay socket. A search joins or
 * starts the base class's search and is answered at once; when the search ends, SendDeviceList
 * decodes the stored answers for every requester. A setup is matched by MAC against the last
 * search's answers, broadcast where that device answered, answered as running, and kept in
 * pending_ until the one-second timer has ticked three times, when a finished reply goes out.
 */
#include "UdpsNew.h"

#include <event2/event.h>

#include <stdexcept>

#include "DeviceCodec.h"
#include "DeviceList.h"
#include "Log.h"
#include "veloctrl/Control/Custom/Server.h"
#include "veloctrl/Control/Frame.h"
#include "veloctrl/Control/Messages.h"

namespace relay {
namespace {

constexpr char kDeviceNotFound[] = "Device not found (before setup you have to use search)";
constexpr timeval kTick{1, 0};

}  // namespace

TUdpsNew::TUdpsNew(event_base* loop, UdpsOptions options) : TUdpsSocket(loop, options) {
  // Persistent with a one-second timeout and no descriptor, so TickSetups runs every second for
  // the object's whole lifetime.
  setup_timer_ = event_new(loop, -1, EV_PERSIST, &TUdpsNew::OnSetupTimer, this);
  if (!setup_timer_) throw std::runtime_error("TUdpsNew: cannot create the setup timer");
  event_add(setup_timer_, &kTick);
}

TUdpsNew::~TUdpsNew() { event_free(setup_timer_); }

void TUdpsNew::HandleCommand(const ControlRequester& requester, udpsproto::TCommand& command) {
  const auto& defaults = veloctrl::CommandDefaults();
  if (command.command() == defaults.cmd_search()) {
    Log(LogClass::Information, "Searching request... %s<%s:%u>", command.text().c_str(),
        requester.host.c_str(), requester.port);
    if (SearchForControl(requester)) {
      command.set_state(defaults.state_running());
    } else {
      // Nothing went out: the search failed, and the client is told why.
      command.set_state(defaults.state_error());
      command.set_text(BroadcastError());
    }
    Reply(requester, command);
  } else if (command.command() == defaults.cmd_setup()) {
    SetupCommand(requester, command);
  }
}

void TUdpsNew::SetupCommand(const ControlRequester& requester, udpsproto::TCommand& command) {
  const auto& defaults = veloctrl::CommandDefaults();
  const Answer* target = nullptr;
  // A setup without a device is answered like one for an unknown device.
  if (command.device_size() > 0) {
    const std::string& mac = command.device(0).mac();
    for (const auto& answer : Answers()) {
      // The first stored answer whose MAC text equals the requested one wins; Answers() still
      // holds the last search's list after that search ended, so a setup needs an earlier search.
      if (MacText(answer.bytes.data()) == mac) {
        target = &answer;
        break;
      }
    }
  }
  // Error is the default state; only a broadcast that returned 0 turns it into running.
  command.set_state(defaults.state_error());
  if (!target) {
    command.set_text(kDeviceNotFound);
    // A device without its MAC cannot be echoed: a reply never lacks a required field.
    if (!command.IsInitialized()) command.clear_device();
    Log(LogClass::Error, "SETUP ERROR: %s", kDeviceNotFound);
  } else if (const auto invalid = InvalidAddressField(command.device(0))) {
    // Never re-address a device to 255.255.255.255 for a text that is no address.
    command.set_text(*invalid);
    Log(LogClass::Error, "SETUP ERROR: %s", invalid->c_str());
  } else if (Broadcast(BuildSetup(command.device(0), target->bytes, Key()), target->interface_index) == 0) {
    command.set_state(defaults.state_running());
    // The pending entry copies the reply as sent now; after three ticks it is sent again with the
    // finished state.
    pending_.push_back({3, requester, command});
    Log(LogClass::Detail, "SETUP RUNNING");
  }
  Reply(requester, command);
}

void TUdpsNew::OnSetupTimer(int, short, void* self) { static_cast<TUdpsNew*>(self)->TickSetups(); }

void TUdpsNew::TickSetups() {
  const auto& defaults = veloctrl::CommandDefaults();
  for (auto it = pending_.begin(); it != pending_.end();) {
    Log(LogClass::Information, "ITEM: %d", it->countdown);
    // Decremented before the test: a countdown of 3 passes 2 and 1, and the third tick, two to
    // three seconds after the setup, finishes it.
    if (--it->countdown > 0) {
      ++it;
      continue;
    }
    it->reply.set_state(defaults.state_finished());
    Reply(it->requester, it->reply);
    Log(LogClass::Information, "SETUP FINISHED");
    it = pending_.erase(it);
  }
}

bool TUdpsNew::Reply(const ControlRequester& requester, const udpsproto::TCommand& command) {
  // A reply lacking a required field is logged and never sent.
  if (!command.IsInitialized()) {
    Log(LogClass::Error, "ERROR (Protobuf): %s", command.InitializationErrorString().c_str());
    return false;
  }
  return requester.server->SendToSession(command, requester.session) >= 0;
}

void TUdpsNew::SendDeviceList(std::span<const ControlRequester> requesters) {
  // Decoded once for all the requesters of the search.
  std::vector<udpsproto::TDevice> devices;
  devices.reserve(Answers().size());
  for (const auto& answer : Answers()) {
    devices.push_back(DecodeAnswer(answer.bytes));
    if (!answer.interface_name.empty()) devices.back().set_interface_name(answer.interface_name);
  }
  // The replies are built once from all devices with veloctrl::kMaxBodySize as the limit; each
  // requester gets all of them in order.
  const auto replies = DeviceListReplies(std::move(devices), veloctrl::kMaxBodySize);
  for (const auto& requester : requesters) {
    bool sent_all = true;
    // After one failed reply the short-circuit skips the rest for that requester, and no success
    // line is logged.
    for (const auto& reply : replies) sent_all = sent_all && Reply(requester, reply);
    if (sent_all)
      Log(LogClass::Information, "Device list sent to %s:%d [%u devices]", requester.host.c_str(),
          static_cast<int>(requester.port), static_cast<unsigned>(Answers().size()));
  }
}

}  // namespace relay
