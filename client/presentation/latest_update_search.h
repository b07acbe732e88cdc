#pragma once
// Which of the frame's queued downlink updates holds the newest movement
// state of one aircraft. It only searches; the frame loop does the trimming.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "client/protocol/downlink_frames.h"

namespace tavu::presentation {

// The position (from 0 at the oldest) of the newest movement update in the
// batch that carries an entry for the aircraft; nothing without an id, in an
// empty batch or when no movement update carries it.
std::optional<std::size_t> find_latest_update_for_aircraft(std::span<const protocol::UpdateDownlinkFrame> batch,
                                                           std::optional<std::string_view> aircraft_id);

// The same over the queue as the network events deliver it; a null entry
// counts as no movement update.
std::optional<std::size_t> find_latest_update_for_aircraft(
    std::span<const std::unique_ptr<protocol::UpdateDownlinkFrame>> batch, std::optional<std::string_view> aircraft_id);

}  // namespace tavu::presentation
