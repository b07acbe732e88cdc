/*
 * Turns the viewed aircraft of a scene into an eye position and three view axes. The scene entry
 * point picks the path: no viewed aircraft gives a fixed overview, otherwise one aircraft frame is
 * built and handed to the routine for the camera kind. Outside cameras choose an eye and a target
 * and send both through a shared floor step, which raises them off the terrain before the axes are
 * built. The cockpit view skips that step and stays with the aircraft. No state is kept here, so a
 * pose depends on the arguments alone.
 */
#include "client/view3d/camera/camera_pose.h"

#include <cmath>
#include <string_view>

#include "assets/terrain_queries.h"
#include "client/protocol/orientation_basis.h"
#include "client/scene/view_scene.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

Vec3 fixed_to_vec(const protocol::FixedVec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// The protocol axis is an integer vector scaled by 1,000,000, so a component of 1000000 becomes
// 1.0. Normalising then removes the rounding left by the integer form.
Vec3 unit_axis(const protocol::FixedVec3& v) {
  return vnormalise({static_cast<float>(v.x) / 1000000.0f, static_cast<float>(v.y) / 1000000.0f,
                     static_cast<float>(v.z) / 1000000.0f});
}

CameraPose pose_looking(const Vec3& eye, const Vec3& direction) {
  const CameraBasis b = look_at_basis(direction, {0, 0, 1});
  return {eye, b.forward, b.right, b.up};
}

// Eye at least 8 m and target at least 2 m above the ground (fixed floors
// without a world); a NaN height takes the floor.
CameraPose floored_pose(const Vec3& eye, const Vec3& target, const assets::CanonicalWorld* world) {
  // Eye and target each get the ground height under their own x and y, since the terrain can
  // differ between them. With ground at 1,200,000 mm under both, the floors are 1,208,000 and
  // 1,202,000.
  const float eye_floor = camera_ground_height(world, eye[0], eye[1]) + 8000.0f;
  const float target_floor = camera_ground_height(world, target[0], target[1]) + 2000.0f;
  const float eye_z = fmax_ign(eye_floor, eye[2]);
  const float target_z = fmax_ign(target_floor, target[2]);
  // The direction is taken from the raised heights, so the view still points at the raised target
  // when just one of the two was lifted.
  return pose_looking({eye[0], eye[1], eye_z}, {target[0] - eye[0], target[1] - eye[1], target_z - eye_z});
}

Vec3 body_offset(const AircraftFrame& f, float along_forward, float along_right, float along_up) {
  return vadd(vadd(vadd(f.position, vscale(f.forward, along_forward)), vscale(f.right, along_right)),
              vscale(f.up, along_up));
}

CameraPose overview_pose(const assets::CanonicalWorld* world) {
  float e = 40000.0f;
  float g = 10000.0f;
  if (world != nullptr) {
    // The fixed heights act as minimums: ground of 35,000 under the eye gives 43,000, while ground
    // of 0 leaves 40,000.
    e = fmax_ign(camera_ground_height(world, -70000.0f, -110000.0f) + 8000.0f, 40000.0f);
    g = fmax_ign(camera_ground_height(world, 0.0f, 0.0f) + 2000.0f, 10000.0f);
  }
  const Vec3 eye{-70000.0f, -110000.0f, e};
  return pose_looking(eye, vsub({0.0f, 0.0f, g}, eye));
}

CameraPose bomb_camera(const AircraftFrame& f, const protocol::AircraftSnapshot& aircraft,
                       const std::optional<protocol::FixedVec3>& impact, const assets::CanonicalWorld* world) {
  // With no bomb left, or no predicted impact below, there is nothing to frame and the plain
  // forward chase view is used.
  if (aircraft.bombs_remaining == 0) return chase_camera(f, kLookForward, world);
  if (!impact) return chase_camera(f, kLookForward, world);
  const Vec3 i = fixed_to_vec(*impact);
  const Vec3& p = f.position;
  const float dx = i[0] - p[0];
  const float dy = i[1] - p[1];
  const float dist = std::sqrt(dx * dx + dy * dy);
  // Horizontal unit vector from the aircraft towards the impact. With the impact straight below,
  // dist is about zero and the division would be meaningless, so the aircraft's own forward axis
  // is used; that axis may have a z part, which is why the eye height adds d[2] * back.
  const Vec3 d = dist > kEpsilon23 ? Vec3{dx / dist, dy / dist, 0.0f} : f.forward;
  // The eye sits beyond the impact and looks back along the track. A distance of 200,000 gives
  // 96,000; 100,000 gives 48,000, which is raised to 56,000.
  const float back = fclamp(0.48f * dist, 56000.0f, 150000.0f);
  const Vec3 eye{i[0] + d[0] * back, i[1] + d[1] * back, d[2] * back + i[2] + 70000.0f};
  const Vec3 target{p[0] + 0.7f * (i[0] - p[0]), p[1] + 0.7f * (i[1] - p[1]), p[2] + 0.7f * (i[2] - p[2]) + 5000.0f};
  return floored_pose(eye, target, world);
}

CameraPose pov_camera(const AircraftFrame& f, std::uint8_t look) {
  // c and s are the cosine and sine of 15 degrees, k is both for 45 degrees, so the mixed axes
  // below keep unit length.
  constexpr float c = 0.9659258f;
  constexpr float s = 0.25881904f;
  constexpr float k = 0.70710677f;
  const Vec3& F = f.forward;
  const Vec3& R = f.right;
  const Vec3& U = f.up;
  Vec3 d = F;
  Vec3 h = U;
  switch (look) {
    case 0:
      // Looks backwards and 15 degrees down. The up hint is tilted by the same angle, which keeps
      // it perpendicular to the direction.
      d = vscale(vadd(vscale(F, c), vscale(U, s)), -1.0f);
      h = vsub(vscale(U, c), vscale(F, s));
      break;
    case 1: d = vscale(R, -1.0f); break;
    case 2: d = R; break;
    case 3:
      d = vadd(vscale(F, k), vscale(U, k));
      h = vsub(vscale(U, k), vscale(F, k));
      break;
    case 4:
      d = vsub(vscale(U, k), vscale(F, k));
      h = vadd(vscale(U, k), vscale(F, k));
      break;
    case 5:
      // Looking along the aircraft's up axis makes that axis useless as a hint, because their
      // cross product is zero; the reversed forward axis replaces it.
      d = U;
      h = vscale(F, -1.0f);
      break;
    default: break;
  }
  const CameraBasis b = look_at_basis(d, h);
  // The eye is 500 mm along the aircraft's own up axis, so it rolls with the airframe. No ground
  // floor is applied.
  return {vadd(f.position, vscale(U, 500.0f)), b.forward, b.right, b.up};
}

CameraPose focus_camera(const scene::ViewScene& scene, const AircraftFrame& f, std::string_view viewed_id,
                        const assets::CanonicalWorld* world) {
  const Vec3& p = f.position;
  const protocol::AircraftSnapshot* best = nullptr;
  float best_d2 = 0;
  for (const scene::SceneAircraft& a : scene.aircraft) {
    if (a.id == viewed_id || a.record == nullptr) continue;
    const protocol::AircraftSnapshot& record = *a.record;
    const Vec3 q = fixed_to_vec(record.position);
    const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
    const float d2 = (dx * dx + dy * dy) + dz * dz;
    // Squared distances order the same way as distances, so no root is needed. The strict
    // comparison keeps the earlier aircraft on a tie.
    if (best == nullptr || d2 < best_d2) {
      best = &record;
      best_d2 = d2;
    }
  }
  // With no other aircraft, a point 20 m ahead stands in, which puts the target 7,200 mm ahead of
  // the viewed aircraft.
  const Vec3 q = best != nullptr ? fixed_to_vec(best->position) : vadd(p, vscale(f.forward, 20000.0f));
  const Vec3 target{p[0] + 0.36f * (q[0] - p[0]), p[1] + 0.36f * (q[1] - p[1]), p[2] + 0.36f * (q[2] - p[2])};
  // The offset is along world axes, so turning or rolling the aircraft does not swing the eye
  // around it.
  const Vec3 eye{p[0] - 43200.0f, p[1] - 33600.0f, p[2] + 13440.0f};
  return floored_pose(eye, target, world);
}

}  // namespace

const char* camera_kind_label(CameraKind kind) {
  switch (kind) {
    case CameraKind::Chase: return "CHASE";
    case CameraKind::Bomb: return "BOMB";
    case CameraKind::Pov: return "POV";
    case CameraKind::Focus: return "FOCUS";
  }
  return "CHASE";
}

CameraBasis look_at_basis(const Vec3& direction, const Vec3& up_hint) {
  CameraBasis b;
  b.forward = vnormalise(direction);
  b.right = vnormalise(vcross(b.forward, up_hint));
  // The negated test also sends a NaN length to the fallback. Looking straight down, (0, 0, -1)
  // with hint (0, 0, 1) has a zero cross product; the hint (1, 0, 0) then gives right = (0, -1, 0)
  // and up = (1, 0, 0).
  if (!(vlength(b.right) > kEpsilon23)) {
    const Vec3 hint = std::fabs(b.forward[2]) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    b.right = vnormalise(vcross(b.forward, hint));
    if (!(vlength(b.right) > kEpsilon23)) b.right = {1, 0, 0};
  }
  b.up = vnormalise(vcross(b.right, b.forward));
  return b;
}

float camera_ground_height(const assets::CanonicalWorld* world, float x, float y) {
  return world != nullptr ? assets::terrain_height_flattened(*world, x, y).height : 0.0f;
}

AircraftFrame aircraft_frame(const protocol::AircraftSnapshot& aircraft) {
  const protocol::AircraftOrientationBasis basis = protocol::orientation_basis_from_attitude(aircraft);
  return {fixed_to_vec(aircraft.position), unit_axis(basis.forward), unit_axis(basis.right), unit_axis(basis.up)};
}

CameraPose chase_camera(const AircraftFrame& f, std::uint8_t look, const assets::CanonicalWorld* world) {
  switch (look) {
    case 0:
    case 4:
      // Both backward looks put the eye 34 m ahead of the aircraft and aim at a point 21 m behind
      // it.
      return floored_pose(body_offset(f, 34000.0f, 0.0f, 8640.0f), body_offset(f, -21000.0f, 0.0f, 2000.0f), world);
    case 1:
      return floored_pose(body_offset(f, 0.0f, -43200.0f, 16000.0f), body_offset(f, 0.0f, 6000.0f, 2000.0f), world);
    case 2:
      return floored_pose(body_offset(f, 0.0f, 43200.0f, 16000.0f), body_offset(f, 0.0f, -6000.0f, 2000.0f), world);
    case 3:
    case 5:
      return floored_pose(body_offset(f, -11880.0f, 0.0f, 36640.0f), body_offset(f, 21000.0f, 0.0f, 9000.0f), world);
    default:
      return floored_pose(body_offset(f, -26400.0f, 0.0f, 8640.0f), body_offset(f, 21000.0f, 0.0f, 3000.0f), world);
  }
}

CameraPose compute_view_camera(const scene::ViewScene& scene, const assets::CanonicalWorld* world, CameraKind kind,
                               std::uint8_t look) {
  const protocol::AircraftSnapshot* viewed = scene.viewed;
  if (viewed == nullptr) return overview_pose(world);
  const AircraftFrame f = aircraft_frame(*viewed);
  switch (kind) {
    case CameraKind::Chase: return chase_camera(f, look, world);
    case CameraKind::Bomb:
      // Bomb and focus framing apply to the forward look; another look direction borrows the
      // matching chase pose.
      return look != kLookForward ? chase_camera(f, look, world)
                                  : bomb_camera(f, *viewed, scene.bomb_impact_point, world);
    case CameraKind::Pov: return pov_camera(f, look);
    case CameraKind::Focus:
      return look != kLookForward ? chase_camera(f, look, world) : focus_camera(scene, f, viewed->aircraft_id, world);
  }
  return chase_camera(f, look, world);
}

}  // namespace tavu::view3d
