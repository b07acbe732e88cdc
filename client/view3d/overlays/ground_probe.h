#pragma once
// The ground visual diagnostic: for one aircraft, whether what is drawn sits
// where the physics says relative to the ground. It writes a block of eight
// key=value lines (the reference point, three landing-gear contact probes
// and four structural points) with the physics and drawn terrain heights,
// clearances, screen positions and the depth found in the frame's depth
// buffer at each point.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "client/view3d/raster/view_projection.h"
#include "support/log.h"

namespace tavu::assets {
struct CanonicalWorld;
}
namespace tavu::protocol {
struct AircraftSnapshot;
}
namespace tavu::scene {
struct ViewScene;
}

namespace tavu::view3d {

// P + right R + up U + forward F of the aircraft's unit axes.
Vec3 aircraft_body_point(const protocol::AircraftSnapshot& aircraft, std::int32_t right, std::int32_t up,
                         std::int32_t forward);

struct ProbeScreen {
  std::uint8_t state = 2;  // 0 on screen without depth, 1 with depth, 2 behind the near plane
  float sampled_depth = 0;
  std::int32_t x = 0, y = 0;
  float camera_depth = 0;
};
// The point's pixel, and the nearest finite depth within 2 pixels when the
// pixel lies within 2 pixels of the depth buffer's rectangle.
ProbeScreen probe_screen_point(const ViewProjection& view, const ViewportRect& rect, std::span<const float> depths,
                               const Vec3& point);
// "none", or "x,y:camera_z=C framebuffer_z=B camera_minus_framebuffer=D"
// (B and D "none" without a depth sample).
std::string format_probe_screen(const ProbeScreen& probe);

struct GroundProbeInputs {
  std::uint64_t frame = 0;
  std::string_view kind;  // "raw" or "presented"
  bool same_as_raw = false;
  std::string_view world_id;  // "none" without a world
  float visual_height_scale = 1.0f;
  const assets::CanonicalWorld* world = nullptr;
};

using DiagLineSink = std::function<void(std::string_view line)>;
// To the sink, or without one to the event log.
inline void emit_diag_line(const DiagLineSink& sink, const std::string& line) {
  if (sink) {
    sink(line);
  } else {
    support::write_event_line(line);
  }
}

// Writes the eight lines to `sink` (standard error when empty). Server texts
// (aircraft and world ids) pass the log-value escaper.
void write_ground_visual_diag(const GroundProbeInputs& in, const scene::ViewScene& scene,
                              const protocol::AircraftSnapshot& aircraft, const ViewProjection& view,
                              const ViewportRect& rect, std::span<const float> depths, const DiagLineSink& sink);

}  // namespace tavu::view3d
