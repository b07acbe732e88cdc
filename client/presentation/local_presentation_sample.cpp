/*
 * Holds the newest ownship record with a time stamp and reads it back moved ahead to the frame
 * time. The caller owns the optional sample: refresh writes it and extrapolation reads it without
 * changing it.
 */
#include "client/presentation/local_presentation_sample.h"

#include <algorithm>
#include <limits>

#include "client/presentation/ownship_pose_math.h"
#include "client/protocol/tick_time.h"

namespace tavu::presentation {
namespace {

// A change in spawn, fatal or crash state breaks the tick timeline, so the refresh stamps such a
// record at `now`.
bool same_life(const protocol::AircraftSnapshot& a, const protocol::AircraftSnapshot& b) {
  return a.aircraft_id == b.aircraft_id && a.is_spawned == b.is_spawned && a.status.fatal == b.status.fatal &&
         a.status.crashed == b.status.crashed;
}

}  // namespace

Duration tick_span(std::uint32_t ticks) {
  return Duration{
      static_cast<Duration::rep>(static_cast<std::uint64_t>(ticks) * 1'000'000'000ULL / protocol::kTickRateHz)};
}

void refresh_local_presentation_sample(std::optional<LocalPresentationSample>& sample, Duration now, std::uint32_t tick,
                                       const protocol::AircraftSnapshot* record) {
  if (record == nullptr) {
    sample.reset();
    return;
  }
  // Frames between updates must keep the old stamp; restamping would reset the elapsed time and
  // freeze the pose.
  if (sample && sample->tick == tick && sample->snapshot.aircraft_id == record->aircraft_id) return;
  Duration sampled_at = now;
  if (sample && same_life(sample->snapshot, *record)) {
    // A tick older than the sample's adds no time, where the plain unsigned difference would wrap.
    const std::uint32_t ticks = tick > sample->tick ? tick - sample->tick : 0;
    sampled_at = protocol::sat_add(sample->sampled_at, tick_span(ticks));
  }
  sample = LocalPresentationSample{*record, sampled_at, tick};
}

std::optional<protocol::AircraftSnapshot> extrapolate_local_presentation_sample(
    const std::optional<LocalPresentationSample>& sample, Duration now, Duration max_extrapolation) {
  if (!sample) return std::nullopt;
  // The stamp can lie ahead of `now` when updates arrive faster than the tick rate; the record is
  // then shown unmoved.
  const Duration elapsed = now > sample->sampled_at ? now - sample->sampled_at : Duration{0};
  protocol::AircraftSnapshot out =
      extrapolate_snapshot(sample->snapshot, std::min(elapsed, std::max(max_extrapolation, Duration{0})));
  out.orientation.reset();
  return out;
}

}  // namespace tavu::presentation
