/*
 * Eases the presented camera from the last shown pose towards the target whenever the camera kind
 * changes. Each call advances the caller's CameraTransition, blends, keeps the eye above the
 * ground where that applies, and stores the result as the start of the next blend. A change in
 * mid-blend therefore continues from the pose last returned.
 */
#include "client/view3d/camera/camera_blend.h"

#include <cmath>

#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

float span_seconds(const TimeSpan& t) { return static_cast<float>(t.seconds) + static_cast<float>(t.nanos) / 1e9f; }

bool span_less(const TimeSpan& a, const TimeSpan& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanos < b.nanos;
}

Vec3 lerp3(const Vec3& a, const Vec3& b, float s) { return vadd(a, vscale(vsub(b, a), s)); }

}  // namespace

float camera_transition_ease(const CameraTransition& transition) {
  if (transition.duration.seconds == 0 && transition.duration.nanos == 0) return 1.0f;
  float t = span_seconds(transition.elapsed) / span_seconds(transition.duration);
  // Negated so that a NaN ratio also becomes 1. The curve then gives 0.25 * 2.5 = 0.15625 at a
  // quarter of the time for t = 0.25.
  if (!(t < 1.0f)) t = 1.0f;
  return t * t * (3.0f - 2.0f * t);
}

BlendedCamera advance_camera_transition(CameraTransition& tr, const CameraPose& target, CameraKind kind, TimeSpan delta,
                                        const assets::CanonicalWorld* world) {
  CameraPose pose = target;
  bool transition_frame = false;
  if (kind != tr.stored_kind) {
    tr.from = tr.presented.value_or(target);
    tr.elapsed = {};
    tr.duration = kCameraTransitionDuration;
    tr.previous_kind = tr.stored_kind;
    tr.stored_kind = kind;
  }
  if (tr.running()) {
    transition_frame = true;
    tr.elapsed = add_time(tr.elapsed, delta);
    const float s = camera_transition_ease(tr);
    const Vec3 forward = lerp3(tr.from.forward, target.forward, s);
    const Vec3 up = lerp3(tr.from.up, target.up, s);
    if (span_less(tr.elapsed, tr.duration)) {
      // A blend through opposite directions has no forward vector at its
      // middle; that frame shows the new pose rather than nothing.
      if (vlength(forward) > kEpsilon23) {
        const CameraBasis b = look_at_basis(forward, up);
        pose = {lerp3(tr.from.eye, target.eye, s), b.forward, b.right, b.up};
      }
    } else {
      // The pose is still the unblended target here, so the last frame lands on it exactly.
      tr.elapsed.nanos = kNoTransitionNanos;
    }
  }
  // During a blend, Pov at either end turns the ground floor off; otherwise the current kind alone
  // decides.
  const bool clamp =
      transition_frame ? (kind != CameraKind::Pov && tr.previous_kind != CameraKind::Pov) : kind != CameraKind::Pov;
  if (clamp) {
    const float floor = camera_ground_height(world, pose.eye[0], pose.eye[1]) + 8000.0f;
    pose.eye[2] = fmax_ign(pose.eye[2], floor);
    if (std::isnan(pose.eye[2])) pose.eye[2] = floor;
  }
  tr.presented = pose;
  CameraKind effective = kind;
  // On the way into Pov the previous kind is reported until the eased value reaches 0.82, about
  // 73% of the duration.
  if (tr.running() && kind == CameraKind::Pov && tr.previous_kind != CameraKind::Pov &&
      camera_transition_ease(tr) < 0.82f) {
    effective = tr.previous_kind;
  }
  return {pose, effective};
}

}  // namespace tavu::view3d
