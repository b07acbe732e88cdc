// The smoothed ownship prediction: the sub-tick anchor carries the predicted
// pose forward between ticks by wall-clock time, and the correction blend
// fades a moderate server correction out instead of jumping by it.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "client/presentation/attitude_math.h"
#include "client/presentation/local_presentation_sample.h"
#include "client/presentation/ownship_pose_math.h"
#include "client/protocol/orientation_basis.h"
#include "client/state/ownship_prediction.h"
#include "client/state/sent_inputs.h"
#include "client/state/session_queries.h"
#include "client/state/state_math.h"
#include "core/fixed_math.h"

namespace tavu::state {
namespace {

using presentation::RealBasis;
using presentation::RealVec3;

// Shortest length a started blend may have.
constexpr Duration kOneMillisecond{1'000'000};
constexpr Duration kModerateBlend{100'000'000};
constexpr Duration kLargeBlend{150'000'000};
// Both error limits apply to millimetres and to millidegrees alike: 1500 is 1.5 m or 1.5 degrees,
// 3000 is 3 m or 3 degrees.
constexpr std::uint32_t kModerateError = 1500;
constexpr std::uint32_t kLargeError = 3000;

// Zero when `then` lies in the future, so no caller gets a negative span.
Duration since(Duration then, Duration now) { return now > then ? now - then : Duration{0}; }

// Rounds down: 1,999,999 ns is 1 ms. Negative spans give 0.
std::uint32_t whole_ms(Duration d) {
  return core::clamp_u32(static_cast<std::uint64_t>(std::max<Duration::rep>(d.count(), 0) / 1'000'000));
}

// Nanoseconds in 32 bits reach only about 4.29 seconds; longer leads are clamped.
std::uint32_t lead_ns(Duration lead) {
  return core::clamp_u32(static_cast<std::uint64_t>(std::max<Duration::rep>(lead.count(), 0)));
}

// A change of the spawned, fatal or crashed flag counts as another life even under the same id, so
// neither the anchor nor a comparison of targets reaches across a crash.
bool same_life(const AircraftSnapshot& a, const AircraftSnapshot& b) {
  return a.aircraft_id == b.aircraft_id && a.is_spawned == b.is_spawned && a.status.fatal == b.status.fatal &&
         a.status.crashed == b.status.crashed;
}

// (a - b) wrapped into -180000..179999.
std::int32_t wrapped_difference(std::int32_t a, std::int32_t b) {
  // Computed in 64 bits because the sum can leave the 32-bit range. For 179000 and -179000 the
  // remainder is 178000 and the result -2000: two degrees the short way round, not 358.
  std::int64_t w = (static_cast<std::int64_t>(a) - b + 180000) % 360000;
  // The remainder of a negative number is negative in C++, so it is shifted into 0..359999 first.
  if (w < 0) w += 360000;
  return static_cast<std::int32_t>(w - 180000);
}

// With an orientation on both sides the bases are compared as a whole. Otherwise the result is the
// largest of the three axis differences, not their sum.
std::uint32_t angle_difference(const AircraftSnapshot& a, const AircraftSnapshot& b) {
  if (a.orientation && b.orientation) return presentation::attitude_difference_mdeg(*a.orientation, *b.orientation);
  const auto mag = [](std::int32_t v) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(v))); };
  return std::max({mag(wrapped_difference(a.attitude.pitch, b.attitude.pitch)),
                   mag(wrapped_difference(a.attitude.roll, b.attitude.roll)),
                   mag(wrapped_difference(a.attitude.yaw, b.attitude.yaw))});
}

// `target` with the position of `base` carried forward by `lead` and the
// anchor basis turned by the base's rates over the same lead.
AircraftSnapshot carried_pose(const AircraftSnapshot& target, const presentation::OwnshipAnchor& anchor,
                              Duration lead) {
  AircraftSnapshot out = target;
  out.position = presentation::extrapolate_snapshot(anchor.base, lead).position;
  const auto basis = presentation::advance_basis_by_rates(anchor.basis, anchor.base.angular_velocity, lead_ns(lead));
  out.orientation = basis;
  // Derived from the turned basis so that the angles and the orientation describe the same
  // attitude.
  out.attitude = presentation::attitude_from_basis(basis);
  return out;
}

// Used both for drawing and for measuring the residual, so the two refer to the same capped lead.
Duration anchor_lead(const presentation::OwnshipAnchor& anchor, Duration now) {
  return presentation::soft_cap_lead(since(anchor.anchored_at, now));
}

// Moves the target on by the time since the anchor was set, so the pose keeps moving on frames
// between ticks. While pose, basis and rates stay the same, the anchor is kept and the lead grows
// with the clock. A change in any of them sets a new anchor, after the gap to the old one has been
// measured.
AircraftSnapshot subtick_stage(OwnshipRecord& ownship, const SessionRecord& session, Duration now,
                               const presentation::LocalCorrectionSmoothing& settings, const AircraftSnapshot& target) {
  // Cleared every frame, so a residual is reported only on the frame that measured it.
  ownship.ownship_subtick = presentation::OwnshipSubtickStats{};
  if (!settings.subtick_smoothing) {
    ownship.ownship_anchor.reset();
    return target;
  }
  const std::size_t pending = presentation::pending_input_count(ownship.sent_inputs);
  // The tick the target stands for: at session tick 1000 with 4 inputs pending it is 1004.
  const std::uint32_t p = core::sat_add_u32(session.tick, core::clamp_u32(pending));
  const auto target_basis = protocol::orientation_basis_from_attitude(target);
  auto& anchor = ownship.ownship_anchor;
  // With no anchor, or one from another life, there is no motion to continue and the target is
  // shown as it is.
  if (!anchor || !same_life(anchor->target, target)) {
    anchor = presentation::OwnshipAnchor{target, target, now, p, target_basis};
    return target;
  }
  const bool same_pose = anchor->target.position == target.position && anchor->target.attitude == target.attitude;
  const bool same_basis = anchor->basis == target_basis;
  const bool same_rates = anchor->base.linear_velocity == target.linear_velocity &&
                          anchor->base.angular_velocity == target.angular_velocity;
  bool new_rates = false;
  // Only the rates changed. The new base is the pose the old rates have reached by now, combined
  // with the target's new rates, so the motion bends at this point instead of jumping back to the
  // uncarried target.
  if (same_pose && same_basis && !same_rates) {
    measure_subtick_residual(ownship, now, target);
    AircraftSnapshot base = carried_pose(target, *anchor, anchor_lead(*anchor, now));
    // Copied out before the base is moved into the new anchor.
    const auto basis = *base.orientation;
    anchor = presentation::OwnshipAnchor{std::move(base), target, now, p, basis};
    new_rates = true;
  } else if (!same_pose || !same_basis) {
    measure_subtick_residual(ownship, now, target);
    Duration anchored_at = now;
    if (p > anchor->tick) {
      // The anchor time advances by whole ticks rather than to `now`, which keeps the part of a
      // tick already shown. If a pose one tick newer is first seen 1.2 ticks after the old anchor,
      // it is anchored at 1.0 and starts with a lead of 0.2. The minimum keeps the anchor out of
      // the future; without a newer tick it is set at `now`.
      anchored_at = std::min(now, anchor->anchored_at + presentation::tick_span(p - anchor->tick));
    }
    anchor = presentation::OwnshipAnchor{target, target, anchored_at, p, target_basis};
  }

  const Duration lead = anchor_lead(*anchor, now);
  ownship.ownship_subtick.ownship_subtick_eff_age_us = lead_ns(lead) / 1000;
  // At zero lead the target needs no carrying. After a change of rates it does, because the new
  // base is already ahead of the target.
  if (lead == Duration{0} && !new_rates) return target;
  return carried_pose(target, *anchor, lead);
}

// Blends the presented orientation from the basis at the correction start
// towards the new one; `w` is the share of the start basis.
protocol::AircraftOrientationBasis blend_basis(const protocol::AircraftOrientationBasis& presented,
                                               const protocol::AircraftOrientationBasis& start, double w) {
  // Basis vectors are stored in millionths, so a unit vector has length 1,000,000.
  const auto real = [](const protocol::FixedVec3& v) { return RealVec3{v.x / 1e6, v.y / 1e6, v.z / 1e6}; };
  const auto mix = [w](const RealVec3& a, const RealVec3& b) {
    return RealVec3{(1 - w) * a.x + w * b.x, (1 - w) * a.y + w * b.y, (1 - w) * a.z + w * b.z};
  };
  const auto len = [](const RealVec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
  const auto scaled = [](const RealVec3& v, double s) { return RealVec3{v.x * s, v.y * s, v.z * s}; };
  const auto unit = [&](const RealVec3& v) -> std::optional<RealVec3> {
    const double l = len(v);
    // A near-zero vector has no usable direction. Written as a negated comparison so that a NaN
    // length is refused too.
    if (!(l > presentation::kPoseEpsilon)) return std::nullopt;
    return scaled(v, 1.0 / l);
  };
  const auto dot = [](const RealVec3& a, const RealVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const auto cross = [](const RealVec3& a, const RealVec3& b) {
    return RealVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  // Takes the part of `v` along the unit vector `f` away, leaving a unit vector at right angles to
  // it, or nothing if the two are parallel.
  const auto orthogonal_unit = [&](const RealVec3& v, const RealVec3& f) {
    const double d = dot(v, f);
    return unit(RealVec3{v.x - d * f.x, v.y - d * f.y, v.z - d * f.z});
  };

  const RealVec3 pf = real(presented.forward);
  const RealVec3 pu = real(presented.up);
  const RealVec3 pr = real(presented.right);
  // Opposite directions can cancel out in the mix; the presented forward is used then, and the x
  // axis if that fails too.
  const RealVec3 f = unit(mix(pf, real(start.forward))).value_or(unit(pf).value_or(RealVec3{1, 0, 0}));
  // The fallbacks run from the presented up to the z axis and then the y axis, since z is no help
  // when forward itself points along it.
  RealVec3 u = orthogonal_unit(mix(pu, real(start.up)), f)
                   .value_or(orthogonal_unit(pu, f).value_or(
                       orthogonal_unit(RealVec3{0, 0, 1}, f)
                           .value_or(orthogonal_unit(RealVec3{0, 1, 0}, f).value_or(RealVec3{0, 1, 0}))));
  // Right is forward cross up: for forward x and up z that is minus y, the same as the last
  // fallback.
  const RealVec3 r = unit(cross(f, u)).value_or(unit(pr).value_or(RealVec3{0, -1, 0}));
  // Up is rebuilt from the other two, so the three vectors are at right angles after mixing.
  u = unit(cross(r, f)).value_or(u);
  const auto micro = [](const RealVec3& v) {
    return protocol::FixedVec3{round_to_i32(v.x * 1e6), round_to_i32(v.y * 1e6), round_to_i32(v.z * 1e6)};
  };
  return {micro(r), micro(f), micro(u)};
}

// An offset of 1200 mm with 75,000 of 100,000 us left gives 900. The product is formed in 128 bits
// so it cannot overflow, and `l_us` must not be zero.
std::int32_t scaled_offset(std::int32_t offset, std::int64_t r_us, std::int64_t l_us) {
  return core::clamp_i32(static_cast<__int128>(offset) * r_us / l_us);
}

// Decides once per new acknowledgement whether the target jumped, and if so starts a blend or
// snaps. It then adds the remaining share of a running blend to `presented`. Without a blend,
// `presented` is left as the sub-tick stage made it.
void correction_stage(OwnshipRecord& ownship, Duration now, const presentation::LocalCorrectionSmoothing& settings,
                      const AircraftSnapshot& authoritative, const AircraftSnapshot& target,
                      const std::optional<AircraftSnapshot>& shown, AircraftSnapshot& presented) {
  auto& c = ownship.local_correction;
  auto& stats = ownship.local_correction_stats;
  stats.local_correction_enabled = true;
  stats.local_correction_ack_trimmed = ownship.inputs_acknowledged_last;
  stats.local_prediction_lead_mm = distance_mm(authoritative.position, target.position);
  stats.local_prediction_lead_attitude_mdeg = angle_difference(authoritative, target);

  // A blend that has run out is ended first, or it would still count as running below and keep a
  // new one from starting.
  if (c.correction_mode != presentation::kCorrectionInactive && !correction_remaining(c, now)) {
    c.correction_mode = presentation::kCorrectionInactive;
  }

  const bool comparable = c.previous_target && same_life(*c.previous_target, target);
  std::uint32_t d = 0;
  std::uint32_t b = 0;
  if (comparable) {
    // The old target is carried to `now` before comparing, so ordinary flight does not count as an
    // error, only the departure from it.
    const AircraftSnapshot e = presentation::extrapolate_snapshot(*c.previous_target, since(c.previous_target_at, now));
    d = distance_mm(e.position, target.position);
    b = angle_difference(e, target);
  }

  Duration blend = settings.blend;
  // Larger errors only lengthen the blend: at an error of 2000 mm a setting of 60 ms becomes 100
  // ms, while 200 ms stays.
  if (d >= kLargeError || b >= kLargeError) {
    blend = std::max(blend, kLargeBlend);
  } else if (d >= kModerateError || b >= kModerateError) {
    blend = std::max(blend, kModerateBlend);
  }
  stats.local_correction_blend_ms = whole_ms(blend);

  const std::optional<std::uint32_t> key =
      authoritative.applied_input_seq ? authoritative.applied_input_seq : ownship.acknowledged_input_seq;
  // An acknowledgement seen on several frames is judged on the first of them only. A key that
  // vanishes after one was judged also counts as a change.
  const bool evaluate = c.evaluated_ack ? (!key || *key != *c.evaluated_ack) : key.has_value();
  if (evaluate) c.evaluated_ack = key;

  if (evaluate && shown) {
    stats.local_correction_error_mm = d;
    stats.local_correction_error_attitude_mdeg = b;
    // Too large an error or a change of life is not blended: any running blend is dropped and the
    // target is taken at once.
    if (!comparable || d >= settings.snap_distance_mm || b >= settings.snap_attitude_mdeg) {
      c.correction_mode = presentation::kCorrectionInactive;
      core::increment_saturating(stats.local_correction_snapped);
    } else if (c.correction_mode != presentation::kCorrectionInactive) {
      // A running correction is neither restarted nor extended.
    } else if (d >= settings.min_distance_mm || b >= settings.min_attitude_mdeg) {
      // Blending by basis needs an orientation at both ends; otherwise the angle offsets alone are
      // faded.
      const bool with_basis = shown->orientation && target.orientation;
      c.correction_mode = with_basis ? presentation::kCorrectionWithOrientation : presentation::kCorrectionOffsetsOnly;
      if (with_basis) c.start_basis = *shown->orientation;
      c.started_at = now;
      // A blend of zero length would have run out at the moment it started.
      c.blend = std::max(blend, kOneMillisecond);
      // The offsets lead from the new target back to the pose last drawn. With 10500 shown and
      // 10000 as target the offset is 500, of which 250 is left halfway through.
      c.offset_x_mm = core::sat_sub32(shown->position.x, target.position.x);
      c.offset_y_mm = core::sat_sub32(shown->position.y, target.position.y);
      c.offset_z_mm = core::sat_sub32(shown->position.z, target.position.z);
      c.offset_pitch_mdeg = wrapped_difference(shown->attitude.pitch, target.attitude.pitch);
      c.offset_roll_mdeg = wrapped_difference(shown->attitude.roll, target.attitude.roll);
      c.offset_yaw_mdeg = wrapped_difference(shown->attitude.yaw, target.attitude.yaw);
      core::increment_saturating(stats.local_correction_started);
    }
  }

  std::optional<CorrectionRemaining> left;
  if (c.correction_mode != presentation::kCorrectionInactive) {
    // Asked again because the code above may have started or dropped a blend; one started now has
    // its whole length left.
    left = correction_remaining(c, now);
    if (!left) c.correction_mode = presentation::kCorrectionInactive;
  }
  if (!left) {
    stats.local_correction_active = false;
    stats.local_correction_offset_mm = 0;
    stats.local_correction_offset_attitude_mdeg = 0;
    stats.local_correction_remaining_ms = 0;
    return;
  }

  const std::int64_t r_us = left->remaining.count() / 1000;
  // At least 1, as it is the divisor of every scaled offset.
  const std::int64_t l_us = std::max<std::int64_t>(left->blend.count() / 1000, 1);
  const std::int32_t ox = scaled_offset(c.offset_x_mm, r_us, l_us);
  const std::int32_t oy = scaled_offset(c.offset_y_mm, r_us, l_us);
  const std::int32_t oz = scaled_offset(c.offset_z_mm, r_us, l_us);
  const std::int32_t op = scaled_offset(c.offset_pitch_mdeg, r_us, l_us);
  const std::int32_t orr = scaled_offset(c.offset_roll_mdeg, r_us, l_us);
  const std::int32_t oyaw = scaled_offset(c.offset_yaw_mdeg, r_us, l_us);
  presented.position = {core::sat_add32(presented.position.x, ox), core::sat_add32(presented.position.y, oy),
                        core::sat_add32(presented.position.z, oz)};
  presented.attitude = {core::sat_add32(presented.attitude.pitch, op), core::sat_add32(presented.attitude.roll, orr),
                        core::sat_add32(presented.attitude.yaw, oyaw)};
  // Replaces the angles just set with ones taken from the blended basis. The share `w` falls from
  // 1 to 0, from the basis last shown to the current one.
  if (c.correction_mode == presentation::kCorrectionWithOrientation && presented.orientation) {
    const double w = std::min(1.0, static_cast<double>(r_us) / static_cast<double>(l_us));
    const auto basis = blend_basis(*presented.orientation, c.start_basis, w);
    presented.orientation = basis;
    presented.attitude = presentation::attitude_from_basis(basis);
  } else {
    // The angles have been shifted by the offsets and the old basis no longer matches them, so it
    // is removed.
    presented.orientation.reset();
  }

  stats.local_correction_active = true;
  // Replaces the length worked out for this frame's error with that of the blend actually running.
  stats.local_correction_blend_ms = whole_ms(left->blend);
  stats.local_correction_offset_mm = distance_mm({ox, oy, oz}, {0, 0, 0});
  const auto mag = [](std::int32_t v) { return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(v))); };
  stats.local_correction_offset_attitude_mdeg = std::max({mag(op), mag(orr), mag(oyaw)});
  stats.local_correction_remaining_ms = whole_ms(left->remaining);
}

// Also forgets the sub-tick anchor, so the next prediction starts without any earlier motion. The
// sent inputs are not touched.
void clear_everything(OwnshipRecord& ownship) {
  ownship.predicted_ownship.reset();
  ownship.local_correction = presentation::LocalCorrection{};
  ownship.local_correction_stats = presentation::LocalCorrectionStats{};
  ownship.ownship_anchor.reset();
  ownship.ownship_subtick = presentation::OwnshipSubtickStats{};
}

}  // namespace

std::optional<CorrectionRemaining> correction_remaining(const presentation::LocalCorrection& correction, Duration now) {
  const Duration elapsed = since(correction.started_at, now);
  // A 100 ms blend has 70 ms left after 30 ms and yields nothing from exactly 100 ms on.
  if (elapsed >= correction.blend) return std::nullopt;
  return CorrectionRemaining{correction.blend - elapsed, correction.blend};
}

// Must be called before the anchor is replaced, since it measures where the old anchor would have
// put the pose by now.
void measure_subtick_residual(OwnshipRecord& ownship, Duration now, const AircraftSnapshot& target) {
  if (!ownship.ownship_anchor) return;
  const presentation::OwnshipAnchor& anchor = *ownship.ownship_anchor;
  const Duration lead = anchor_lead(anchor, now);
  const AircraftSnapshot e = presentation::extrapolate_snapshot(anchor.base, lead);
  const auto basis = presentation::advance_basis_by_rates(anchor.basis, anchor.base.angular_velocity, lead_ns(lead));
  ownship.ownship_subtick.ownship_subtick_residual_mm = distance_mm(e.position, target.position);
  ownship.ownship_subtick.ownship_subtick_residual_mdeg =
      presentation::attitude_difference_mdeg(basis, protocol::orientation_basis_from_attitude(target));
  ownship.ownship_subtick.ownship_subtick_reanchored = true;
}

// Runs in a fixed order: acknowledge, replay, sub-tick stage, correction stage. The correction
// stage adds its offsets to the pose the sub-tick stage has already carried forward.
void predict_ownship_smoothed(OwnshipRecord& ownship, const SessionRecord& session, const AircraftRecord& fleet,
                              Duration now, const presentation::LocalCorrectionSmoothing& settings) {
  sync_pending_inputs_to_local_aircraft(ownship, session);
  AircraftRef live = local_aircraft_from_maps(session, fleet);
  if (live == nullptr) {
    clear_everything(ownship);
    record_ownship_sample(ownship, session, fleet, OwnshipPoseSource::AuthoritativeNoPrediction);
    return;
  }
  const AircraftSnapshot authoritative = *live;
  if (authoritative.status.fatal || authoritative.status.crashed) {
    clear_everything(ownship);
    record_ownship_sample(ownship, session, fleet, OwnshipPoseSource::FallbackAuthoritative);
    return;
  }
  apply_ownship_ack(ownship, session, authoritative);
  // The pose left by the last frame, copied before it is overwritten; a new blend starts from it.
  const std::optional<AircraftSnapshot> shown = ownship.predicted_ownship;

  std::optional<AircraftSnapshot> replayed;
  const bool pending = presentation::has_pending_inputs(ownship.sent_inputs);
  if (pending) replayed = replay_pending_inputs(ownship, session, authoritative);
  // Without a replayed pose the authoritative record itself is the target.
  const AircraftSnapshot& target = replayed ? *replayed : authoritative;

  AircraftSnapshot presented = subtick_stage(ownship, session, now, settings, target);
  correction_stage(ownship, now, settings, authoritative, target, shown, presented);

  // Keeps the target and not the blended pose, so the next error compares prediction with
  // prediction and a running blend does not distort it.
  ownship.local_correction.previous_target = target;
  ownship.local_correction.previous_target_at = now;
  ownship.predicted_ownship = std::move(presented);
  // A running blend takes precedence in the reported source, whether or not inputs are pending.
  const OwnshipPoseSource source = ownship.local_correction_stats.local_correction_active
                                       ? OwnshipPoseSource::CorrectionSmoothing
                                   : pending ? OwnshipPoseSource::PredictedSentInputs
                                             : OwnshipPoseSource::FallbackAuthoritative;
  record_ownship_sample(ownship, session, fleet, source);
}

}  // namespace tavu::state
