#pragma once
// The updates one frame drained from the network thread, in arrival order,
// and the removal of local movement that a newer update of the same frame
// already carries.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "client/protocol/downlink_frames.h"

namespace tavu::shell {

struct PendingUpdate {
  std::unique_ptr<protocol::UpdateDownlinkFrame> frame;
  std::chrono::steady_clock::time_point received_at;
  std::chrono::system_clock::time_point received_wall_clock;
};

// Every movement update older than the newest one that carries the local
// aircraft loses its records of that aircraft (ids compared as bytes), so
// an older position never overwrites a newer one within the frame. Returns
// how many updates lost records. Nothing happens without a local id.
std::uint32_t drop_stale_local_movement(std::span<PendingUpdate> queue, std::optional<std::string_view> local_id);

}  // namespace tavu::shell
