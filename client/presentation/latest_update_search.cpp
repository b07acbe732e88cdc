/*
 * Finds the last entry of a batch that holds a movement snapshot for a given aircraft. Both
 * overloads share one backward search and differ only in how they get a frame pointer from an
 * index.
 */
#include "client/presentation/latest_update_search.h"

#include <algorithm>

namespace tavu::presentation {
namespace {

// A null entry or a frame of another kind counts as not carrying the aircraft, so the search
// simply moves on.
bool carries(const protocol::UpdateDownlinkFrame* frame, std::string_view aircraft_id) {
  if (frame == nullptr) return false;
  const auto* movement = std::get_if<protocol::SessionMovementUpdate>(frame);
  if (movement == nullptr) return false;
  return std::any_of(movement->a.begin(), movement->a.end(),
                     [&](const protocol::AircraftMovementSnapshot& m) { return m.id == aircraft_id; });
}

template <class At>
std::optional<std::size_t> search(std::size_t size, std::optional<std::string_view> aircraft_id, At at) {
  if (!aircraft_id) return std::nullopt;
  // Counts from size down to 1 and looks at i - 1, because an unsigned index can't drop below 0.
  // If entries 0 and 1 of three match, the answer is 1; an empty batch gives nothing.
  for (std::size_t i = size; i > 0; --i) {
    if (carries(at(i - 1), *aircraft_id)) return i - 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> find_latest_update_for_aircraft(std::span<const protocol::UpdateDownlinkFrame> batch,
                                                           std::optional<std::string_view> aircraft_id) {
  return search(batch.size(), aircraft_id, [&](std::size_t i) { return &batch[i]; });
}

std::optional<std::size_t> find_latest_update_for_aircraft(
    std::span<const std::unique_ptr<protocol::UpdateDownlinkFrame>> batch,
    std::optional<std::string_view> aircraft_id) {
  return search(batch.size(), aircraft_id, [&](std::size_t i) { return batch[i].get(); });
}

}  // namespace tavu::presentation
