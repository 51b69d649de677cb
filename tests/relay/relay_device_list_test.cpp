// Device lists split over replies that each fit one frame.
#include <gtest/gtest.h>

#include <string>

#include "DeviceList.h"
#include "veloctrl/Control/Frame.h"

namespace {

// Builds count devices whose MACs end in 1000 + i, so order can be checked across parts, and whose
// names are i % 7 × 20 bytes long (0 to 120), so the devices' encoded sizes vary and the split
// points fall unevenly.
std::vector<udpsproto::TDevice> Devices(int count) {
  std::vector<udpsproto::TDevice> devices(count);
  for (int i = 0; i < count; ++i) {
    devices[i].set_mac("00:00:00:00:" + std::to_string(1000 + i));
    devices[i].set_name(std::string(i % 7 * 20, 'n'));
  }
  return devices;
}

TEST(DeviceListReplies, PartsKeepOrderFitAndSayWhenTheListEnds) {
  struct Case {
    int devices;
    std::size_t max_body;
  };
  // Cases: an empty list, lists that fit or overflow the real body limit, a small 200-byte limit,
  // and a 1-byte limit where no part can hold two devices within it.
  const Case cases[] = {{0, veloctrl::kMaxBodySize}, {1, veloctrl::kMaxBodySize}, {1000, veloctrl::kMaxBodySize},
                        {3000, veloctrl::kMaxBodySize}, {50, 200}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.devices) + " devices, bodies up to " + std::to_string(c.max_body));
    const auto replies = relay::DeviceListReplies(Devices(c.devices), c.max_body);
    ASSERT_FALSE(replies.empty());
    int next = 0;
    for (std::size_t i = 0; i < replies.size(); ++i) {
      const auto& reply = replies[i];
      EXPECT_EQ(reply.command(), 1);
      // Each part but the last says 1 (more to come) and the last says 0, so an empty list still
      // gets exactly one reply, with state 0.
      EXPECT_EQ(reply.state(), i + 1 < replies.size() ? 1 : 0);
      EXPECT_FALSE(reply.has_text());
      // Only a part holding one device may exceed the limit (a device is never cut).
      if (reply.device_size() > 1) {
        EXPECT_LE(reply.ByteSizeLong(), c.max_body);
      }
      if (i + 1 < replies.size()) {
        EXPECT_GT(reply.device_size(), 0);
      }
      // next runs on across all parts, so this checks that the devices come out in input order,
      // none skipped or repeated at a part boundary.
      for (const auto& device : reply.device()) EXPECT_EQ(device.mac(), "00:00:00:00:" + std::to_string(1000 + next++));
    }
    EXPECT_EQ(next, c.devices);
  }
  // A thousand devices must not fit one frame body, so the lab tests with a thousand devices take
  // the multi-part path.
  EXPECT_GT(relay::DeviceListReplies(Devices(1000), veloctrl::kMaxBodySize).size(), 1u);
}

}  // namespace
