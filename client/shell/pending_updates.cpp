/*
 * Strips the local aircraft from movement updates that come before the newest one carrying it. The
 * queue keeps its length and order: only records inside the frames go, even if a frame ends up
 * with none.
 */
#include "client/shell/pending_updates.h"

#include <algorithm>
#include <vector>

#include "client/presentation/latest_update_search.h"

namespace tavu::shell {

std::uint32_t drop_stale_local_movement(std::span<PendingUpdate> queue, std::optional<std::string_view> local_id) {
  if (!local_id) return 0;
  std::vector<std::unique_ptr<protocol::UpdateDownlinkFrame>> frames;
  // The search reads the boxed frames; borrow them for the call.
  frames.reserve(queue.size());
  for (auto& entry : queue) frames.push_back(std::move(entry.frame));
  const auto newest = presentation::find_latest_update_for_aircraft(
      std::span<const std::unique_ptr<protocol::UpdateDownlinkFrame>>(frames), local_id);
  // Must come before any return, or the queue would be left with null frames.
  for (std::size_t i = 0; i < queue.size(); ++i) queue[i].frame = std::move(frames[i]);
  if (!newest) return 0;

  std::uint32_t stale = 0;
  // With the newest at index 3, entries 0 to 2 are searched and entry 3 keeps its records.
  for (std::size_t i = 0; i < *newest; ++i) {
    auto* movement = queue[i].frame ? std::get_if<protocol::SessionMovementUpdate>(queue[i].frame.get()) : nullptr;
    if (movement == nullptr) continue;
    const auto removed = std::erase_if(movement->a, [&](const protocol::AircraftMovementSnapshot& record) {
      return std::string_view(record.id) == *local_id;
    });
    if (removed > 0 && stale != UINT32_MAX) ++stale;
  }
  return stale;
}

}  // namespace tavu::shell
