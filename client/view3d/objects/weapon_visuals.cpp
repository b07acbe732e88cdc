/*
 * Draws bombs, tracers, hits and bomb decals, and works out muzzle flash marks for the forward
 * view overlay. The collect functions append points, lines and world segments to one set of lists,
 * which draw_local_weapon_visuals submits in a single pass at the end. Bomb meshes are the
 * exception: they are drawn at once inside the loop, so they come before everything in the lists.
 * Flash marks are only appended to the caller's vector and not drawn here. A shot's variations
 * come from a hash of its id or origin, so they stay the same from frame to frame.
 */
#include "client/view3d/objects/weapon_visuals.h"

#include <cmath>
#include <cstdlib>

#include "client/assets/client_asset_set.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/scene/view_settings.h"
#include "client/ui2d/screen.h"

namespace tavu::view3d {

namespace {

using scene::LocalShotVisual;
using scene::ShotFlightState;

// Flash sizes for a 640-pixel-wide screen, scaled to the real width where the mark is built.
constexpr ui2d::PresetValues kMuzzleSizeFactor{10, 14, 18, 23};
constexpr std::array<std::uint32_t, 3> kHeadAlpha{220, 235, 250};

// Offsets in real screen pixels, with one row per preset, so they are not passed through
// scale_reference_pixels.
struct GlyphShape {
  std::int32_t bar_lo, bar_hi, post_lo, post_hi, dot;
};
constexpr std::array<GlyphShape, ui2d::kScreenPresetCount> kBombGlyphs{
    {{-2, 2, -1, 1, 3}, {-3, 3, -2, 2, 5}, {-4, 4, -2, 2, 6}, {-6, 6, -3, 3, 9}}};

// Rows top to bottom, columns left to right; '#' cells are drawn.
constexpr const char* kImpactPatterns[3][8] = {
    {"#..#..#.", ".#.#.#..", "..###...", "#######.", "..###...", ".#.#.#..", "#..#..#.", "........"},
    {"#..#..#.", ".#.#.#..", "..#.#...", "##...##.", "..#.#...", ".#.#.#..", "#..#..#.", "........"},
    {"#.....#.", ".#...#..", "..#.#...", "###.###.", "..#.#...", ".#...#..", "#.....#.", "........"}};

// The sum is formed in 64 bits because two 32-bit values could overflow before the clamp.
std::int32_t add_clamped(std::int32_t a, std::int32_t b) { return clamp_screen(std::int64_t{a} + b); }

float view_depth(const ViewProjection& view, const Vec3& p) { return vdot(vsub(p, view.eye), view.forward); }

// Marks at reference-pixel offsets around a projected point.
struct MarkSink {
  WeaponDrawLists& out;
  std::uint8_t preset;
  // Both offsets are scaled by the preset's width, so a pattern keeps its proportions.
  void mark(const ScreenPoint& at, std::int32_t dx, std::int32_t dy, std::uint32_t colour) const {
    out.points.push_back({add_clamped(at.x, scale_reference_pixels(dx, preset)),
                          add_clamped(at.y, scale_reference_pixels(dy, preset)), at.depth, colour});
  }
};

void collect_explosion(const MarkSink& sink, const ScreenPoint& at) {
  for (std::int32_t dy = -4; dy <= 4; ++dy) {
    for (std::int32_t dx = -4; dx <= 4; ++dx) {
      // The sum of absolute offsets makes a diamond of 41 marks. The rays below start at 5, just
      // outside its tips.
      if (std::abs(dx) + std::abs(dy) <= 4) sink.mark(at, dx, dy, kExplosionCore);
    }
  }
  for (std::int32_t l = 5; l <= 16; ++l) {
    const std::int32_t rays[8][2] = {{-l, 0}, {l, 0}, {0, -l}, {0, l}, {-l, -l}, {l, -l}, {-l, l}, {l, l}};
    for (const auto& r : rays) sink.mark(at, r[0], r[1], kExplosionRays);
  }
  for (const std::int32_t m : {7, 11, 15}) {
    // h is half of m rounded down, so the spokes lie between the straight and diagonal rays: m = 7
    // gives offsets such as (7, 3) and (3, 7).
    const std::int32_t h = m / 2;
    const std::int32_t spokes[8][2] = {{-m, -h}, {m, -h}, {-h, -m}, {-h, m}, {-m, h}, {m, h}, {h, -m}, {h, m}};
    for (const auto& s : spokes) sink.mark(at, s[0], s[1], kExplosionRays);
  }
}

void collect_bomb_glyph(WeaponDrawLists& out, const ScreenPoint& at, std::uint8_t preset) {
  const GlyphShape& g = kBombGlyphs[ui2d::screen_preset_index(preset)];
  out.lines.push_back(
      {add_clamped(at.x, g.bar_lo), at.y, add_clamped(at.x, g.bar_hi), at.y, at.depth, at.depth, kBombGlyph});
  out.lines.push_back(
      {at.x, add_clamped(at.y, g.post_lo), at.x, add_clamped(at.y, g.post_hi), at.depth, at.depth, kBombGlyph});
  out.points.push_back({add_clamped(at.x, g.dot), at.y, at.depth, kBombGlyph});
}

// The shift leaves the top 12 mixed bits, and their remainder by 3 picks the alpha. The same shot
// keeps its brightness in each frame.
std::uint32_t head_alpha(std::uint64_t h) {
  std::uint64_t g = h;
  g = (g ^ (g >> 30)) * 0xBF58476D1CE4E5B9ull;
  g = (g ^ (g >> 27)) * 0x94D049BB133111EBull;
  return kHeadAlpha[(g >> 52) % 3];
}

// a is where the round started, c its head, and t the tail that gets moved along until the streak
// fits. The checks must run in this order, because the later divisions rely on the earlier
// returns.
void collect_tracer(WeaponDrawLists& out, const WeaponVisualsInput& in, const LocalShotVisual& v) {
  const ViewProjection& view = in.view;
  const MarkSink sink{out, in.preset};
  if (in.draw_muzzle_splats && v.age == 0) {
    const Vec3 q = to_vec(v.presented_origin ? *v.presented_origin : v.origin);
    if (const auto at = project_view_point(view, q)) {
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) sink.mark(*at, dx, dy, kMuzzleSplat);
      }
    }
  }
  // The first frame of a round that has not moved shows only its spark.
  if (v.presented_origin && v.age == 0 && v.previous == v.current) return;
  const TracerPoints tp = tracer_points(v);
  const Vec3 &a = tp.a, &b = tp.b, &c = tp.c;
  const float near_limit = in.near_offset + 1000.0f;
  const float min_len = in.min_tracer_length;
  const float dc = view_depth(view, c);
  // A head at or before the near limit ends the tracer. Past this point dc - dt is positive
  // whenever the tail needs clipping. The negated form also rejects NaN.
  if (!(dc > near_limit)) return;
  const Vec3 ac = vsub(c, a);
  const float len_sq = vdot(ac, ac);
  if (!(len_sq > min_len * min_len)) return;
  Vec3 t = a;
  if (len_sq > kEpsilon23) {
    // The tail trails the head by one and a half times the last step but never falls behind the
    // start. On a line with a = 0, b = 100 and c = 200 it lands at 50; with b = 0 and c = 100 it
    // would be -50, so it stays at a.
    const Vec3 f = vsub(c, vscale(vsub(c, b), 1.5f));
    if (vdot(vsub(f, a), ac) >= 0.0f) t = f;
  }
  if (min_len > 0.0f) {
    const float len = std::sqrt(len_sq);
    if (len > kEpsilon23) {
      const Vec3 unit{ac[0] / len, ac[1] / len, ac[2] / len};
      const float m = fmin_ign(len, min_len);
      // min_len is the smallest distance between the start and the tail: with a = 0, c = 100 and
      // min_len 30, a tail at 0 moves to 30 and the streak runs from 30 to 100.
      if (vdot(vsub(t, a), unit) < m) t = vadd(a, vscale(unit, m));
    }
  }
  const float dt = view_depth(view, t);
  // Slides the tail towards the head until it reaches the near limit. With a limit of 1100, dt 500
  // and dc 3500 it moves 600 / 3000, a fifth of the way.
  if (dt < near_limit) t = vadd(t, vscale(vsub(c, t), (near_limit - dt) / (dc - dt)));
  out.segments.push_back({t, c, kTracerStreak});
  // near_limit varies with near_offset, so the head point needs its own test against kNearDepth.
  if (dc >= kNearDepth) {
    if (const auto head = project_view_point(view, c)) {
      out.points.push_back({head->x, head->y, head->depth, head_alpha(visual_hash(v)) << 24 | kTracerHead});
    }
  }
}

void collect_impact(const MarkSink& sink, const ViewProjection& view, const LocalShotVisual& v) {
  const auto at = project_view_point(view, to_vec(v.current));
  if (!at) return;
  // Summed in 64 bits so six coordinates cannot overflow. The sign is dropped before the remainder
  // to keep the index in 0..2: a sum of -7 picks pattern 1.
  const std::int64_t sum = std::int64_t{v.current.x} + v.current.y + v.current.z + v.origin.x + v.origin.y + v.origin.z;
  const auto& pattern = kImpactPatterns[(sum < 0 ? -sum : sum) % 3];
  const std::uint32_t colour = v.flight_state == ShotFlightState::HitGround ? kImpactGround : kImpactAircraft;
  for (std::int32_t r = 0; r < 8; ++r) {
    for (std::int32_t c = 0; c < 8; ++c) {
      if (pattern[r][c] == '#') sink.mark(*at, c - 4, r - 4, colour);
    }
  }
}

}  // namespace

std::int32_t preset_width(std::uint8_t preset) { return ui2d::Screen(preset).width(); }
std::int32_t preset_height(std::uint8_t preset) { return ui2d::Screen(preset).height(); }

std::int32_t scale_reference_pixels(std::int32_t offset, std::uint8_t preset) {
  const std::int64_t w = preset_width(preset);
  // Rounds to nearest with halves away from zero, since integer division truncates. At width 1024
  // an offset of 3 gives 3392 / 640 = 5 and -3 gives -5, so patterns stay symmetric.
  const std::int64_t scaled = offset >= 0 ? (w * offset + 320) / 640 : (w * offset - 320) / 640;
  return clamp_screen(scaled);
}

// Uses neither age nor current position, so the value holds for the whole flight. Coordinates go
// through uint32_t first, so negative ones are not sign-extended into the upper half.
std::uint64_t visual_hash(const LocalShotVisual& v) {
  if (v.client_shot_id) return *v.client_shot_id;
  const auto u = [](std::int32_t c) { return std::uint64_t{static_cast<std::uint32_t>(c)}; };
  return (u(v.origin.x) * 0x9E3779B1ull) ^ (u(v.origin.y) * 0x85EBCA77ull) ^ (u(v.origin.z) * 0xC2B2AE3Dull);
}

std::uint64_t splitmix64_finish(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  h ^= h >> 31;
  return h;
}

// Zero and odd numbers mean right, other even numbers left. Zero needs its own test because n - 1
// would wrap to an odd value and give left.
bool right_gun_from_sequence(std::uint32_t n) { return n == 0 || (n - 1) % 2 == 0; }

// Gives start, previous and current point. With a presented origin the first two ages are
// replaced: at age 0 all three points are the muzzle, so no streak has any length, and at age 1
// the head is one sixtieth of a second's travel ahead. Later ages use the recorded positions.
TracerPoints tracer_points(const LocalShotVisual& v) {
  TracerPoints t{to_vec(v.origin), to_vec(v.previous), to_vec(v.current)};
  if (v.presented_origin && v.age <= 1) {
    const Vec3 muzzle = to_vec(*v.presented_origin);
    t.a = t.b = muzzle;
    t.c = muzzle;
    if (v.age == 1) {
      const protocol::FixedVec3 vel = v.presented_velocity.value_or(protocol::FixedVec3{});
      const Vec3 step{static_cast<float>(vel.x) / 60.0f, static_cast<float>(vel.y) / 60.0f,
                      static_cast<float>(std::int64_t{vel.z} - 200) / 60.0f};
      t.c = vadd(muzzle, step);
    }
  }
  return t;
}

// Shots without an owner and those of the local aircraft are drawn at any distance. Another owner
// must be shown in the scene and be less than 1000000 units from the eye, the root of 1.0e12.
bool weapon_visual_owner_drawn(const scene::ViewScene& scene, const LocalShotVisual& v, const Vec3& eye) {
  if (!v.owner_aircraft_id) return true;
  const auto& local = scene.local_aircraft_id;
  if (local && *local == *v.owner_aircraft_id) return true;
  const scene::SceneAircraft* owner = scene::find_scene_aircraft(scene, *v.owner_aircraft_id);
  if (owner == nullptr || owner->shown == nullptr) return false;
  const protocol::AircraftSnapshot& shown = *owner->shown;
  const double dx = static_cast<double>(shown.position.x) - eye[0];
  const double dy = static_cast<double>(shown.position.y) - eye[1];
  const double dz = static_cast<double>(shown.position.z) - eye[2];
  return dx * dx + dy * dy + dz * dz < 1.0e12;
}

void collect_bomb_decals(WeaponDrawLists& out, std::span<const scene::BombImpactMarker> markers,
                         const ViewProjection& view, std::uint8_t preset) {
  const MarkSink sink{out, preset};
  for (const scene::BombImpactMarker& decal : markers) {
    // Also keeps 120u - age from wrapping, so a runs from 120 down to 1.
    if (decal.age > 119) continue;
    const auto at = project_view_point(view, to_vec(decal.point));
    if (!at) continue;
    const std::uint32_t a = 120u - decal.age;
    const std::uint32_t inner = a * 5 / 4;
    // The ring is about a third fainter than the inside: at age 0 inner is 150 and ring is 150 -
    // 50 = 100. Both fade as the decal ages.
    const std::uint32_t ring = inner - inner * 171 / 512;
    for (std::int32_t dy = -9; dy <= 9; ++dy) {
      for (std::int32_t dx = -9; dx <= 9; ++dx) {
        const std::int32_t q = dx * dx + dy * dy;
        if (q > 81) continue;
        // Squared distances 63 to 81 form the rim. Inside it only diagonals where dx + dy is a
        // multiple of 3 are marked, which gives a hatch.
        if (q >= 63) {
          sink.mark(*at, dx, dy, ring << 24 | kDecalRing);
        } else if (((dx + dy) % 3 + 3) % 3 == 0) {
          sink.mark(*at, dx, dy, inner << 24 | kDecalInner);
        }
      }
    }
  }
}

std::optional<MuzzleFlashMark> muzzle_flash_mark_for(const WeaponVisualsInput& in, const LocalShotVisual& v) {
  const ForwardViewOverlay& overlay = in.overlay;
  // Only the overlay aircraft's own rounds, in flight and no older than 5, can leave a mark.
  if (!overlay.chosen() || overlay.aircraft == nullptr || !v.owner_aircraft_id ||
      overlay.aircraft->aircraft_id != *v.owner_aircraft_id || v.flight_state != ShotFlightState::InFlight ||
      v.age > 5) {
    return std::nullopt;
  }
  bool right = false;
  if (v.client_shot_id) {
    right = right_gun_from_sequence(*v.client_shot_id);
  } else {
    // Without an id the side comes from geometry: the origin is compared with a point 1600 ahead
    // and 303 above the aircraft along its own axes. An origin exactly on the dividing plane
    // counts as right.
    const AircraftFrame f = aircraft_frame(*overlay.aircraft);
    const Vec3 k = vadd(vadd(f.position, vscale(f.forward, 1600.0f)), vscale(f.up, 303.0f));
    right = vdot(vsub(to_vec(v.origin), k), f.right) >= 0.0f;
  }
  const std::int64_t w = preset_width(overlay.preset), h = preset_height(overlay.preset);
  const std::int64_t ref_x = right ? overlay.right_muzzle_x : overlay.left_muzzle_x;
  const std::int64_t ref_y = right ? overlay.right_muzzle_y : overlay.left_muzzle_y;
  const auto scaled = [](std::int64_t v, std::int64_t size, std::int64_t ref) {
    return v >= 0 ? (v * size + ref / 2) / ref : (v * size - ref / 2) / ref;
  };
  const TracerPoints tp = tracer_points(v);
  const ProjectedSegment seg = project_segment(in.view, tp.a, tp.b);
  // A segment that is not visible or has no horizontal extent on screen gives no mark.
  if (seg.visible == 0 || seg.a.x == seg.b.x) return std::nullopt;
  const std::uint64_t hash = visual_hash(v);
  MuzzleFlashMark mark;
  // Muzzle positions are given for a 640 by 480 screen. At width 1024 a ref_x of 300 becomes 480,
  // counted from the viewport's left edge.
  mark.x = clamp_screen(std::int64_t{in.view.viewport_x} + scaled(ref_x, w, 640));
  mark.y = clamp_screen(std::int64_t{in.view.viewport_y} + scaled(ref_y, h, 480));
  mark.dx = clamp_screen(std::int64_t{seg.b.x} - seg.a.x);
  mark.dy = clamp_screen(std::int64_t{seg.b.y} - seg.a.y);
  mark.seed = splitmix64_finish(hash);
  // Unsigned negation wraps, so the index stays in 0..3: a hash of 1 gives index 3 and factor 23,
  // a hash of 0 gives factor 10.
  const std::int64_t factor = kMuzzleSizeFactor[(0 - hash) % 4];
  // At width 1024 a factor of 14 gives 14656 / 640 = 22; the lower bound of 1 keeps the mark from
  // vanishing.
  mark.size = static_cast<std::int32_t>(std::max<std::int64_t>((w * factor + 320) / 640, 1));
  mark.age = v.age;
  mark.preset = overlay.preset;
  mark.right_side = right ? 1 : 0;
  return mark;
}

PresentResult draw_local_weapon_visuals(const WeaponVisualsInput& in, std::vector<MuzzleFlashMark>& marks,
                                        const PassTarget& target) {
  if (in.scene == nullptr) return {};
  const scene::ViewScene& scene = *in.scene;
  const ViewProjection& view = in.view;
  WeaponDrawLists lists;
  const MarkSink sink{lists, in.preset};
  collect_bomb_decals(lists, scene.bomb_impact_markers, view, in.preset);
  const client_assets::ScaledMesh* bomb_mesh =
      in.assets != nullptr && in.assets->bomb_body ? &*in.assets->bomb_body : nullptr;

  for (const LocalShotVisual& v : scene.local_shot_visuals) {
    // The owner test covers bombs and rounds alike, but not the decals collected above.
    if (!weapon_visual_owner_drawn(scene, v, view.eye)) continue;
    const Vec3 p = to_vec(v.current);
    if (v.weapon == protocol::WeaponSlot::Secondary) {
      if (v.flight_state == ShotFlightState::HitGround && v.linger > 0) {
        if (const auto at = project_view_point(view, p)) collect_explosion(sink, *at);
      } else if (bomb_mesh == nullptr) {
        if (const auto at = project_view_point(view, p)) collect_bomb_glyph(lists, *at, in.preset);
      } else {
        std::vector<ScreenTriangle> items;
        // The axes are the world's own, so the bomb body keeps a fixed orientation whatever its
        // direction of travel.
        const MeshInstance instance{p, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, bomb_mesh->scale};
        submit_flat_shaded_mesh(target.renderer.stats(), items, view, instance, bomb_mesh->mesh, in.shade);
        // A failure here returns before the collected lists are submitted, while marks already
        // appended stay in the caller's vector.
        if (auto r = draw_sorted_triangle_items(view, std::move(items), target); !r) return r;
        if (!bomb_mesh->mesh.edges.empty()) {
          if (auto r = with_depth_scratch_polygon_list_pass(view, bomb_mesh->mesh.edges, instance, target); !r) {
            return r;
          }
        }
      }
      continue;
    }
    if (auto mark = muzzle_flash_mark_for(in, v)) marks.push_back(*mark);
    if (v.flight_state == ShotFlightState::InFlight) {
      collect_tracer(lists, in, v);
    } else if (v.linger > 0) {
      collect_impact(sink, view, v);
    }
  }
  if (lists.segments.empty() && lists.lines.empty() && lists.points.empty()) return {};
  return with_depth_scratch_line_list_pass(view, lists.segments, lists.lines, lists.points, target);
}

// frame.settings must point to settings because it is read unconditionally; a null scene is
// accepted and draws nothing. The marks gather in frame.muzzle_flashes, which is not cleared here.
PresentResult weapon_visuals_phase(ViewFrameContext& frame) {
  WeaponVisualsInput in;
  in.scene = frame.scene;
  in.assets = frame.assets;
  in.view = frame.projection;
  in.draw_muzzle_splats = frame.own_aircraft_visuals;
  in.near_offset = frame.near_offset;
  in.min_tracer_length = frame.min_tracer_length;
  in.preset = frame.viewport.screen.preset();
  in.overlay = frame.forward_overlay;
  in.shade = frame.settings->mesh_shade;
  return draw_local_weapon_visuals(in, frame.muzzle_flashes, frame.pass_target());
}

}  // namespace tavu::view3d
