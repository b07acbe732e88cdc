#pragma once
// The gun sight of the forward cockpit view: a reticle where the guns'
// stream will be 0.4 s after firing, faded in after ignition and out after
// ignition off, and a lead cue for one chosen enemy: the pip where to aim,
// pinned to the border of a central box when it lies outside, or diamonds
// around the reticle when the target is close. The chosen target stays
// chosen until a clearly better one shows. Every change of the cue can go
// to the reticle cue log.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "client/view3d/overlays/aim_logs.h"
#include "client/view3d/overlays/overlay_marks.h"
#include "client/view3d/scene/view_frame_context.h"

namespace tavu::view3d {

enum class ReticleCueKind : std::uint8_t { Exact = 0, Edge = 1, Merged = 2, None = 3 };
enum class ReticleCueEdge : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3, None = 4 };
const char* reticle_cue_kind_word(ReticleCueKind kind);
// "-" for none.
const char* reticle_cue_edge_word(ReticleCueEdge edge);

// Kept by the frame composer across frames.
struct ReticleCueState {
  std::optional<std::string> sticky_target_id;
  std::optional<std::string> last_logged_target_id;
  std::int32_t logged = 0;
  std::uint32_t last_logged_tick = 0;
  bool close_latch = false;
  bool edge_latch = false;
  std::uint8_t last_logged_kind = 4;
  std::uint8_t last_logged_edge = 4;
  bool operator==(const ReticleCueState&) const = default;
  // Everything but the last logged tick back to its start.
  void reset();
};

// The sight's fade 0..1 from the session tick and the ignition ticks; none
// when nothing is drawn this frame (`reset` tells whether the state resets).
struct SightFade {
  std::optional<float> alpha;
  bool reset = false;
};
SightFade sight_fade(std::uint32_t tick, std::optional<std::uint32_t> ignition_on_tick,
                     std::optional<std::uint32_t> ignition_off_tick);

// The overlay projection before rounding: false behind the near plane
// (depth < 1000 mm, or not a number).
inline bool project_overlay_float(const ViewProjection& view, const Vec3& point, float& x, float& y) {
  const Vec3 d{point[0] - view.eye[0], point[1] - view.eye[1], point[2] - view.eye[2]};
  const float depth = view.forward[0] * d[0] + view.forward[1] * d[1] + view.forward[2] * d[2];
  if (!(depth >= 1000.0f)) return false;
  const float w = static_cast<float>(view.viewport_width);
  const float h = static_cast<float>(view.viewport_height);
  const float rx = view.right[0] * d[0] + view.right[1] * d[1] + view.right[2] * d[2];
  const float uy = view.up[0] * d[0] + view.up[1] * d[1] + view.up[2] * d[2];
  x = static_cast<float>(view.viewport_x) + w * 0.5f + rx * view.focal_x / depth;
  y = static_cast<float>(view.viewport_y) + h * 0.5f - uy * view.focal_y / depth;
  return true;
}

// The overlay projection: none behind the near plane (depth < 1000 mm).
std::optional<PixelPoint> project_overlay_point(const ViewProjection& view, const Vec3& point);

// The lead cue box, inclusive edges.
struct CueBox {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CueBox&) const = default;
};
CueBox lead_cue_box(const ViewportRect& viewport, std::uint8_t ui_scale);

// Exact or Edge for a projected pip; the cue position is the pip clamped
// into the box. `edge_latch` is the latch after the decision.
struct PipPlacement {
  ReticleCueKind kind = ReticleCueKind::Exact;
  ReticleCueEdge edge = ReticleCueEdge::None;
  PixelPoint position;
  bool edge_latch = false;
  bool operator==(const PipPlacement&) const = default;
};
PipPlacement place_pip(const PixelPoint& pip, const CueBox& box, bool edge_latch, std::uint8_t ui_scale);

// What the step decided this frame (for the log and the drawing).
struct LeadCue {
  ReticleCueKind kind = ReticleCueKind::None;
  ReticleCueEdge edge = ReticleCueEdge::None;
  std::optional<std::string> target_id;
  float range = 0;
  std::optional<PixelPoint> pip;
  const char* reason = nullptr;  // "projection" or "no_solution" for None
};

// "tick={} mode=lead cue={} target={} range_m={:.1} pip=({},{}) primary=({},{}) edge={}[ reason={}]",
// absent pieces as "-"; the target id escaped.
std::string reticle_cue_line(std::uint32_t tick, const LeadCue& cue, const PixelPoint& primary);

// The step: times itself into reticle_ms. `log` null: no cue log.
PresentResult draw_gun_sight(RenderStats& stats, const ViewFrameContext& frame, std::uint8_t ui_scale,
                             ReticleCueState& state, ReticleCueLog* log, const std::function<MonoInstant()>& clock);

}  // namespace tavu::view3d
