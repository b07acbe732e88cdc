#pragma once
// What the run loop gathers while it drains the network: per-frame drain
// counters, one timing sample per drained tick or movement update, and the
// frame's summary of those samples.

#include <cstdint>
#include <optional>
#include <span>

#include "client/diagnostics/diagnostic_values.h"
#include "client/protocol/downlink_frames.h"

namespace tavu::diagnostics {

// Downlink frames of each kind and the events and signals inside them,
// drained in the current frame. Every count saturates at 4294967295.
struct FrameDrainCounters {
  std::uint32_t reliable_frames = 0;
  std::uint32_t update_frames = 0;
  std::uint32_t ownship_movement_updates_coalesced = 0;
  std::uint32_t local_control_frames = 0;
  std::uint32_t snapshot_frames = 0;
  std::uint32_t tick_frames = 0;
  std::uint32_t authoritative_events = 0;
  std::uint32_t identity_signals = 0;
  std::uint32_t lifecycle_signals = 0;
  std::uint32_t combat_signals = 0;
  std::uint32_t lifecycle_crashes = 0;
  std::uint32_t damage_signals = 0;

  friend bool operator==(const FrameDrainCounters&, const FrameDrainCounters&) = default;
};

using UnixMillis = unsigned __int128;

// One drained tick or movement update (snapshots get none).
struct UpdateTimingSample {
  UnixMillis network_receive_unix_ms = 0;
  UnixMillis main_drain_unix_ms = 0;
  Duration since_start{};  // from the tracker's base instant to the drain
  std::uint32_t server_tick = 0;
  std::optional<std::int64_t> tick_gap;  // absent for the run's first sample
  std::optional<Duration> network_receive_gap;
  std::optional<Duration> main_drain_gap;
  Duration main_drain_delay{};  // arrival to drain, zero when arrival is later
  std::uint32_t frame_update_index = 0;
  std::uint32_t aircraft = 0;
  std::uint32_t authoritative_events = 0;
  std::uint32_t identity_signals = 0;
  std::uint32_t lifecycle_signals = 0;
  std::uint32_t combat_signals = 0;
  bool full_aircraft_state = false;
};

// Kept by the run loop for the whole run.
struct UpdateArrivalTracker {
  std::uint32_t present = 0;
  std::uint32_t previous_tick = 0;
  Instant base{};  // the run loop's start instant
  Instant previous_arrival{};
  Instant previous_drain{};
};

// Counts one drained update frame by kind (before it is queued).
void count_update_frame(FrameDrainCounters& counters, const protocol::UpdateDownlinkFrame& frame);

// Milliseconds since 1970 by the wall clock, truncated; 0 before 1970.
UnixMillis unix_millis(WallTime time);

// The sample of a drained update; nothing for a snapshot, which leaves the
// tracker as it was. `index_in_frame` is the frame's update count after
// count_update_frame counted this update.
std::optional<UpdateTimingSample> update_timing_sample(UpdateArrivalTracker& tracker,
                                                       const protocol::UpdateDownlinkFrame& frame, Instant arrival,
                                                       WallTime arrival_wall, Instant drain, WallTime drain_wall,
                                                       std::uint32_t index_in_frame);

// The frame's figures over its samples; ticks and gaps absent without samples.
struct ServerUpdateSummary {
  std::uint32_t samples = 0;
  std::optional<std::uint32_t> min_tick;
  std::optional<std::uint32_t> max_tick;
  std::optional<std::uint32_t> tick_span;
  std::optional<Duration> max_network_receive_gap;
  std::optional<Duration> max_main_drain_gap;
  Duration max_main_drain_delay{};
};

// Rebuilt from this frame's samples alone, so a frame without samples never
// shows an earlier frame's ticks.
void summarize_entry_window(ServerUpdateSummary& summary, std::span<const UpdateTimingSample> samples);

}  // namespace tavu::diagnostics
