#pragma once
// Turning a track's buffered samples into the pose shown this frame:
// interpolation between received states, carrying the newest one forward for
// a bounded time, holding otherwise; with the dynamic level of detail each
// track gets its own delay and its own presentation clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"

namespace tavu::presentation {

// A track whose newest sample is more than this many ticks behind is hidden.
inline constexpr std::uint32_t kStaleTrackTicks = 600;
// The track clock follows its target only within this many ticks; further
// off it jumps.
inline constexpr double kTrackClockJumpTicks = 30.0;
// The most ticks one frame may advance a track clock (before its rate).
inline constexpr double kTrackClockMaxStepTicks = 15.0;
inline constexpr std::uint32_t kMediumDelayCapTicks = 18;
inline constexpr std::uint32_t kFarDelayCapTicks = 45;

// The upper median of the positive tick gaps between consecutive samples;
// nothing with fewer than two samples.
std::optional<std::uint32_t> track_observed_interval(const PresentationTrack& track);

// near up to 3 ticks (or unknown), medium 4 to 8, far from 9.
PresentationTier presentation_tier(std::optional<std::uint32_t> observed_interval);

// The delay a tier asks for, from the base delay; the base delay itself with
// the dynamic level of detail off.
std::uint32_t raw_delay_ticks(PresentationTier tier, std::optional<std::uint32_t> observed_interval,
                              std::uint32_t base_delay_ticks, bool dynamic_lod);

// The sample carried forward by e ticks: position and attitude advance by
// their rates, the orientation basis is dropped. Products are formed in 128
// bits and saturate to i32.
protocol::AircraftSnapshot extrapolate_sample(const TrackSample& sample, double e);

protocol::AircraftOrientationBasis interpolate_orientation_basis(const protocol::AircraftOrientationBasis& a,
                                                                 const protocol::AircraftOrientationBasis& b, double t);

// The track at tick x, extrapolating past its newest sample by at most
// `limit_ticks`; nothing only for an empty track.
std::optional<protocol::AircraftSnapshot> interpolate_track(const PresentationTrack& track, double x,
                                                            std::uint32_t limit_ticks);

// One track at this frame's time; updates its clock and delay.
std::optional<std::pair<std::string, protocol::AircraftSnapshot>> sample_track_at_time(
    std::uint32_t latest_tick, std::uint32_t presentation_tick, Duration elapsed, const PresentationSmoothing& settings,
    std::string_view aircraft_id, PresentationTrack& track);

// The diagnostics' name for the frame's trace record.
using PresentationTraceSample = PresentationTraceRecord;

// Every remote track at this frame's time, in key order; also sets or clears
// the store's trace record.
TextKeyMap<protocol::AircraftSnapshot> present_aircraft_sample(PresentationStore& store, std::uint32_t latest_tick,
                                                               std::optional<std::string_view> local_aircraft_id,
                                                               Duration elapsed, const PresentationSmoothing& settings);

// The aircraft's track at exactly `tick`, only between its oldest and newest
// sample ticks inclusive.
std::optional<protocol::AircraftSnapshot> sample_track_within_range(const PresentationStore& store,
                                                                    std::string_view aircraft_id, std::uint32_t tick);

}  // namespace tavu::presentation
