/*
 * Decides which aircraft the guns should track. Each eligible snapshot goes through range, angle
 * and intercept tests, and a survivor becomes a candidate with its lead point and usually a score.
 * The choice step then compares the current target with the best other candidate, favouring the
 * current one so that the choice does not flicker between two similar aircraft. No state is kept
 * here: the caller passes the current target's id in both to the collecting and to the choosing
 * step, and the two ids should agree.
 */
#include "client/view3d/overlays/target_choice.h"

#include <cmath>

#include "client/scene/view_scene.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

// The square of 500,000 mm/s, kept squared because the intercept equation needs only the square.
constexpr float kBulletSpeedSq = 2.5e11f;
constexpr float kChoiceCloseRange = 55000.0f;
constexpr float kNearCameraRange = 50000.0f;
constexpr float kMaxInterceptTime = 2.0f;

// Takes the length from the caller, who already has it. The negated test also catches NaN, and the
// zero vector it returns gives a cosine of 0 instead of a division by zero.
Vec3 unit_or_zero(const Vec3& v, float len) {
  if (!(len > kEpsilon23)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

// Smaller is better: dead ahead scores 0, and a cosine of 0.9 scores 100000.
std::int32_t angle_score_of(float cos) { return sat_i32(std::round((1.0f - cos) * 1000000.0f)); }

// Solves |rel + v * t| = bullet speed * t for the smallest positive t, where v is the target's
// velocity relative to the shooter. For a target 100,000 mm away with v zero, a is -2.5e11, c is
// 1e10 and the roots are 0.2 s and -0.2 s, so the answer is 0.2.
std::optional<float> intercept_time(const Vec3& rel, const Vec3& v) {
  const float a = vdot(v, v) - kBulletSpeedSq;
  const float b = 2.0f * vdot(rel, v);
  const float c = vdot(rel, rel);
  float roots[2];
  int count = 0;
  // When the relative speed matches the bullet speed the squared term vanishes, and dividing by 2a
  // would fail; what remains is the linear equation b * t + c = 0.
  if (std::fabs(a) <= kEpsilon23) {
    if (std::fabs(b) <= kEpsilon23) return std::nullopt;
    roots[count++] = -c / b;
  } else {
    const float d = std::fma(b, b, -(4.0f * a * c));
    if (d < 0.0f) return std::nullopt;
    const float root = std::sqrt(d);
    roots[count++] = (-b - root) / (2.0f * a);
    roots[count++] = (root - b) / (2.0f * a);
  }
  std::optional<float> t;
  // The sign of a decides which root is the smaller, so both are compared instead of relying on
  // their order.
  for (int i = 0; i < count; ++i) {
    if (roots[i] > 0.0f && (!t || roots[i] < *t)) t = roots[i];
  }
  if (!t || *t > kMaxInterceptTime) return std::nullopt;
  return t;
}

// Squared pixel distance in 64 bits, saturating at the i32 maximum: a lead
// point far off screen must lose to a nearer one, never wrap to a small value.
std::int32_t squared_distance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  const std::int64_t dx = std::int64_t{x0} - x1;
  const std::int64_t dy = std::int64_t{y0} - y1;
  const std::int64_t d2 = dx * dx + dy * dy;  // at most 2 x 2^62: fits
  return d2 > kNoScreenDistance ? kNoScreenDistance : static_cast<std::int32_t>(d2);
}

// Returns false on a full tie, which is what lets the earlier list entry win in choose_target.
bool challenger_better(const TargetCandidate& a, const TargetCandidate& b) {
  if (a.angle_score != b.angle_score) return a.angle_score < b.angle_score;
  if (a.time_or_range != b.time_or_range) return a.time_or_range < b.time_or_range;
  return a.screen_distance < b.screen_distance;
}

}  // namespace

AngleOnlyScore angle_only_score(const Vec3& relative, float range, const Vec3& aim_axis) {
  const Vec3 unit = unit_or_zero(relative, vlength(relative));
  return {angle_score_of(vdot(aim_axis, unit)), kNoScreenDistance, range};
}

std::optional<TargetCandidate> evaluate_target_candidate(const TargetChoiceContext& ctx,
                                                         const protocol::AircraftSnapshot& aircraft) {
  const Vec3 target = to_vec(aircraft.position);
  const Vec3 rel = vsub(target, ctx.range_origin);
  const float l = vlength(rel);
  const bool current = ctx.current_target_id && *ctx.current_target_id == aircraft.aircraft_id;
  // The limits array is indexed by whether this is the current target, so keeping a target can
  // have a different range from gaining one.
  if (l > ctx.range_limits[current ? 1 : 0]) return std::nullopt;
  const float cos = vdot(ctx.aim_axis, unit_or_zero(rel, l));
  const bool close = l <= kChoiceCloseRange;
  // A new target must lie within 45 degrees of the aim axis. The current one may drift to about 47
  // degrees, or to 90 degrees when close, before it is lost.
  const bool gate = current ? (cos >= 0.68f || (close && cos >= 0.0f)) : cos >= 0.70710677f;
  if (!gate) return std::nullopt;
  const Vec3 target_velocity = to_vec(aircraft.linear_velocity);
  const auto t = intercept_time(rel, vsub(target_velocity, ctx.shooter_velocity));
  if (!t) return std::nullopt;

  TargetCandidate c;
  c.aircraft_id = aircraft.aircraft_id;
  // The intercept time came from relative velocity, but the lead point is a world position, so it
  // uses the target's own velocity.
  c.lead_point = vadd(target, vscale(target_velocity, *t));
  c.range = l;
  // A close current target is returned unscored, with the time in time_or_range. choose_target
  // keeps it on range alone and never reads its scores.
  if (current && close) {
    c.time_or_range = *t;
    return c;
  }
  const ViewProjection& v = ctx.view;
  const Vec3 n = vsub(c.lead_point, v.eye);
  const float depth = vdot(v.forward, n);
  c.scored = true;
  c.time_or_range = l;
  // A lead point less than 1 m in front of the eye, or behind it, cannot be divided by its depth.
  // Targets within 50 m fall back to the angle score with the worst screen distance; farther ones
  // are dropped.
  if (depth < 1000.0f) {
    if (l > kNearCameraRange) return std::nullopt;
    const AngleOnlyScore s = angle_only_score(rel, l, ctx.aim_axis);
    c.angle_score = s.angle_score;
    c.screen_distance = s.screen_distance;
    return c;
  }
  c.angle_score = angle_score_of(cos);
  const float width = static_cast<float>(v.viewport_width);
  const float height = static_cast<float>(v.viewport_height);
  const std::int32_t sx =
      round_screen(vdot(v.right, n) * v.focal_x / depth + (static_cast<float>(v.viewport_x) + width * 0.5f));
  const std::int32_t sy =
      round_screen(height * 0.5f + static_cast<float>(v.viewport_y) - vdot(v.up, n) * v.focal_y / depth);
  // The aim point is the horizontal centre, a little above the vertical one: (320, 190) in a 640 x
  // 480 viewport at the origin.
  const std::int32_t ax = clamp_screen(std::int64_t{v.viewport_x} + sat_i32(std::round(width * 0.5f)));
  const std::int32_t ay = clamp_screen(std::int64_t{v.viewport_y} + sat_i32(std::round(height * 0.39583334f)));
  c.screen_distance = squared_distance(sx, sy, ax, ay);
  return c;
}

std::vector<TargetCandidate> collect_target_candidates(const TargetChoiceContext& ctx,
                                                       std::span<const scene::SceneAircraft> aircraft) {
  std::vector<TargetCandidate> out;
  out.reserve(4);
  for (const scene::SceneAircraft& a : aircraft) {
    if (a.record == nullptr) continue;
    if (ctx.local_aircraft_id && a.id == *ctx.local_aircraft_id) continue;
    const protocol::AircraftSnapshot& record = *a.record;
    if (!record.is_spawned || record.status.fatal || record.status.crashed) continue;
    if (auto c = evaluate_target_candidate(ctx, record)) out.push_back(std::move(*c));
  }
  return out;
}

std::optional<std::size_t> choose_target(const std::vector<TargetCandidate>& candidates,
                                         const std::optional<std::string>& current_id) {
  if (candidates.empty()) return std::nullopt;
  std::optional<std::size_t> challenger;
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const TargetCandidate& c = candidates[i];
    if (current_id && c.aircraft_id == *current_id) {
      if (!current) current = i;
      continue;
    }
    if (!c.scored) continue;
    // Replaces the challenger only when strictly better, so list order settles full ties.
    if (!challenger || challenger_better(c, candidates[*challenger])) challenger = i;
  }
  if (!current) return challenger;
  const TargetCandidate& kept = candidates[*current];
  if (kept.range <= kChoiceCloseRange || !challenger) return current;
  // The subtraction is done in 64 bits so it cannot overflow. With the current target at 10000, a
  // challenger at 6000 leaves it in place and one at 5999 takes over.
  const std::int64_t margin = std::int64_t{kept.angle_score} - candidates[*challenger].angle_score;
  return margin > 4000 ? challenger : current;
}

}  // namespace tavu::view3d
