/*
 * Turns drained downlink frames into figures: counts by kind, one timing sample per tick or
 * movement update, and the extremes over one frame's samples. The counters and the summary belong
 * to the caller and are changed in place. The arrival tracker is the one piece of state that links
 * a sample to the one before it, so updates must be sampled in the order they were drained.
 * Snapshots are counted but yield no sample.
 */
#include "client/diagnostics/update_timing.h"
#include "core/fixed_math.h"

#include <algorithm>
#include <type_traits>

namespace tavu::diagnostics {

namespace {

// Walks the whole list and counts the entries whose variant currently holds Kind, then narrows the
// count to 32 bits.
template <class Variant, class Kind>
std::uint32_t count_kind(const std::vector<Variant>& signals) {
  std::size_t n = 0;
  for (const auto& signal : signals) n += std::holds_alternative<Kind>(signal) ? 1 : 0;
  return core::clamp_u32(n);
}

// The figures a sample takes from its update.
struct UpdateShape {
  // Filled by position from braces below, so the order of these fields must match both
  // initialisers.
  std::uint32_t tick = 0;
  std::uint32_t aircraft = 0, events = 0, identity = 0, lifecycle = 0, combat = 0;
};

}  // namespace

void count_update_frame(FrameDrainCounters& counters, const protocol::UpdateDownlinkFrame& frame) {
  // Counted before the kind is known, so one call raises this by one and exactly one of
  // snapshot_frames and tick_frames by one.
  core::add_saturating(counters.update_frames, 1);
  std::visit(
      [&](const auto& update) {
        using T = std::decay_t<decltype(update)>;
        if constexpr (std::is_same_v<T, protocol::SessionSnapshot>) {
          core::add_saturating(counters.snapshot_frames, 1);
        } else if constexpr (std::is_same_v<T, protocol::SessionMovementUpdate>) {
          core::add_saturating(counters.tick_frames, 1);
          core::add_saturating(counters.authoritative_events, core::clamp_u32(update.e.size()));
        } else {
          const auto& signaling = update.signaling;
          core::add_saturating(counters.tick_frames, 1);
          core::add_saturating(counters.authoritative_events, core::clamp_u32(update.events.size()));
          core::add_saturating(counters.identity_signals, core::clamp_u32(signaling.identity.size()));
          core::add_saturating(counters.lifecycle_signals, core::clamp_u32(signaling.lifecycle.size()));
          core::add_saturating(counters.combat_signals, core::clamp_u32(signaling.combat.size()));
          // Crashes are also part of lifecycle_signals above: three lifecycle signals with one
          // crash among them add 3 there and 1 here. Damage signals relate to combat_signals in
          // the same way.
          core::add_saturating(
              counters.lifecycle_crashes,
              count_kind<protocol::LifecycleSignal, protocol::AircraftCrashedEvent>(signaling.lifecycle));
          core::add_saturating(counters.damage_signals,
                               count_kind<protocol::CombatSignal, protocol::DamageAppliedEvent>(signaling.combat));
        }
      },
      static_cast<const protocol::UpdateDownlinkFrame::variant&>(frame));
}

UnixMillis unix_millis(WallTime time) {
  const auto since = time.time_since_epoch();
  // UnixMillis is unsigned, so a negative count has to be caught before the cast or it would wrap
  // to a huge time.
  if (since.count() <= 0) return 0;
  return static_cast<UnixMillis>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<UpdateTimingSample> update_timing_sample(UpdateArrivalTracker& tracker,
                                                       const protocol::UpdateDownlinkFrame& frame, Instant arrival,
                                                       WallTime arrival_wall, Instant drain, WallTime drain_wall,
                                                       std::uint32_t index_in_frame) {
  UpdateShape shape;
  if (const auto* tick = std::get_if<protocol::SessionReplicatedUpdate>(&frame)) {
    shape = {tick->tick,
             core::clamp_u32(tick->aircraft.size()),
             core::clamp_u32(tick->events.size()),
             core::clamp_u32(tick->signaling.identity.size()),
             core::clamp_u32(tick->signaling.lifecycle.size()),
             core::clamp_u32(tick->signaling.combat.size())};
  } else if (const auto* movement = std::get_if<protocol::SessionMovementUpdate>(&frame)) {
    shape = {movement->t, core::clamp_u32(movement->a.size()), core::clamp_u32(movement->e.size()), 0, 0, 0};
  } else {
    // Leaves before any tracker write, so the next sample's gaps reach back across the snapshot to
    // the last sampled update.
    return std::nullopt;
  }

  UpdateTimingSample sample;
  sample.network_receive_unix_ms = unix_millis(arrival_wall);
  sample.main_drain_unix_ms = unix_millis(drain_wall);
  sample.since_start = span_between(tracker.base, drain);
  sample.server_tick = shape.tick;
  // Without an earlier sample the previous values are mere defaults, so the three gaps stay absent
  // instead of being measured from them.
  if (tracker.present != 0) {
    // Both ticks are widened to signed 64 bits first, so a step backwards stays negative: tick 100
    // after 103 gives -3.
    sample.tick_gap = static_cast<std::int64_t>(shape.tick) - static_cast<std::int64_t>(tracker.previous_tick);
    sample.network_receive_gap = span_between(tracker.previous_arrival, arrival);
    sample.main_drain_gap = span_between(tracker.previous_drain, drain);
  }
  sample.main_drain_delay = span_between(arrival, drain);
  sample.frame_update_index = index_in_frame;
  sample.aircraft = shape.aircraft;
  sample.authoritative_events = shape.events;
  sample.identity_signals = shape.identity;
  sample.lifecycle_signals = shape.lifecycle;
  sample.combat_signals = shape.combat;
  sample.full_aircraft_state = shape.aircraft != 0;

  // Written last because the gaps above read the previous values; storing them earlier would
  // measure this update against itself.
  tracker.present = 1;
  tracker.previous_tick = shape.tick;
  tracker.previous_arrival = arrival;
  tracker.previous_drain = drain;
  return sample;
}

void summarize_entry_window(ServerUpdateSummary& summary, std::span<const UpdateTimingSample> samples) {
  summary = ServerUpdateSummary{};
  summary.samples = core::clamp_u32(samples.size());
  for (const auto& sample : samples) {
    // The first sample seeds both bounds; a plain 0 as the start would hold the minimum at 0.
    summary.min_tick = summary.min_tick ? std::min(*summary.min_tick, sample.server_tick) : sample.server_tick;
    summary.max_tick = summary.max_tick ? std::max(*summary.max_tick, sample.server_tick) : sample.server_tick;
    summary.max_main_drain_delay = std::max(summary.max_main_drain_delay, sample.main_drain_delay);
    if (sample.network_receive_gap) {
      // The maximum comes into being with the first gap found, so a frame holding just the run's
      // first sample leaves it absent.
      summary.max_network_receive_gap =
          std::max(summary.max_network_receive_gap.value_or(Duration::zero()), *sample.network_receive_gap);
    }
    if (sample.main_drain_gap) {
      summary.max_main_drain_gap =
          std::max(summary.max_main_drain_gap.value_or(Duration::zero()), *sample.main_drain_gap);
    }
  }
  // Both bounds are set together, so testing one is enough, and the unsigned difference cannot
  // wrap: ticks 100, 103 and 101 give 3.
  if (summary.min_tick) summary.tick_span = *summary.max_tick - *summary.min_tick;
}

}  // namespace tavu::diagnostics
