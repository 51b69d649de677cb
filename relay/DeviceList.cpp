/*
 * Splits a search's devices over as many TCommand replies as needed, tracking the encoded size of
 * the current reply so each body stays within max_body.
 */
#include "DeviceList.h"

#include <google/protobuf/io/coded_stream.h>

#include "veloctrl/Control/Messages.h"

namespace relay {

std::vector<udpsproto::TCommand> DeviceListReplies(std::vector<udpsproto::TDevice> devices,
                                                   std::size_t max_body) {
  const auto& defaults = veloctrl::CommandDefaults();
  std::vector<udpsproto::TCommand> replies(1);
  replies.back().set_command(defaults.cmd_search());
  replies.back().set_state(defaults.state_running());
  const std::size_t empty_size = replies.back().ByteSizeLong();
  std::size_t size = empty_size;
  for (auto& device : devices) {
    const std::size_t device_size = device.ByteSizeLong();
    // The field's tag byte, the length, the device.
    const std::size_t element_size =
        1 + google::protobuf::io::CodedOutputStream::VarintSize64(device_size) + device_size;
    // A new reply begins only when the current one already holds a device, so a device larger than
    // max_body still goes out, alone.
    if (size + element_size > max_body && replies.back().device_size() > 0) {
      // The copy keeps the command and the "running" state of the current reply.
      replies.push_back(replies.back());
      replies.back().clear_device();
      size = empty_size;
    }
    *replies.back().add_device() = std::move(device);
    size += element_size;
  }
  // Only the last reply says finished; with no devices, the single empty reply does.
  replies.back().set_state(defaults.state_finished());
  return replies;
}

}  // namespace relay
