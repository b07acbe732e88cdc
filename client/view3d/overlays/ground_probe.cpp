/*
 * Writes log lines that compare an aircraft and fixed points on its body with two ground heights:
 * the terrain height as queried and that height scaled for drawing. A body offset becomes a world
 * point, the world point a screen position, and the depths drawn around that position are sampled
 * to tell whether a nearer surface covers it. write_ground_visual_diag drives this for the
 * aircraft's origin first, then for the contact and structural tables, and hands over finished
 * lines. No state is kept between calls, so the view, rect and depths passed in must belong to the
 * same frame.
 */
#include "client/view3d/overlays/ground_probe.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>

#include "assets/terrain_queries.h"
#include "client/protocol/orientation_basis.h"
#include "client/scene/view_scene.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/raster/vec3_ops.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// Whole pixels with the viewport's offset included, so a lookup in the depth span must subtract
// the rect's origin first.
struct ScreenPos {
  std::int32_t x = 0, y = 0;
};

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t rnd(float v) { return sat_i32(std::round(v)); }

std::optional<ScreenPos> screen_position(const ViewProjection& view, const Vec3& p, float* camera_depth = nullptr) {
  const Vec3 c = to_camera_space(view, p);
  // Points nearer than 1000 along the view axis, or behind the camera, have no position, which
  // also keeps the divisions below away from zero. Written as a negated >= so that a NaN depth is
  // refused too.
  if (!(c[2] >= 1000.0f)) return std::nullopt;
  if (camera_depth != nullptr) *camera_depth = c[2];
  const float w = static_cast<float>(view.viewport_width);
  const float h = static_cast<float>(view.viewport_height);
  // Perspective divide about the viewport's centre. With focal_x 800, width 1280, viewport_x 0 and
  // a camera point at x 500, depth 2000, this is 500 * 800 / 2000 + 640 = 840. The y line
  // subtracts instead, because screen y grows downwards.
  const float x = std::round(c[0] * view.focal_x / c[2] + (w * 0.5f + static_cast<float>(view.viewport_x)));
  const float y = std::round(h * 0.5f + static_cast<float>(view.viewport_y) - c[1] * view.focal_y / c[2]);
  return ScreenPos{clamp_screen(sat_i32(x)), clamp_screen(sat_i32(y))};
}

std::string screen_text(const std::optional<ScreenPos>& s) {
  return s ? fmt::format("{},{}", s->x, s->y) : std::string("none");
}

std::string triple(std::int64_t a, std::int64_t b, std::int64_t c) { return fmt::format("{},{},{}", a, b, c); }

// Positive when the ground lies lower on the screen than the point: a point at y 300 over ground
// at y 340 gives 40. Either one lacking a projection gives "none".
std::string dy_text(const ProbeScreen& from, const std::optional<ScreenPos>& ground) {
  if (from.state == 2 || !ground) return "none";
  return fmt::format("{}", std::int64_t{ground->y} - from.y);
}

struct Grounds {
  float physics = 0;
  float render = 0;
};

Grounds grounds_at(const GroundProbeInputs& in, float x, float y) {
  // Without a world both heights are 0, so the logged clearances equal the point's own z.
  if (in.world == nullptr) return {};
  const float g = assets::terrain_height_flattened(*in.world, x, y).height;
  // A negative scale counts as 0. A height of 2000 with scale 1.5 gives physics 2000 and render
  // 3000.
  return {g, fmax_ign(in.visual_height_scale, 0.0f) * g};
}

// The keys shared by the contact and structural probe lines, from the offset on.
std::string probe_tail(const GroundProbeInputs& in, const protocol::AircraftSnapshot& aircraft,
                       const ViewProjection& view, const ViewportRect& rect, std::span<const float> depths,
                       std::int32_t right, std::int32_t up, std::int32_t forward) {
  const Vec3 p = aircraft_body_point(aircraft, right, up, forward);
  const Grounds g = grounds_at(in, p[0], p[1]);
  const ProbeScreen probe = probe_screen_point(view, rect, depths, p);
  // Both ground points keep the probe's x and y and change only z, so the screen differences show
  // the vertical gap as the camera sees it.
  const auto physics = screen_position(view, {p[0], p[1], g.physics});
  const auto render = screen_position(view, {p[0], p[1], g.render});
  return fmt::format(
      " offset_right_up_forward_mm={} world_pos_mm={} physics_terrain_z_mm={} render_terrain_z_mm={}"
      " physics_clearance_mm={} render_clearance_mm={} probe_screen={} physics_ground_screen={}"
      " render_ground_screen={} probe_to_physics_screen_dy={} probe_to_render_screen_dy={}",
      triple(right, up, forward), triple(rnd(p[0]), rnd(p[1]), rnd(p[2])), rnd(g.physics), rnd(g.render),
      rnd(p[2] - g.physics), rnd(p[2] - g.render), format_probe_screen(probe), screen_text(physics),
      screen_text(render), dy_text(probe, physics), dy_text(probe, render));
}

// An offset in the aircraft's own axes, in millimetres, with the bit that stands for this probe in
// ground_contact_probe_mask.
struct ContactProbe {
  const char* name;
  std::int32_t right, up, forward;
  std::uint8_t bit;
};
constexpr ContactProbe kContactProbes[] = {
    {"forward_right", 1600, -1280, 250, 1},
    {"forward_left", -1600, -1280, 250, 2},
    {"aft", 0, -800, -1400, 4},
};

struct StructuralProbe {
  std::int32_t right, up, forward;
  const char* section;
};
// The place in this table is logged as probe_index, so reordering or inserting rows changes what
// an index means in the log.
constexpr StructuralProbe kStructuralProbes[] = {
    {4200, 1200, 100, "RightWing"},
    {-4200, 1200, 100, "LeftWing"},
    {0, 0, 1600, "LowerFront"},
    {0, 1000, -2000, "Elevator"},
};

}  // namespace

Vec3 aircraft_body_point(const protocol::AircraftSnapshot& aircraft, std::int32_t right, std::int32_t up,
                         std::int32_t forward) {
  const protocol::AircraftOrientationBasis b = protocol::orientation_basis_from_attitude(aircraft);
  const auto axis = [](const protocol::FixedVec3& v) {
    // Normalising after the fixed-point conversion keeps rounding in the basis from stretching or
    // shrinking the offset.
    return vnormalise({static_cast<float>(v.x) / 1000000.0f, static_cast<float>(v.y) / 1000000.0f,
                       static_cast<float>(v.z) / 1000000.0f});
  };
  const Vec3 r = vscale(axis(b.right), static_cast<float>(right));
  const Vec3 u = vscale(axis(b.up), static_cast<float>(up));
  const Vec3 f = vscale(axis(b.forward), static_cast<float>(forward));
  // A float holds whole numbers exactly only up to 16777216, so positions beyond about 16.8 km
  // from the origin are rounded to steps of 2 mm or more.
  const Vec3 position{static_cast<float>(aircraft.position.x), static_cast<float>(aircraft.position.y),
                      static_cast<float>(aircraft.position.z)};
  return vadd(vadd(vadd(r, f), u), position);
}

// State 0 means projected but with no drawn depth found, and state 1 means a depth was found as
// well. A point that cannot be projected returns the default result.
ProbeScreen probe_screen_point(const ViewProjection& view, const ViewportRect& rect, std::span<const float> depths,
                               const Vec3& point) {
  ProbeScreen out;
  float depth = 0;
  const auto s = screen_position(view, point, &depth);
  if (!s) return out;
  out.state = 0;
  out.x = s->x;
  out.y = s->y;
  out.camera_depth = depth;
  // Made relative to the rect in 64 bits so the subtraction cannot overflow; the range test comes
  // before the narrowing casts.
  const std::int64_t lx = std::int64_t{s->x} - rect.x;
  const std::int64_t ly = std::int64_t{s->y} - rect.y;
  // The margin of 2 equals the 2 given to the depth search, so a point just off the edge is still
  // looked up: for width 640, lx from -2 to 641 passes.
  if (lx >= -2 && lx < std::int64_t{rect.width} + 2 && ly >= -2 && ly < std::int64_t{rect.height} + 2) {
    const DepthSample d = nearest_drawn_depth_in(depths, rect.width, rect.height, 2, static_cast<std::int32_t>(lx),
                                                 static_cast<std::int32_t>(ly));
    if (d.found) {
      out.state = 1;
      out.sampled_depth = d.depth;
    }
  }
  return out;
}

std::string format_probe_screen(const ProbeScreen& p) {
  if (p.state == 2) return "none";
  if (p.state == 0) {
    return fmt::format("{},{}:camera_z={} framebuffer_z=none camera_minus_framebuffer=none", p.x, p.y,
                       rnd(p.camera_depth));
  }
  // A positive difference means the drawn surface is nearer than the point: 5000 against 4800
  // gives 200. It is taken before rounding, so it can differ by one from the two printed depths.
  return fmt::format("{},{}:camera_z={} framebuffer_z={} camera_minus_framebuffer={}", p.x, p.y, rnd(p.camera_depth),
                     rnd(p.sampled_depth), rnd(p.camera_depth - p.sampled_depth));
}

void write_ground_visual_diag(const GroundProbeInputs& in, const scene::ViewScene& scene,
                              const protocol::AircraftSnapshot& a, const ViewProjection& view, const ViewportRect& rect,
                              std::span<const float> depths, const DiagLineSink& sink) {
  const auto emit = [&sink](const std::string& line) {
    if (sink) {
      sink(line);
    } else {
      support::write_event_line(line);
    }
  };
  // This flag comes from the scene's world while the heights come from in.world, so it can be 1
  // while both heights are 0 for want of a world.
  const bool terrain_enabled = scene.world != nullptr && scene.world->terrain_enabled;
  const std::string id = support::escape_log_value(a.aircraft_id);
  const std::string world_id = support::escape_log_value(in.world_id);
  const std::string kind = support::escape_log_value(in.kind);
  const Vec3 pos{static_cast<float>(a.position.x), static_cast<float>(a.position.y), static_cast<float>(a.position.z)};
  const Grounds g = grounds_at(in, pos[0], pos[1]);
  const ProbeScreen origin = probe_screen_point(view, rect, depths, pos);
  const auto physics = screen_position(view, {pos[0], pos[1], g.physics});
  const auto render = screen_position(view, {pos[0], pos[1], g.render});
  std::int32_t reported_ground = 0;
  // The ground height implied by the snapshot: z 12000 with 1500 above ground gives 10500. On
  // overflow the wrapped result is replaced by the limit it passed, the maximum when a negative
  // height was subtracted and the minimum otherwise.
  if (__builtin_sub_overflow(a.position.z, a.height_above_ground_mm, &reported_ground)) {
    reported_ground = a.height_above_ground_mm < 0 ? std::numeric_limits<std::int32_t>::max()
                                                   : std::numeric_limits<std::int32_t>::min();
  }
  // Arguments fill the slots by position, so a new key needs its value at the same place in the
  // list.
  emit(
      fmt::format("ground_visual_diag frame={} kind={} same_as_raw={} tick={} world_id={} terrain_enabled={}"
                  " visual_height_scale={:.3f} aircraft_id={} spawned={} fatal={} crashed={} pos_mm={} vel_mmps={}"
                  " attitude_mdeg={} agl_mm={} probe_mask={} reported_ground_z_mm={} client_physics_terrain_z_mm={}"
                  " client_render_terrain_z_mm={} origin_physics_clearance_mm={} origin_render_clearance_mm={}"
                  " origin_screen={} physics_ground_screen={} render_ground_screen={} origin_to_physics_screen_dy={}"
                  " origin_to_render_screen_dy={}",
                  in.frame, kind, in.same_as_raw ? 1 : 0, scene.tick, world_id, terrain_enabled ? 1 : 0,
                  in.visual_height_scale, id, a.is_spawned ? 1 : 0, a.status.fatal ? 1 : 0, a.status.crashed ? 1 : 0,
                  triple(a.position.x, a.position.y, a.position.z),
                  triple(a.linear_velocity.x, a.linear_velocity.y, a.linear_velocity.z),
                  triple(a.attitude.pitch, a.attitude.roll, a.attitude.yaw), a.height_above_ground_mm,
                  a.ground_contact_probe_mask, reported_ground, rnd(g.physics), rnd(g.render), rnd(pos[2] - g.physics),
                  rnd(pos[2] - g.render), format_probe_screen(origin), screen_text(physics), screen_text(render),
                  dy_text(origin, physics), dy_text(origin, render)));
  // A mask of 5 marks forward_right (1) and aft (4) active and forward_left (2) inactive. The
  // probe line is written either way.
  for (const ContactProbe& p : kContactProbes) {
    emit(fmt::format("ground_visual_probe_diag frame={} kind={} aircraft_id={} probe={} active={}{}", in.frame, kind,
                     id, p.name, (a.ground_contact_probe_mask & p.bit) != 0 ? 1 : 0,
                     probe_tail(in, a, view, rect, depths, p.right, p.up, p.forward)));
  }
  std::size_t index = 0;
  for (const StructuralProbe& p : kStructuralProbes) {
    emit(fmt::format(
        "ground_visual_structural_probe_diag frame={} kind={} aircraft_id={} probe_index={}"
        " damage_section={}{}",
        in.frame, kind, id, index++, p.section, probe_tail(in, a, view, rect, depths, p.right, p.up, p.forward)));
  }
}

}  // namespace tavu::view3d
