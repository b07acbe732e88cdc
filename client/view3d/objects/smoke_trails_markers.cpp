/*
 * Converts puffs, trails, the own aircraft's marker and a ground grid into splats or world
 * segments, then hands them to scratch passes of the renderer. The build functions only compute
 * lists and draw nothing, while the draw functions submit those lists. The phase functions at the
 * end pull the inputs out of the frame and return an empty result when the scene they need is
 * absent. No state is kept between calls.
 */
#include "client/view3d/objects/smoke_trails_markers.h"

#include <algorithm>
#include <cmath>

#include "assets/canonical_world.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/ui2d/screen.h"

namespace tavu::view3d {

namespace {

// Opaque to the optimiser, so the ring's angles are evaluated by the run-time
// library in every build instead of being folded at compile time.
float (*volatile ring_cos)(float) = [](float v) { return std::cos(v); };
float (*volatile ring_sin)(float) = [](float v) { return std::sin(v); };

}  // namespace

std::uint32_t smoke_colour(const assets::CanonicalWorld* world, std::uint8_t index) {
  // A short palette is allowed: with 20 entries, index 25 falls through to the ramp and gives
  // kSmokeGreyRamp[9], grey 138, while index 40 gives 128.
  if (world != nullptr && world->palette.size() > index) {
    const auto& e = world->palette[index];
    return colour_word(e.red, e.green, e.blue, 255);
  }
  if (index >= 16 && index <= 31) {
    const std::uint32_t g = kSmokeGreyRamp[index - 16];
    return colour_word(g, g, g, 255);
  }
  return colour_word(128, 128, 128, 255);
}

std::vector<ParticleSplat> build_smoke_splats(std::span<const scene::SmokePuff> puffs,
                                              const assets::CanonicalWorld* world, const ViewProjection& view,
                                              std::uint8_t ui_preset) {
  const std::int32_t minimum = kSmokeMinimumSize[ui2d::screen_preset_index(ui_preset)];
  std::vector<ParticleSplat> splats;
  for (const scene::SmokePuff& puff : puffs) {
    const Vec3 d = vsub(to_vec(puff.position), view.eye);
    const float depth = vdot(d, view.forward);
    // Written as a negated comparison so that a NaN depth is dropped too. It also keeps the
    // divisions below away from zero and negative depths.
    if (!(depth >= kNearDepth)) continue;
    ParticleSplat s;
    // Perspective projection: with focal_x 800, a puff 500 to the right at depth 2000 lands 200
    // pixels right of the centre. The vertical term is subtracted because screen y grows
    // downwards.
    s.x = round_screen(vdot(d, view.right) * view.focal_x / depth + view.centre_x());
    s.y = round_screen(view.centre_y() - vdot(d, view.up) * view.focal_y / depth);
    s.depth = depth;
    const float size = static_cast<float>(puff.size);
    // The minimum keeps distant puffs visible. A puff of size 300 at depth 240000 with focal
    // length 800 projects to 1 pixel, so a preset whose minimum is 2 draws it at 2.
    s.width = std::max(round_screen(view.focal_x * size / depth), minimum);
    s.height = std::max(round_screen(view.focal_y * size / depth), minimum);
    s.colour = smoke_colour(world, puff.shade);
    splats.push_back(s);
  }
  // Depths are at least 1000 here, so plain comparison is a total order.
  std::stable_sort(splats.begin(), splats.end(),
                   [](const ParticleSplat& a, const ParticleSplat& b) { return a.depth > b.depth; });
  return splats;
}

PresentResult draw_smoke_particles(std::span<const scene::SmokePuff> puffs, const assets::CanonicalWorld* world,
                                   const ViewProjection& view, std::uint8_t ui_preset, const PassTarget& target) {
  std::vector<ParticleSplat> splats = build_smoke_splats(puffs, world, view, ui_preset);
  if (splats.empty()) return {};
  return with_depth_scratch_particle_pass(view.viewport(), std::move(splats), target);
}

std::vector<WorldSegment> build_trail_segments(std::span<const TrailEntry> entries) {
  std::vector<WorldSegment> segments;
  for (const TrailEntry& entry : entries) {
    const std::span<const protocol::FixedVec3> points = entry.points;
    if (points.size() < 2) continue;
    // Replaces whatever alpha the entry has and keeps the lower 24 bits: 0xFF3366CC becomes
    // 0x6E3366CC, 110 being 0x6E.
    const std::uint32_t colour = (entry.colour & 0x00FFFFFFu) | (110u << 24);
    // Neighbouring segments share a point, so n points give n - 1 segments. Comparing k + 1 avoids
    // subtracting from an unsigned size.
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
      segments.push_back({to_vec(points[k]), to_vec(points[k + 1]), colour});
    }
  }
  return segments;
}

PresentResult trail_segments_from_points(std::span<const TrailEntry> entries, const ViewProjection& view,
                                         const PassTarget& target) {
  std::vector<WorldSegment> segments = build_trail_segments(entries);
  if (segments.empty()) return {};
  return with_depth_scratch_segment_pass(view, std::move(segments), target);
}

// Appends to the list without clearing it. The two axes must be perpendicular unit vectors for the
// result to be a circle of radius 700.
void build_ring_marker_segments(std::vector<WorldSegment>& segments, const Vec3& centre, const Vec3& first,
                                const Vec3& second) {
  const auto point = [&](int k) {
    // k counts sixteenths of a turn: k = 4 gives a quarter turn, which lies 700 along the second
    // axis. Point 16 is computed afresh at a full turn instead of reusing point 0, so the two may
    // differ by a rounding error.
    const float theta = (static_cast<float>(k) * 0.0625f) * 6.2831855f;
    return vadd(vadd(centre, vscale(first, 700.0f * ring_cos(theta))), vscale(second, 700.0f * ring_sin(theta)));
  };
  for (int k = 0; k < 16; ++k) segments.push_back({point(k), point(k + 1), colour_word(255, 246, 120, 255)});
}

std::vector<WorldSegment> build_ring_marker(const protocol::AircraftSnapshot& aircraft) {
  const AircraftFrame f = aircraft_frame(aircraft);
  // The marker's centre sits 500 along the aircraft's own up axis, so it swings with bank and
  // pitch; the stem added last joins it to the true position.
  const Vec3 p0 = vadd(f.position, vscale(f.up, 500.0f));
  std::vector<WorldSegment> s;
  // Three axes, three rings of 16 and one stem make 3 + 48 + 1 = 52.
  s.reserve(52);
  s.push_back({p0, vadd(p0, vscale(f.forward, 3000.0f)), colour_word(102, 240, 132, 255)});
  s.push_back({p0, vadd(p0, vscale(f.right, 3000.0f)), colour_word(255, 128, 128, 255)});
  s.push_back({p0, vadd(p0, vscale(f.up, 3000.0f)), colour_word(128, 180, 255, 255)});
  build_ring_marker_segments(s, p0, f.right, f.up);
  build_ring_marker_segments(s, p0, f.forward, f.up);
  build_ring_marker_segments(s, p0, f.forward, f.right);
  s.push_back({f.position, p0, colour_word(255, 246, 120, 170)});
  return s;
}

PresentResult draw_ring_marker(const scene::ViewScene& scene, const ViewProjection& view, const PassTarget& target) {
  const protocol::AircraftSnapshot* aircraft = scene.own;
  if (aircraft == nullptr) return {};
  return with_depth_scratch_segment_pass(view, build_ring_marker(*aircraft), target);
}

std::vector<WorldSegment> build_ground_grid_segments() {
  std::vector<WorldSegment> segments;
  segments.reserve(kGroundGridSegmentCount);
  // 37 positions with 72 segments in each of two directions make 37 * 144 = 5328, the count
  // reserved above. The lines reach from -4500000 to 4500000 on both axes, at height 0.
  for (std::int32_t k = 0; k <= 36; ++k) {
    const std::int32_t c = -4500000 + 250000 * k;
    // Every fourth line is a brighter one, starting at k = 2 where c is -4000000. Integer
    // arithmetic keeps this test exact, and a negative multiple also leaves remainder 0.
    const std::uint32_t colour = c % 1000000 == 0 ? colour_word(100, 122, 84, 170) : colour_word(66, 86, 58, 120);
    const float fc = static_cast<float>(c);
    const auto along = [](std::int32_t j) { return static_cast<float>(-4500000 + 125000 * j); };
    for (std::int32_t j = 0; j < 72; ++j) segments.push_back({{fc, along(j), 0}, {fc, along(j + 1), 0}, colour});
    for (std::int32_t j = 0; j < 72; ++j) segments.push_back({{along(j), fc, 0}, {along(j + 1), fc, 0}, colour});
  }
  return segments;
}

PresentResult draw_ground_reference_grid(const ViewProjection& view, const PassTarget& target) {
  for (const WorldSegment& segment : build_ground_grid_segments()) {
    if (auto r = with_depth_scratch_grid_pass(view, segment, target); !r) return r;
  }
  return {};
}

PresentResult smoke_phase(ViewFrameContext& frame) {
  if (frame.scene == nullptr) return {};
  return draw_smoke_particles(frame.scene->smoke_puffs, frame.world, frame.projection, frame.viewport.screen.preset(),
                              frame.pass_target());
}

PresentResult trail_phase(ViewFrameContext& frame) {
  std::vector<TrailEntry> entries;
  entries.reserve(frame.aircraft.size());
  for (const FrameAircraftEntry& e : frame.aircraft) {
    // An entry holds only a span, so the trail's points must stay alive and unchanged until the
    // drawing call returns.
    if (e.aircraft != nullptr && e.entry != nullptr) entries.push_back({e.entry->trail, e.colour});
  }
  return trail_segments_from_points(entries, frame.projection, frame.pass_target());
}

PresentResult ring_marker_phase(ViewFrameContext& frame) {
  if (frame.scene == nullptr) return {};
  return draw_ring_marker(*frame.scene, frame.projection, frame.pass_target());
}

PresentResult ground_grid_phase(ViewFrameContext& frame) {
  return draw_ground_reference_grid(frame.projection, frame.pass_target());
}

}  // namespace tavu::view3d
