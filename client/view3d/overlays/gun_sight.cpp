/*
 * Draws one frame of the sight. draw_gun_sight decides visibility with sight_fade, finds the
 * reticle's pixel with primary_point, turns the chosen target into a LeadCue when the lead cue is
 * on, and hands the result to draw_sight. World positions are in millimetres and become pixels
 * through project_overlay_point; a point it rejects gets a fallback or ends the cue.
 * ReticleCueState carries the held target, two latches and the last logged cue between frames, so
 * its old values must be read before the new ones are written back.
 */
#include "client/view3d/overlays/gun_sight.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/scene/view_scene.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/overlays/target_choice.h"
#include "client/view3d/raster/vec3_ops.h"
#include "support/text.h"

namespace tavu::view3d {

namespace {

// Pixel sizes by screen preset, read through screen_preset_index. The entries at one index belong
// together across the tables, so a change to the presets touches each of them.
constexpr ui2d::PresetValues kBoxMargin{9, 14, 18, 27};
constexpr ui2d::PresetValues kInset{3, 5, 6, 9};
constexpr ui2d::PresetValues kOuterSquare{9, 14, 18, 27};
constexpr ui2d::PresetValues kInnerSquare{7, 11, 14, 21};
constexpr ui2d::PresetValues kStroke{1, 2, 2, 3};
constexpr ui2d::PresetValues kNear{2, 3, 4, 6};
constexpr ui2d::PresetValues kFar{6, 10, 12, 18};
// A target becomes close at 50 m and stops being close beyond 55 m. The gap keeps the diamonds
// from flickering: at 52 m the cue stays merged if the latch is already set, and otherwise does
// not become merged.
constexpr float kSightCloseRange = 50000.0f;
constexpr float kLatchedCloseRange = 55000.0f;

// Rounds before narrowing and clamps to a byte: at half fade the glow's 32 becomes 16 and the
// core's 128 becomes 64.
std::uint8_t alpha_byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(sat_i32(std::round(value)), 0, 255));
}

// Used when even the boresight point cannot be projected: the middle of the width, about 39.6%
// down the height. A 640 by 480 viewport at the origin gives (320, 190).
PixelPoint boresight_fallback(const ViewportRect& v) {
  const float w = static_cast<float>(v.width);
  const float h = static_cast<float>(v.height);
  return {clamp_screen(std::int64_t{sat_i32(std::round(w * 0.5f))} + v.x),
          clamp_screen(std::int64_t{sat_i32(std::round(h * 0.39583334f))} + v.y)};
}

// Where the reticle sits: the stream 0.4 s out, bent by the turn rates and
// jittered a little by the tick.
PixelPoint primary_point(const ViewFrameContext& frame, const protocol::AircraftSnapshot& own, std::uint32_t tick) {
  const AircraftFrame a = aircraft_frame(own);
  const ViewProjection& view = frame.projection;
  // The boresight point, 432 m ahead along the nose, serves only as the fallback. The stream point
  // below starts 2 m ahead and 0.5 m up and adds 0.4 s of travel at 500 m/s plus the aircraft's
  // own velocity, so at rest it lies 202 m ahead.
  const Vec3 boresight = vadd(vadd(a.position, vscale(a.forward, 2000.0f + 430000.0f)), vscale(a.up, 500.0f));
  // Holds a pixel whatever the view, so the last line of this function always has something to
  // return.
  const PixelPoint bore = project_overlay_point(view, boresight).value_or(boresight_fallback(frame.viewport));
  const Vec3 v = to_vec(own.linear_velocity);
  const float wx = static_cast<float>(own.angular_velocity.pitch) / 1000.0f;
  const float wy = static_cast<float>(own.angular_velocity.roll) / 1000.0f;
  const float wz = static_cast<float>(own.angular_velocity.yaw) / 1000.0f;
  // The remainder gives -3 to 3, so the jitter runs from -33 to 33 mm along the up axis. It
  // depends on the tick alone: frames drawn within one tick get the same offset.
  const float j = static_cast<float>(static_cast<std::int32_t>(tick % 7) - 3);
  Vec3 q = vadd(a.position, vscale(a.forward, 2000.0f));
  q = vadd(q, vscale(a.up, 500.0f));
  q = vadd(q, vscale(vadd(vscale(a.forward, 500000.0f), v), 0.4f));
  q = vadd(q, Vec3{0.0f, 0.0f, -960.00006f});
  // Yaw shifts the point along the right axis and pitch along the up axis, while roll acts
  // sideways with a quarter of the weight and the opposite sign. The rates were divided by 1000
  // above, so a raw yaw of 1000 moves the point 165 mm.
  const Vec3 turn = vsub(vadd(vscale(a.right, wz), vscale(a.up, wx)), vscale(a.right, 0.25f * wy));
  q = vadd(q, vscale(turn, 165.0f));
  q = vadd(q, vscale(a.up, 11.0f * j));
  return project_overlay_point(view, q).value_or(bore);
}

ui2d::CanvasColor sight_colour(std::uint8_t alpha) { return {48, 216, 255, alpha}; }

// Draws in the canvas's current blend mode, so the caller sets that first. The faint wide ring
// goes down before the brighter strokes and ring, and the first canvas error ends the drawing.
PresentResult draw_sight(ui2d::Canvas2D& canvas, const PixelPoint& primary, const LeadCue& cue,
                         const std::optional<PixelPoint>& cue_position, float a, std::uint8_t ui_scale) {
  const std::size_t s = ui2d::screen_preset_index(ui_scale);
  const ReticleShape shape = reticle_shape(primary.x, primary.y, ui_scale);
  const auto radius = static_cast<std::int32_t>(shape.ring_radius);
  const ui2d::CanvasColor glow = sight_colour(alpha_byte(a * 32.0f));
  const ui2d::CanvasColor core = sight_colour(alpha_byte(a * 128.0f));
  if (auto r = canvas.set_draw_color(glow); !r) return r;
  if (auto r = draw_circle_points(canvas, primary.x, primary.y, radius, shape.glow_ring_thickness, ui_scale); !r)
    return r;
  if (auto r = canvas.set_draw_color(core); !r) return r;
  for (const ReticleStroke& stroke : shape.strokes) {
    if (auto r =
            draw_thick_line(canvas, stroke.from.x, stroke.from.y, stroke.to.x, stroke.to.y, shape.stroke_thickness);
        !r)
      return r;
  }
  // Thickness 0 selects the single outline in circle_points, where the glow ring above gets a
  // filled band.
  if (auto r = draw_circle_points(canvas, primary.x, primary.y, radius, shape.core_ring_thickness, ui_scale); !r)
    return r;

  if ((cue.kind == ReticleCueKind::Exact || cue.kind == ReticleCueKind::Edge) && cue_position) {
    const PixelPoint p = *cue_position;
    if (auto r = canvas.set_draw_color(glow); !r) return r;
    if (auto r = draw_square_outline(canvas, p.x, p.y, kOuterSquare[s], kStroke[s]); !r) return r;
    if (auto r = canvas.set_draw_color(core); !r) return r;
    if (auto r = draw_square_outline(canvas, p.x, p.y, kInnerSquare[s], kStroke[s]); !r) return r;
    // Widened so that the offsets cannot overflow near the 32-bit limits; clamp_screen narrows the
    // ends again below.
    const std::int64_t x = p.x;
    const std::int64_t y = p.y;
    const std::int64_t n = kNear[s];
    const std::int64_t f = kFar[s];
    std::optional<std::array<std::int64_t, 4>> stroke;
    // The short stroke points from the pinned pip back into the box: with the first preset, a pip
    // at x=100 on the left edge gets a stroke from 102 to 106. An Edge cue held only by the latch
    // has no edge, so it gets the squares without a stroke.
    switch (cue.edge) {
      case ReticleCueEdge::Left: stroke = {{x + n, y, x + f, y}}; break;
      case ReticleCueEdge::Right: stroke = {{x - f, y, x - n, y}}; break;
      case ReticleCueEdge::Top: stroke = {{x, y + n, x, y + f}}; break;
      case ReticleCueEdge::Bottom: stroke = {{x, y - f, x, y - n}}; break;
      case ReticleCueEdge::None: break;
    }
    if (stroke) {
      const auto& e = *stroke;
      if (auto r = draw_thick_line(canvas, clamp_screen(e[0]), clamp_screen(e[1]), clamp_screen(e[2]),
                                   clamp_screen(e[3]), kStroke[s]);
          !r)
        return r;
    }
  } else if (cue.kind == ReticleCueKind::Merged) {
    // The half-sizes grow from the ring's radius so that the diamonds surround it: with the first
    // preset their corners lie 3 and 1 pixels outside. They are centred on the reticle because a
    // merged cue has no pip.
    if (auto r = draw_faded_diamond(canvas, primary.x, primary.y, radius + kInset[s], kStroke[s], 0x20FFD830u, a); !r)
      return r;
    if (auto r = draw_faded_diamond(canvas, primary.x, primary.y, radius + kStroke[s], kStroke[s], 0x80FFD830u, a); !r)
      return r;
  }
  return {};
}

void write_cue_log(ReticleCueLog* log, ReticleCueState& state, std::uint32_t tick, const LeadCue& cue,
                   const PixelPoint& primary) {
  if (log == nullptr || !log->is_open()) return;
  // A line is due for the first cue after a reset, for a change of kind, target or edge, and
  // otherwise once 60 ticks have passed. The difference is unsigned, so a tick slightly lower than
  // the last logged one wraps to a huge value and also makes a line due.
  const bool due = state.logged == 0 || static_cast<std::uint8_t>(cue.kind) != state.last_logged_kind ||
                   cue.target_id != state.last_logged_target_id ||
                   static_cast<std::uint8_t>(cue.edge) != state.last_logged_edge || tick - state.last_logged_tick >= 60;
  if (!due) return;
  // A failed write leaves the record as it was, so the next frame tries again.
  if (!log->write_line(reticle_cue_line(tick, cue, primary))) return;
  state.last_logged_kind = static_cast<std::uint8_t>(cue.kind);
  state.last_logged_target_id = cue.target_id;
  state.last_logged_edge = static_cast<std::uint8_t>(cue.edge);
  state.logged = 1;
  state.last_logged_tick = tick;
}

}  // namespace

const char* reticle_cue_kind_word(ReticleCueKind kind) {
  switch (kind) {
    case ReticleCueKind::Exact: return "Exact";
    case ReticleCueKind::Edge: return "Edge";
    case ReticleCueKind::Merged: return "Merged";
    case ReticleCueKind::None: return "None";
  }
  return "None";
}

const char* reticle_cue_edge_word(ReticleCueEdge edge) {
  switch (edge) {
    case ReticleCueEdge::Left: return "Left";
    case ReticleCueEdge::Right: return "Right";
    case ReticleCueEdge::Top: return "Top";
    case ReticleCueEdge::Bottom: return "Bottom";
    case ReticleCueEdge::None: return "-";
  }
  return "-";
}

// Clearing logged is what makes the next line due, so the last logged tick can keep its value. The
// 4 is outside ReticleCueKind, while for the edge it equals None.
void ReticleCueState::reset() {
  sticky_target_id.reset();
  last_logged_target_id.reset();
  logged = 0;
  close_latch = false;
  edge_latch = false;
  last_logged_kind = 4;
  last_logged_edge = 4;
}

// Ignition off takes precedence when both ticks are present. The sight then stays full through 33
// ticks and fades over the next 18: after 42 ticks alpha is 0.5, and from 51 nothing is drawn.
// Ignition on mirrors this, with 1/18 at 34 ticks and full strength from 51. Only the absence of
// both ticks asks for a reset, so a finished fade-out leaves the cue state alone.
SightFade sight_fade(std::uint32_t tick, std::optional<std::uint32_t> on, std::optional<std::uint32_t> off) {
  if (off) {
    const std::uint32_t d = scene::ticks_since(tick, *off);
    const float a = d < 34 ? 1.0f : std::max(0.0f, 1.0f - static_cast<float>(d - 33) / 18.0f);
    if (a <= 0.0f) return {};
    return {a, false};
  }
  if (on) {
    const std::uint32_t d = scene::ticks_since(tick, *on);
    if (d < 34) return {};
    return {std::min(1.0f, static_cast<float>(d - 33) / 18.0f), false};
  }
  return {std::nullopt, true};
}

std::optional<PixelPoint> project_overlay_point(const ViewProjection& view, const Vec3& point) {
  float x = 0;
  float y = 0;
  if (!project_overlay_float(view, point, x, y)) return std::nullopt;
  return PixelPoint{round_screen(x), round_screen(y)};
}

// The box takes 15% of the width, centred, and about 28% of the height from 35% down, then shrinks
// on each side by half the margin. With margin 18, a 1920 by 1080 viewport at the origin gives
// left 825, top 387, right 1094 and bottom 672.
CueBox lead_cue_box(const ViewportRect& v, std::uint8_t ui_scale) {
  const std::int64_t m = kBoxMargin[ui2d::screen_preset_index(ui_scale)];
  const float w = static_cast<float>(v.width);
  const float h = static_cast<float>(v.height);
  const std::int64_t left = std::int64_t{sat_i32(std::round(w * 0.425f))} + v.x + m / 2;
  const std::int64_t top = std::int64_t{sat_i32(std::round(h * 0.35f))} + v.y + m / 2;
  // An odd margin loses its last pixel here to match the truncated m / 2 above: margin 9 moves the
  // corner by 4 and shrinks the size by 8.
  const std::int64_t even = m & ~std::int64_t{1};
  // At least one pixel must remain, or in a tiny viewport the inclusive right border would fall
  // left of the left one.
  const std::int64_t bw = std::max<std::int64_t>(std::max(1, sat_i32(std::round(w * 0.15f))) - even, 1);
  const std::int64_t bh = std::max<std::int64_t>(std::max(1, sat_i32(std::round(h * 0.28125f))) - even, 1);
  return {clamp_screen(left), clamp_screen(top), clamp_screen(left + bw - 1), clamp_screen(top + bh - 1)};
}

PipPlacement place_pip(const PixelPoint& pip, const CueBox& box, bool edge_latch, std::uint8_t ui_scale) {
  PipPlacement out;
  // std::clamp requires an upper bound that is not below the lower one; the max guarantees that
  // for an inverted box.
  out.position = {std::clamp(pip.x, box.left, std::max(box.left, box.right)),
                  std::clamp(pip.y, box.top, std::max(box.top, box.bottom))};
  ReticleCueEdge horizontal = ReticleCueEdge::None;
  ReticleCueEdge vertical = ReticleCueEdge::None;
  std::int64_t dh = 0;
  std::int64_t dv = 0;
  if (pip.x < box.left) {
    horizontal = ReticleCueEdge::Left;
    dh = std::int64_t{box.left} - pip.x;
  } else if (pip.x > box.right) {
    horizontal = ReticleCueEdge::Right;
    dh = std::int64_t{pip.x} - box.right;
  }
  if (pip.y < box.top) {
    vertical = ReticleCueEdge::Top;
    dv = std::int64_t{box.top} - pip.y;
  } else if (pip.y > box.bottom) {
    vertical = ReticleCueEdge::Bottom;
    dv = std::int64_t{pip.y} - box.bottom;
  }
  if (horizontal != ReticleCueEdge::None || vertical != ReticleCueEdge::None) {
    out.kind = ReticleCueKind::Edge;
    // In a corner the axis with the larger overshoot names the edge, and a tie goes to the
    // horizontal one: a pip 10 pixels left of the box and 25 above it is Top.
    if (horizontal == ReticleCueEdge::None || (vertical != ReticleCueEdge::None && dv > dh)) {
      out.edge = vertical;
    } else {
      out.edge = horizontal;
    }
    out.edge_latch = true;
    return out;
  }
  if (edge_latch) {
    // Once pinned, the pip must come well inside before it counts as inside.
    const std::int64_t k = kInset[ui2d::screen_preset_index(ui_scale)];
    // With an inset of 3 and a left border at 100, a latched pip has to reach x=103 to be
    // released, and likewise on the other sides.
    const bool deep =
        box.top + k <= pip.y && box.left + k <= pip.x && pip.x <= box.right - k && pip.y <= box.bottom - k;
    if (!deep) {
      // The edge stays None because the pip is inside the box, and for the same reason the clamp
      // left its position unchanged.
      out.kind = ReticleCueKind::Edge;
      out.edge_latch = true;
      return out;
    }
  }
  out.kind = ReticleCueKind::Exact;
  out.edge_latch = false;
  return out;
}

// A range of 812500 is written as range_m=812.5. A cue lost to the projection still names its
// target and range, with pip=- and the reason at the end.
std::string reticle_cue_line(std::uint32_t tick, const LeadCue& cue, const PixelPoint& primary) {
  std::string line = fmt::format("tick={} mode=lead cue={}", tick, reticle_cue_kind_word(cue.kind));
  if (cue.target_id) {
    line += fmt::format(" target={} range_m={:.1f}", support::escape_log_value(*cue.target_id), cue.range / 1000.0f);
  } else {
    line += " target=- range_m=-";
  }
  if (cue.pip && (cue.kind == ReticleCueKind::Exact || cue.kind == ReticleCueKind::Edge)) {
    line += fmt::format(" pip=({},{})", cue.pip->x, cue.pip->y);
  } else {
    line += " pip=-";
  }
  line += fmt::format(" primary=({},{})", primary.x, primary.y);
  line += fmt::format(" edge={}", cue.kind == ReticleCueKind::Edge ? reticle_cue_edge_word(cue.edge) : "-");
  if (cue.kind == ReticleCueKind::None && cue.reason != nullptr) line += fmt::format(" reason={}", cue.reason);
  return line;
}

PresentResult draw_gun_sight(RenderStats& stats, const ViewFrameContext& frame, std::uint8_t ui_scale,
                             ReticleCueState& cue_state, ReticleCueLog* log,
                             const std::function<MonoInstant()>& clock) {
  const MonoInstant start = clock();
  // The destructor adds the elapsed time on each way out, including the early returns that draw
  // nothing and the canvas errors.
  struct Timer {
    RenderStats& stats;
    const std::function<MonoInstant()>& clock;
    MonoInstant start;
    ~Timer() { stats.reticle_ms = add_time(stats.reticle_ms, TimeSpan::from(clock() - start)); }
  } timer{stats, clock, start};

  const bool lead_cue_on = frame.options.lead_cue;
  // Repeated in each frame while the option is off, so switching it on again starts without an old
  // target or latch.
  if (!lead_cue_on) cue_state.reset();
  // Looking away or leaving the cockpit camera does not itself reset the state: with the lead cue
  // on, the held target and latches are still there when the forward view returns.
  if (frame.effective_kind != CameraKind::Pov || frame.options.look_direction != kLookForward) return {};
  const scene::ViewScene& scene = *frame.scene;
  const protocol::AircraftSnapshot* own = scene.own;
  if (own == nullptr) {
    cue_state.reset();
    return {};
  }
  const std::uint32_t tick = scene.tick;
  const SightFade fade = sight_fade(tick, scene.ignition_on_since_tick, scene.ignition_off_since_tick);
  if (fade.reset) cue_state.reset();
  // Ends the step before the cue is worked out, so an invisible sight neither chooses a target nor
  // logs.
  if (!fade.alpha) return {};
  const float a = *fade.alpha;

  const PixelPoint primary = primary_point(frame, *own, tick);
  LeadCue cue;
  std::optional<PixelPoint> cue_position;
  if (lead_cue_on) {
    const AircraftFrame own_frame = aircraft_frame(*own);
    TargetChoiceContext ctx;
    ctx.range_origin = own_frame.position;
    ctx.current_target_id = cue_state.sticky_target_id;
    ctx.range_limits[0] = frame.label_distance_near;
    ctx.range_limits[1] = frame.label_distance_limit;
    ctx.aim_axis = own_frame.forward;
    ctx.shooter_velocity = to_vec(own->linear_velocity);
    ctx.view = frame.projection;
    ctx.local_aircraft_id = own->aircraft_id;
    const std::vector<TargetCandidate> candidates = collect_target_candidates(ctx, scene.aircraft);
    const std::optional<std::size_t> chosen = choose_target(candidates, cue_state.sticky_target_id);
    // Both start false and are set only in the branch that earns them, so losing the target clears
    // both latches and a merged cue clears the edge latch.
    bool edge_latch = false;
    bool close_latch = false;
    if (!chosen) {
      cue.kind = ReticleCueKind::None;
      cue.reason = "no_solution";
      cue_state.sticky_target_id.reset();
    } else {
      const TargetCandidate& target = candidates[*chosen];
      cue.target_id = target.aircraft_id;
      cue.range = target.range;
      const bool close =
          target.range <= kSightCloseRange || (target.range <= kLatchedCloseRange && cue_state.close_latch);
      // Tested before the projection, so a close target gets its diamonds even when its lead point
      // is behind the near plane.
      if (close) {
        cue.kind = ReticleCueKind::Merged;
        close_latch = true;
        cue_state.sticky_target_id = target.aircraft_id;
      } else if (const auto pip = project_overlay_point(frame.projection, target.lead_point); !pip) {
        // The held target is dropped, but the cue keeps its target id and range for the log line.
        cue.kind = ReticleCueKind::None;
        cue.reason = "projection";
        cue_state.sticky_target_id.reset();
      } else {
        const PipPlacement placed =
            place_pip(*pip, lead_cue_box(frame.viewport, ui_scale), cue_state.edge_latch, ui_scale);
        cue.kind = placed.kind;
        cue.edge = placed.edge;
        cue.pip = placed.position;
        cue_position = placed.position;
        edge_latch = placed.edge_latch;
        cue_state.sticky_target_id = target.aircraft_id;
      }
    }
    // Written back only now, because the closeness test and place_pip needed the previous values.
    cue_state.close_latch = close_latch;
    cue_state.edge_latch = edge_latch;
    // Logged before drawing, so a canvas error cannot suppress the record of this decision.
    write_cue_log(log, cue_state, tick, cue, primary);
  }

  ui2d::Canvas2D& canvas = *frame.canvas;
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  // Additive blending makes the sight brighten what lies beneath it, and overlapping marks add up.
  if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_ADD); !r) return r;
  if (auto r = draw_sight(canvas, primary, cue, cue_position, a, ui_scale); !r) return r;
  return canvas.set_blend_mode(*saved);
}

}  // namespace tavu::view3d
