/*
 * Measures how well the buffered samples serve a view that runs some ticks behind the newest
 * update. update_track_timing_stats reads the store without changing it, so samples must be
 * inserted and expired tracks dropped before it runs. It tests each remote track twice: against
 * fixed candidate delays, and against the delay that its own tier and the settings give. The
 * report is passed in by value, partly overwritten and returned, so fields not assigned here keep
 * what the caller put in them.
 */
#include "client/presentation/presentation_timing.h"

#include <algorithm>
#include <cmath>

#include "client/presentation/presentation_settings.h"
#include "client/presentation/presentation_tracks.h"
#include "client/presentation/track_sampling.h"
#include "client/protocol/tick_time.h"
#include "core/fixed_math.h"

namespace tavu::presentation {
namespace {

// Without a local aircraft id, every track counts as remote.
bool is_remote(std::optional<std::string_view> local_aircraft_id, std::string_view id) {
  return !(local_aircraft_id && *local_aircraft_id == id);
}

double distance(const protocol::FixedVec3& a, const protocol::FixedVec3& b) {
  // The subtraction runs in double, so coordinates far apart cannot overflow an integer.
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  const double dz = static_cast<double>(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// How far the newest sample lies from the one before it carried forward.
double correction_magnitude(const TrackSample& previous, const TrackSample& newest) {
  const std::int64_t gap = core::sat_sub_u32(newest.tick, previous.tick);
  auto carried = [gap](std::int32_t p, std::int32_t v) {
    // Velocity is per second and the gap is in ticks: 6 ticks at 10000 per second carry the
    // position by 1000. The 64-bit gap keeps the product from overflowing.
    return core::clamp_i32(static_cast<std::int64_t>(p) + gap * v / protocol::kTickRateHz);
  };
  const auto& a = previous.snapshot;
  const protocol::FixedVec3 reckoned{carried(a.position.x, a.linear_velocity.x),
                                     carried(a.position.y, a.linear_velocity.y),
                                     carried(a.position.z, a.linear_velocity.z)};
  return distance(newest.snapshot.position, reckoned);
}

struct TierWork {
  TierFigures figures;
  // Gathered over the whole pass, since percentiles need the complete set of a tier's intervals.
  std::vector<double> intervals_ms;
  bool any_correction = false;
};

// Puts the track under one outcome: stale, held, extrapolated or interpolating. With tick 100 and
// a raw delay of 5 the target is 95. Samples from 90 to 96 interpolate; a newest sample at 93 is 2
// ticks short and extrapolates under a limit of 3; a newest at 90 is 5 short and is held.
void count_tier_mode(TierFigures& f, const PresentationTrack& track, std::uint32_t tick, std::uint32_t raw,
                     const PresentationSmoothing& settings, std::uint32_t limit) {
  // The empty test must come first, because back() needs a sample. Age is measured from the
  // update's tick, not from the delayed target.
  if (track.samples.empty() || core::sat_sub_u32(tick, track.samples.back().tick) > kStaleTrackTicks) {
    core::increment_saturating(f.stale_hidden);
    return;
  }
  const std::uint32_t target = core::sat_sub_u32(tick, raw);
  const std::uint32_t oldest = track.samples.front().tick;
  const std::uint32_t newest = track.samples.back().tick;
  if (target < oldest) {
    core::increment_saturating(f.held_frames);
  } else if (target > newest) {
    if (settings.extrapolation && limit >= target - newest) {
      core::increment_saturating(f.extrapolated_frames);
    } else {
      core::increment_saturating(f.held_frames);
    }
  } else if (track.samples.size() >= 2) {
    core::increment_saturating(f.interpolating);
    core::increment_saturating(f.delay_ready);
  } else {
    // A lone sample exactly on the target: there is no second one to interpolate with.
    core::increment_saturating(f.held_frames);
  }
}

}  // namespace

std::int32_t vector_angle_mdeg(const protocol::FixedVec3& a, const protocol::FixedVec3& b) {
  const double la =
      std::hypot(std::hypot(static_cast<double>(a.x), static_cast<double>(a.y)), static_cast<double>(a.z));
  const double lb =
      std::hypot(std::hypot(static_cast<double>(b.x), static_cast<double>(b.y)), static_cast<double>(b.z));
  // A zero length would make the division below meaningless.
  if (la <= 2.220446049250313e-16 || lb <= 2.220446049250313e-16) return 0;
  const double dot = static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
  // Rounding can push the quotient of parallel vectors just past 1, where acos gives NaN.
  const double c = std::clamp(dot / (la * lb), -1.0, 1.0);
  // Radians to degrees to milli-degrees: perpendicular vectors give 90000, opposite ones 180000.
  return core::clamp_i32(static_cast<std::int64_t>(std::llround(std::acos(c) * 57.29577951308232 * 1000.0)));
}

double percentile_of_sorted(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  const std::size_t last = sorted.size() - 1;
  // The caller must have sorted the values in ascending order. Of four values, p 0.5 gives
  // ceil(1.5) = 2, the third value, and p 0.95 gives ceil(2.85) = 3, the last.
  const double rank = std::ceil(p * static_cast<double>(last));
  const std::size_t index = rank >= static_cast<double>(last) ? last : static_cast<std::size_t>(rank);
  return sorted[index];
}

std::pair<double, double> percentiles_p50_p95(std::vector<double> values) {
  // Sorts its own copy, so a caller that does not move its vector in keeps its order.
  std::sort(values.begin(), values.end());
  return {percentile_of_sorted(values, 0.5), percentile_of_sorted(values, 0.95)};
}

DelayCandidateFigures delay_candidate_figures(std::uint32_t delay_ms, std::uint32_t tick,
                                              std::optional<std::string_view> local_aircraft_id,
                                              const PresentationStore& store) {
  DelayCandidateFigures f;
  f.delay_ms = delay_ms;
  f.ticks = presentation_delay_ticks(delay_ms);
  f.target_tick = core::sat_sub_u32(tick, f.ticks);
  // Each remote track adds to one of sparse, underrun, overrun or ready, so the four sum to remote
  // unless a counter saturates. At tick 600 a delay of 83 ms puts the target at 595: samples from
  // 580 to 594 are an underrun, 596 onwards an overrun, and 590 to 595 are ready because both ends
  // count.
  for (const auto& [id, track] : store.tracks) {
    if (!is_remote(local_aircraft_id, id)) continue;
    core::increment_saturating(f.remote);
    if (track.samples.empty()) {
      core::increment_saturating(f.sparse);
      continue;
    }
    const std::uint32_t oldest = track.samples.front().tick;
    const std::uint32_t newest = track.samples.back().tick;
    if (newest < f.target_tick) core::increment_saturating(f.underrun);
    if (f.target_tick < oldest) core::increment_saturating(f.overrun);
    if (track.samples.size() >= 2 && oldest <= f.target_tick && f.target_tick <= newest)
      core::increment_saturating(f.ready);
    if (track.samples.size() == 1 && newest == f.target_tick) core::increment_saturating(f.sparse);
  }
  return f;
}

PresentationTimingRecord update_track_timing_stats(PresentationTimingRecord report, const PresentationStore& store,
                                                   TrackUpdateCounts update) {
  const std::uint32_t tick = update.tick;
  const bool full_aircraft_state = update.full_aircraft_state;
  const std::uint32_t aircraft_in_frame = update.aircraft_in_frame;
  const std::optional<std::string_view> local_aircraft_id = update.local_aircraft_id;
  const std::uint32_t inserted = update.inserted;
  const std::uint32_t dropped = update.dropped;
  const std::uint32_t expired = update.expired;
  // A reference into the by-value parameter, so that the step can be moved into the report at the
  // end.
  std::optional<LocalStepFigures>& local_step = update.local_step;
  const PresentationSmoothing& settings = store.settings;
  const std::uint32_t base = presentation_delay_ticks(settings.delay_ms);
  const std::uint32_t limit = max_extrapolation_ticks(settings.max_extrapolation);

  std::uint32_t remote = 0;
  for (const auto& [id, track] : store.tracks) {
    if (is_remote(local_aircraft_id, id)) core::increment_saturating(remote);
  }

  // The report may arrive with entries from an earlier call, which would otherwise pile up.
  report.delays.clear();
  for (const std::uint32_t ms : kTimingCandidateDelaysMs) {
    report.delays.push_back(delay_candidate_figures(ms, tick, local_aircraft_id, store));
  }

  // Indexed by the enum's value, Near 0 to Far 2; another tier would need a larger array and
  // longer loop.
  TierWork tiers[3];
  for (int i = 0; i < 3; ++i) tiers[i].figures.tier = static_cast<PresentationTier>(i);
  std::vector<double> since_last_ms;
  for (const auto& [id, track] : store.tracks) {
    if (!is_remote(local_aircraft_id, id)) continue;
    const auto interval = track_observed_interval(track);
    const PresentationTier tier = presentation_tier(interval);
    TierWork& w = tiers[static_cast<int>(tier)];
    core::increment_saturating(w.figures.delay_remote);
    count_tier_mode(w.figures, track, tick, raw_delay_ticks(tier, interval, base, settings.dynamic_lod), settings,
                    limit);
    // A track without an observed interval still counts in its tier but adds nothing to the
    // percentiles.
    if (interval) w.intervals_ms.push_back(*interval * kMsPerTick);
    if (track.samples.size() >= 2) {
      const double m = correction_magnitude(track.samples[track.samples.size() - 2], track.samples.back());
      w.figures.correction_magnitude_max_mm = w.any_correction ? std::max(w.figures.correction_magnitude_max_mm, m) : m;
      w.any_correction = true;
    }
    if (!track.samples.empty())
      since_last_ms.push_back(core::sat_sub_u32(tick, track.samples.back().tick) * kMsPerTick);
  }
  report.tiers.clear();
  for (TierWork& w : tiers) {
    // The moved-from vector is not read again. A tier without intervals reports 0 for both.
    std::tie(w.figures.observed_interval_p50_ms, w.figures.observed_interval_p95_ms) =
        percentiles_p50_p95(std::move(w.intervals_ms));
    // Tiers without tracks are reported too, so the list has three entries in enum order.
    report.tiers.push_back(w.figures);
  }
  std::sort(since_last_ms.begin(), since_last_ms.end());
  report.time_since_last_sample_p50_ms = percentile_of_sorted(since_last_ms, 0.5);
  report.time_since_last_sample_p95_ms = percentile_of_sorted(since_last_ms, 0.95);
  report.time_since_last_sample_p99_ms = percentile_of_sorted(since_last_ms, 0.99);

  report.server_tick = tick;
  report.full_aircraft_state = full_aircraft_state;
  report.movement_aircraft_in_frame = aircraft_in_frame;
  report.client_aircraft_state_count = 0;
  report.histories = core::clamp_u32(store.tracks.size());
  report.remote_histories = remote;
  report.inserted_samples = inserted;
  report.dropped_stale_samples = dropped;
  // Assigned, not added: add_lifecycle_removal and add_session_reset_removals count on top of this
  // only when they run afterwards.
  report.expired_histories = expired;
  // A movement update leaves these two as they came; its caller fills the stale-timeout counters
  // itself.
  if (full_aircraft_state) {
    report.histories_expired_full_replacement = expired;
    report.history_removed_unknown = expired;
  }
  // The record owns a copy of the text, since it can outlive what the view points to.
  report.local_aircraft_id =
      local_aircraft_id ? std::optional<std::string>(std::string(*local_aircraft_id)) : std::nullopt;
  report.local_sample = std::move(local_step);
  return report;
}

}  // namespace tavu::presentation
