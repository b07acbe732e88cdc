/*
 * Turns the stored snapshots of each remote aircraft into the one state shown for a frame.
 * present_aircraft_sample walks the tracks, skips the local aircraft and calls
 * sample_track_at_time, which samples either at a fixed delay or, with dynamic_lod, on a clock
 * kept per track. Between two samples the state is interpolated, and past the newest it is
 * extrapolated up to a limit. The clock lives in the track's presented_tick and delay_ticks, so
 * each such call moves it on by the elapsed time. The trace record is built last because it reads
 * those updated fields and the finished states. Samples are taken to be in rising tick order.
 */
#include "client/presentation/track_sampling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "client/presentation/presentation_settings.h"
#include "client/protocol/tick_time.h"
#include "core/fixed_math.h"

namespace tavu::presentation {
namespace {

using protocol::AircraftSnapshot;

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Half away from zero, saturated; NaN gives 0.
std::int32_t round_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The limits are tested as doubles before the cast, since converting an out-of-range double to
  // an integer is undefined.
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::uint32_t round_u32(double v) {
  // Written as a negated test so that NaN gives 0 along with zero and negative values.
  if (!(v > 0.0)) return 0;
  const double r = std::round(v);
  return r >= 4294967295.0 ? kU32Max : static_cast<std::uint32_t>(r);
}

// A change in any of these flags is a break that interpolate_pair does not blend across.
bool lifecycle_differs(const AircraftSnapshot& a, const AircraftSnapshot& b) {
  return a.is_spawned != b.is_spawned || a.status.fatal != b.status.fatal || a.status.crashed != b.status.crashed;
}

// a + trunc((b - a) x t) with t in 0..1, saturated.
std::int32_t lerp_trunc(std::int32_t a, std::int32_t b, double t) {
  // The difference is taken in 64 bits because b - a can overflow 32. Truncation is toward zero:
  // from 10 to 5 at t 0.5 the step is -2.5, cut to -2, which gives 8.
  const double step = static_cast<double>(static_cast<std::int64_t>(b) - a) * t;
  return core::clamp_i32(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(step));
}

// Cubic Hermite curve through pa and pb that leaves and arrives with velocities va and vb. h is
// the length of the span in seconds and turns the per-second velocities into distances over the
// whole span.
std::int32_t hermite(std::int32_t pa, std::int32_t va, std::int32_t pb, std::int32_t vb, double t, double h) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double a = pa;
  const double b = pb;
  const double v = (2 * t3 - 3 * t2 + 1) * a + (t3 - 2 * t2 + t) * h * va + (-2 * t3 + 3 * t2) * b + (t3 - t2) * h * vb;
  // High velocities can throw the curve far outside its end points, so it may overshoot by at most
  // the distance between them: from 0 to 100 the result stays in -100..200. With equal end points
  // the spread is 0 and the result is that point, whatever the velocities.
  const double spread = std::fabs(b - a);
  return round_i32(std::clamp(v, std::min(a, b) - spread, std::max(a, b) + spread));
}

// The shortest signed turn from a to b, -180000..179999 mdeg.
std::int64_t shortest_turn(std::int32_t a, std::int32_t b) {
  // From 350000 to 10000 the remainder is -160000, raised to 200000, and the turn is 20000. The
  // raise is needed because % keeps the sign of a negative left side. An exact half turn comes out
  // as -180000.
  std::int64_t d = (static_cast<std::int64_t>(b) - a + 180000) % 360000;
  if (d < 0) d += 360000;
  return d - 180000;
}

// The result is not wrapped back into one turn: halfway from 350000 to 10000 is 360000.
std::int32_t turn_lerp(std::int32_t a, std::int32_t b, double t) {
  const auto step = static_cast<std::int64_t>(static_cast<double>(shortest_turn(a, b)) * t);
  return core::clamp_i32(static_cast<std::int64_t>(a) + step);
}

protocol::FixedVec3 lerp_vec(const protocol::FixedVec3& a, const protocol::FixedVec3& b, double t) {
  return {lerp_trunc(a.x, b.x, t), lerp_trunc(a.y, b.y, t), lerp_trunc(a.z, b.z, t)};
}

AircraftSnapshot interpolate_pair(const TrackSample& a, const TrackSample& b, double x) {
  // The older snapshot is given whole, so no state appears that mixes, say, a flying aircraft with
  // a crashed one.
  if (lifecycle_differs(a.snapshot, b.snapshot)) return a.snapshot;
  // Subtracted as doubles, so the unsigned ticks cannot wrap. The floor of 1 avoids a division by
  // zero when both samples carry the same tick.
  const double span = std::max<double>(static_cast<double>(b.tick) - a.tick, 1.0);
  const double t = std::clamp((x - a.tick) / span, 0.0, 1.0);
  const double h = span / protocol::kTickRateHz;
  const AircraftSnapshot& sa = a.snapshot;
  const AircraftSnapshot& sb = b.snapshot;
  // Fields not blended below keep the older sample's values.
  AircraftSnapshot out = sa;
  out.position = {hermite(sa.position.x, sa.linear_velocity.x, sb.position.x, sb.linear_velocity.x, t, h),
                  hermite(sa.position.y, sa.linear_velocity.y, sb.position.y, sb.linear_velocity.y, t, h),
                  hermite(sa.position.z, sa.linear_velocity.z, sb.position.z, sb.linear_velocity.z, t, h)};
  out.linear_velocity = lerp_vec(sa.linear_velocity, sb.linear_velocity, t);
  out.angular_velocity = {lerp_trunc(sa.angular_velocity.pitch, sb.angular_velocity.pitch, t),
                          lerp_trunc(sa.angular_velocity.roll, sb.angular_velocity.roll, t),
                          lerp_trunc(sa.angular_velocity.yaw, sb.angular_velocity.yaw, t)};
  out.attitude = {turn_lerp(sa.attitude.pitch, sb.attitude.pitch, t), turn_lerp(sa.attitude.roll, sb.attitude.roll, t),
                  turn_lerp(sa.attitude.yaw, sb.attitude.yaw, t)};
  // The basis is blended only when both samples have one. Otherwise it is dropped, since the older
  // sample's basis would no longer match the blended attitude.
  if (sa.orientation && sb.orientation) {
    out.orientation = interpolate_orientation_basis(*sa.orientation, *sb.orientation, t);
  } else {
    out.orientation.reset();
  }
  return out;
}

// p + rate x numerator / denominator, truncating, in 128 bits, saturated.
std::int32_t advance(std::int32_t p, std::int32_t rate, __int128 numerator, __int128 denominator) {
  // Multiplying before dividing keeps small rates alive: a rate of 7 over 500000 / 1000000 adds 3,
  // where dividing first would add 0.
  return core::clamp_i32(static_cast<__int128>(p) + static_cast<__int128>(rate) * numerator / denominator);
}

// Values derived from a track's sample spacing. Sampling and trace both get them from figures_of,
// so the trace reports the same raw delay the clock steers toward.
struct TrackFigures {
  std::optional<std::uint32_t> interval;
  PresentationTier tier = PresentationTier::Near;
  std::uint32_t raw = 0;
};

TrackFigures figures_of(const PresentationTrack& track, const PresentationSmoothing& settings) {
  TrackFigures f;
  f.interval = track_observed_interval(track);
  f.tier = presentation_tier(f.interval);
  f.raw = raw_delay_ticks(f.tier, f.interval, presentation_delay_ticks(settings.delay_ms), settings.dynamic_lod);
  return f;
}

// The automatic trace choice: the remote track updated most often, then the
// one with the newest sample, then the first by id.
std::optional<std::string> choose_traced_aircraft(const PresentationStore& store,
                                                  std::optional<std::string_view> local_aircraft_id) {
  const std::string* best = nullptr;
  std::uint32_t best_interval = 0;
  std::uint32_t best_newest = 0;
  for (const auto& [id, track] : store.tracks) {
    if (local_aircraft_id && *local_aircraft_id == id) continue;
    if (track.samples.empty()) continue;
    const auto interval = track_observed_interval(track);
    // A track without two samples at rising ticks has no interval to compare and cannot be chosen.
    if (!interval) continue;
    const std::uint32_t newest = track.samples.back().tick;
    // The comparisons are strict, so on a full tie the track met first stays. An interval of 2
    // beats one of 3 even if the other track has the newer sample.
    if (best == nullptr || *interval < best_interval || (*interval == best_interval && newest > best_newest)) {
      best = &id;
      best_interval = *interval;
      best_newest = newest;
    }
  }
  return best ? std::optional<std::string>(*best) : std::nullopt;
}

PresentationTraceRecord trace_of(const std::string& id, const PresentationTrack& track, std::uint32_t latest_tick,
                                 const PresentationSmoothing& settings, const TextKeyMap<AircraftSnapshot>& presented) {
  const TrackFigures f = figures_of(track, settings);
  const std::uint32_t limit = max_extrapolation_ticks(settings.max_extrapolation);
  PresentationTraceRecord r;
  r.aircraft = id;
  r.latest_tick = latest_tick;
  r.history_len = track.samples.size() > kU32Max ? kU32Max : static_cast<std::uint32_t>(track.samples.size());
  r.global_delay_ms = settings.delay_ms;
  r.raw_delay_ticks = f.raw;
  r.observed_interval_ticks = f.interval;
  r.tier = f.tier;
  // With dynamic_lod this is the delay the track is using now, which is empty once a stale track
  // has been reset.
  r.presented_delay_ticks =
      settings.dynamic_lod ? track.delay_ticks : std::optional(presentation_delay_ticks(settings.delay_ms));
  r.desired_target_tick = core::sat_sub_u32(latest_tick, track.delay_ticks.value_or(f.raw));
  if (track.semantic_reset_tick)
    r.semantic_reset_age_ticks = core::sat_sub_u32(latest_tick, *track.semantic_reset_tick);
  // An aircraft that was not presented this frame, such as the local one, leaves position and
  // attitude unset.
  if (auto it = presented.find(id); it != presented.end()) {
    r.position = it->second.position;
    r.attitude = it->second.attitude;
  }
  if (track.samples.empty()) {
    r.mode = PresentationMode::None;
    return r;
  }
  const std::uint32_t oldest = track.samples.front().tick;
  const std::uint32_t newest = track.samples.back().tick;
  r.oldest_sample_tick = oldest;
  r.newest_sample_tick = newest;
  double time = static_cast<double>(r.desired_target_tick);
  // The sampling has already moved the clock for this frame, so this is the time the aircraft was
  // really shown at, not the one it is steering toward.
  if (settings.dynamic_lod && track.presented_tick) time = *track.presented_tick;
  if (core::sat_sub_u32(latest_tick, newest) > kStaleTrackTicks) {
    r.mode = PresentationMode::StaleHidden;
    time = latest_tick;
  } else if (time < oldest) {
    r.mode = PresentationMode::Holding;
  } else if (time > newest) {
    // With a newest tick of 100 and a limit of 5, a time of 105 is extrapolating and 106 is
    // holding.
    r.mode = settings.extrapolation && static_cast<double>(limit) >= time - newest ? PresentationMode::Extrapolating
                                                                                   : PresentationMode::Holding;
  } else {
    // A lone sample can only be held, even when the time falls exactly on its tick.
    r.mode = track.samples.size() >= 2 ? PresentationMode::Interpolating : PresentationMode::Holding;
  }
  r.target_tick = round_u32(time);
  return r;
}

}  // namespace

// Takes the median gap, so one long gap from a lost update barely moves the result. With an even
// count the upper middle is used: gaps of 2, 2, 3 and 9 give 3.
std::optional<std::uint32_t> track_observed_interval(const PresentationTrack& track) {
  if (track.samples.size() < 2) return std::nullopt;
  std::vector<std::uint32_t> gaps;
  gaps.reserve(track.samples.size() - 1);
  for (std::size_t i = 1; i < track.samples.size(); ++i) {
    const std::uint32_t a = track.samples[i - 1].tick;
    const std::uint32_t b = track.samples[i].tick;
    // Equal or falling ticks are skipped. They say nothing about spacing, and the unsigned
    // subtraction would wrap on a falling pair.
    if (b > a) gaps.push_back(b - a);
  }
  if (gaps.empty()) return std::nullopt;
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

// An unknown interval counts as Near, so a track with too few samples starts on the base delay.
PresentationTier presentation_tier(std::optional<std::uint32_t> observed_interval) {
  if (!observed_interval || *observed_interval <= 3) return PresentationTier::Near;
  if (*observed_interval <= 8) return PresentationTier::Medium;
  return PresentationTier::Far;
}

// Sparse tracks are shown further in the past so that a newer sample is more likely to be there to
// interpolate toward. The base delay is the lower bound, but the cap is applied last and wins even
// over a larger base.
std::uint32_t raw_delay_ticks(PresentationTier tier, std::optional<std::uint32_t> observed_interval,
                              std::uint32_t base_delay_ticks, bool dynamic_lod) {
  if (!dynamic_lod || !observed_interval || tier == PresentationTier::Near) return base_delay_ticks;
  const std::uint64_t m = *observed_interval;
  if (tier == PresentationTier::Medium) {
    // Integer form of 1.5 x m rounded up: m = 5 gives 15 - 7 = 8. The 64-bit m keeps 3 * m from
    // overflowing.
    const std::uint64_t ceil_one_and_half = 3 * m - (3 * m) / 2;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(base_delay_ticks, ceil_one_and_half), kMediumDelayCapTicks));
  }
  // An interval of 10 asks for 20 ticks, two full gaps, before the base and the cap are applied.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(base_delay_ticks, 2 * m), kFarDelayCapTicks));
}

// Moves the sample on by e ticks at its own constant linear and angular velocity. Velocities and
// the other fields stay as sampled.
AircraftSnapshot extrapolate_sample(const TrackSample& sample, double e) {
  AircraftSnapshot out = sample.snapshot;
  // Zero, negative and NaN all give the sample unchanged, with its orientation basis still in
  // place.
  if (!(e > 0.0)) return out;
  // Past this every non-zero rate saturates anyway; it keeps the conversions
  // below inside 128 bits.
  const double capped = std::min(e, 1e20);
  const AircraftSnapshot& s = sample.snapshot;
  __int128 micros = 0;
  // Whole ticks are advanced as an exact fraction of the tick rate, free of floating-point error.
  // Fractional ticks go through time rounded to nanoseconds and then cut to microseconds.
  if (capped == std::floor(capped)) {
    const auto whole = static_cast<__int128>(capped);
    // Adding half the rate before dividing rounds to the nearest nanosecond.
    const __int128 nanos = (whole * 1'000'000'000 + protocol::kTickRateHz / 2) / protocol::kTickRateHz;
    micros = nanos / 1000;
    out.position = {advance(s.position.x, s.linear_velocity.x, whole, protocol::kTickRateHz),
                    advance(s.position.y, s.linear_velocity.y, whole, protocol::kTickRateHz),
                    advance(s.position.z, s.linear_velocity.z, whole, protocol::kTickRateHz)};
  } else {
    const auto nanos = static_cast<__int128>(std::round(capped / protocol::kTickRateHz * 1e9));
    micros = nanos / 1000;
    out.position = {advance(s.position.x, s.linear_velocity.x, micros, 1'000'000),
                    advance(s.position.y, s.linear_velocity.y, micros, 1'000'000),
                    advance(s.position.z, s.linear_velocity.z, micros, 1'000'000)};
  }
  // Angles use the microsecond time in both cases. They are saturated but not wrapped into one
  // turn.
  out.attitude = {advance(s.attitude.pitch, s.angular_velocity.pitch, micros, 1'000'000),
                  advance(s.attitude.roll, s.angular_velocity.roll, micros, 1'000'000),
                  advance(s.attitude.yaw, s.angular_velocity.yaw, micros, 1'000'000)};
  // The basis still describes the attitude at the sample, which the angles have now left.
  out.orientation.reset();
  return out;
}

protocol::AircraftOrientationBasis interpolate_orientation_basis(const protocol::AircraftOrientationBasis& a,
                                                                 const protocol::AircraftOrientationBasis& b,
                                                                 double t) {
  return {lerp_vec(a.right, b.right, t), lerp_vec(a.forward, b.forward, t), lerp_vec(a.up, b.up, t)};
}

std::optional<AircraftSnapshot> interpolate_track(const PresentationTrack& track, double x, std::uint32_t limit_ticks) {
  if (track.samples.empty()) return std::nullopt;
  const TrackSample& oldest = track.samples.front();
  const TrackSample& newest = track.samples.back();
  if (x <= oldest.tick) return oldest.snapshot;
  // Exactly on the newest tick the extension is 0, which gives that sample unchanged. Further out,
  // the extension stops growing at limit_ticks.
  if (x >= newest.tick) return extrapolate_sample(newest, std::min(x - newest.tick, static_cast<double>(limit_ticks)));
  for (std::size_t i = 1; i < track.samples.size(); ++i) {
    // The first sample at or after x closes the pair. With ticks 10, 14 and 20, x = 15 is blended
    // between 14 and 20.
    if (x <= track.samples[i].tick) return interpolate_pair(track.samples[i - 1], track.samples[i], x);
  }
  return newest.snapshot;  // not reached: x is below the newest tick
}

std::optional<std::pair<std::string, AircraftSnapshot>> sample_track_at_time(
    std::uint32_t latest_tick, std::uint32_t presentation_tick, Duration elapsed, const PresentationSmoothing& settings,
    std::string_view aircraft_id, PresentationTrack& track) {
  if (track.samples.empty()) return std::nullopt;
  const std::uint32_t limit = max_extrapolation_ticks(settings.max_extrapolation);
  auto presented = [&](AircraftSnapshot a) { return std::pair{std::string(aircraft_id), std::move(a)}; };
  // The fixed-delay mode neither reads nor changes the track's clock. The dereference holds
  // because a track with samples always gives a result.
  if (!settings.dynamic_lod) return presented(*interpolate_track(track, presentation_tick, limit));

  const TrackSample& oldest = track.samples.front();
  const TrackSample& newest = track.samples.back();
  // A track without recent samples is hidden. Its clock and delay are cleared so that, when
  // updates return, it starts at the desired tick and does not drift there from an old time.
  if (core::sat_sub_u32(latest_tick, newest.tick) > kStaleTrackTicks) {
    track.presented_tick.reset();
    track.delay_ticks.reset();
    return std::nullopt;
  }
  // The delay in use moves one tick per frame toward the tier's delay.
  const std::uint32_t raw = figures_of(track, settings).raw;
  // The first frame takes the raw delay at once. After that a delay of 6 with a raw 9 goes 7, 8, 9
  // over three frames, so a change of tier does not make the aircraft jump.
  std::uint32_t delay = raw;
  if (track.delay_ticks) {
    const std::uint32_t f = *track.delay_ticks;
    delay = f < raw ? f + 1 : (f > raw ? f - 1 : f);
  }
  track.delay_ticks = delay;
  const double desired = core::sat_sub_u32(latest_tick, delay);

  // The clock runs at frame speed, nudged toward the desired tick by at most
  // 5 %, and never runs more than 2 ticks past what may be extrapolated.
  double t = desired;
  // With no clock yet, or one too far from the desired tick, the clock is set to the desired tick
  // outright, because a 5 % nudge would take too long to close a large gap.
  if (track.presented_tick && std::fabs(desired - *track.presented_tick) <= kTrackClockJumpTicks) {
    const double o = *track.presented_tick;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The cap keeps one long frame from throwing the clock far ahead.
    const double step = std::min(seconds * protocol::kTickRateHz, kTrackClockMaxStepTicks);
    // One tick behind runs at 1.02, and from 2.5 ticks behind the rate stays at 1.05. A clock that
    // is ahead slows to no less than 0.95, so it waits for the desired tick and does not run
    // backward.
    const double rate = 1.0 + std::max(-0.05, std::min(0.05, 0.02 * (desired - o)));
    const double next = o + rate * step;
    // With a newest tick of 100 and a limit of 5 the ceiling is 107, or the desired tick if that
    // is higher. The saturating adds keep it from wrapping near the top of the tick range.
    const double ceiling =
        std::max(desired, static_cast<double>(core::sat_add_u32(core::sat_add_u32(newest.tick, limit), 2)));
    // NaN is tested apart because std::min with NaN as its first argument would return it, and it
    // would be stored as the clock.
    t = std::isnan(next) ? ceiling : std::min(next, ceiling);
  }
  // Kept for the next frame's step and for the trace made after sampling.
  track.presented_tick = t;

  // The clock can still be behind the stored history, for example on a new track, and then the
  // oldest sample is held.
  if (t < oldest.tick) return presented(oldest.snapshot);
  if (t <= newest.tick) {
    if (track.samples.size() == 1) return presented(oldest.snapshot);
    return presented(*interpolate_track(track, t, limit));
  }
  const double beyond = t - newest.tick;
  // Past the limit the newest sample itself is shown, not the furthest extrapolated point: with a
  // limit of 5, 5.5 ticks beyond gives the sample as received.
  if (settings.extrapolation && static_cast<double>(limit) >= beyond)
    return presented(extrapolate_sample(newest, beyond));
  return presented(newest.snapshot);
}

TextKeyMap<AircraftSnapshot> present_aircraft_sample(PresentationStore& store, std::uint32_t latest_tick,
                                                     std::optional<std::string_view> local_aircraft_id,
                                                     Duration elapsed, const PresentationSmoothing& settings) {
  // Shared by all tracks, and used only when dynamic_lod is off.
  const std::uint32_t presentation_tick = core::sat_sub_u32(latest_tick, presentation_delay_ticks(settings.delay_ms));
  TextKeyMap<AircraftSnapshot> presented;
  for (auto& [id, track] : store.tracks) {
    if (local_aircraft_id && *local_aircraft_id == id) continue;
    if (auto sample = sample_track_at_time(latest_tick, presentation_tick, elapsed, settings, id, track)) {
      // Ids arrive in the store's own order, so the end is given as the insertion hint.
      presented.insert_or_assign(presented.end(), std::move(sample->first), std::move(sample->second));
    }
  }

  std::optional<std::string> traced;
  if (const auto* named = std::get_if<std::string>(&store.trace_target)) {
    traced = *named;
  } else if (std::holds_alternative<TraceTargetAutomatic>(store.trace_target)) {
    // The automatic choice is kept for as long as its track exists, even if another track starts
    // updating faster, so the trace does not hop between aircraft. If none qualified, the choice
    // is tried again on the next call.
    if (!store.trace_auto_aircraft || !store.tracks.contains(*store.trace_auto_aircraft)) {
      store.trace_auto_aircraft = choose_traced_aircraft(store, local_aircraft_id);
    }
    traced = store.trace_auto_aircraft;
  } else {
    return presented;  // tracing off: no record is made
  }
  auto it = traced ? store.tracks.find(*traced) : store.tracks.end();
  if (it == store.tracks.end()) {
    // A target with no track clears the record, so the figures of an earlier aircraft do not
    // linger.
    store.trace_record.reset();
  } else {
    store.trace_record = trace_of(it->first, it->second, latest_tick, settings, presented);
  }
  return presented;
}

// Answers only for ticks the stored samples cover, both ends included: for samples from 100 to
// 120, tick 121 gives nothing. The store is const, so a lookup does not move a track's clock.
std::optional<AircraftSnapshot> sample_track_within_range(const PresentationStore& store, std::string_view aircraft_id,
                                                          std::uint32_t tick) {
  const auto it = store.tracks.find(aircraft_id);
  if (it == store.tracks.end() || it->second.samples.empty()) return std::nullopt;
  const PresentationTrack& track = it->second;
  if (tick < track.samples.front().tick || tick > track.samples.back().tick) return std::nullopt;
  // The range check leaves nothing to extrapolate, so the limit passed here does not affect the
  // result.
  return interpolate_track(track, tick, max_extrapolation_ticks(store.settings.max_extrapolation));
}

}  // namespace tavu::presentation
