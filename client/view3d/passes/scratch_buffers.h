#pragma once
// The wrappers through which every pass reaches its renderer's buffers: the
// pass layer (the frame layer in single-layer mode, else the scratch layer),
// the depth buffer and the terrain stage's list, each held for the call (see
// renderer.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/passes/renderer.h"

namespace tavu::view3d {

struct DepthSample {
  bool found = false;
  float depth = 0;
  bool operator==(const DepthSample&) const = default;
};
// The finite depth nearest to (cx, cy) within the (2r + 1)^2 window, rows
// top to bottom, the first in scan order on ties; not found when the buffer
// is not width x height, r < 0, or the buffer is held exclusively.
DepthSample find_nearest_drawn_depth(Renderer& renderer, std::uint32_t width, std::uint32_t height, std::int32_t radius,
                                     std::int32_t centre_x, std::int32_t centre_y);
// The same search over a given buffer.
DepthSample nearest_drawn_depth_in(std::span<const float> depths, std::uint32_t width, std::uint32_t height,
                                   std::int32_t radius, std::int32_t centre_x, std::int32_t centre_y);

// The layer of a pass: the frame layer in single-layer mode (cleared only on
// request), else the scratch layer, always cleared; both sized to the view.
struct PassLayer {
  PixelLayer* layer = nullptr;
  ScratchHold hold;
};
std::expected<PassLayer, std::string> acquire_pass_layer(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                                         bool clear_frame_layer);

template <class Pass>
PresentResult with_pass_layer(Renderer& renderer, std::uint32_t width, std::uint32_t height, bool clear_frame_layer,
                              Pass&& pass) {
  auto held = acquire_pass_layer(renderer, width, height, clear_frame_layer);
  if (!held) return std::unexpected(held.error());
  return pass(*held->layer);
}

// Depth buffer (resized, kept) then the pass layer (not cleared in
// single-layer mode); the pass receives the depth values and the layer.
template <class Pass>
PresentResult with_depth_scratch(Renderer& renderer, std::uint32_t width, std::uint32_t height, Pass&& pass) {
  auto depth_hold = renderer.hold_exclusive(ScratchBuffer::DepthScratch);
  if (!depth_hold) return std::unexpected(depth_hold.error());
  renderer.size_depth(width, height);
  std::span<float> depths(renderer.depth());
  return with_pass_layer(renderer, width, height, false, [&](PixelLayer& layer) { return pass(depths, layer); });
}

// Empties the renderer's terrain list (storage kept) and runs the stage with it.
template <class Stage>
PresentResult with_terrain_scratch_stage(Renderer& renderer, Stage&& stage) {
  auto hold = renderer.hold_exclusive(ScratchBuffer::TerrainStageList);
  if (!hold) return std::unexpected(hold.error());
  std::vector<ScreenTriangle>& list = renderer.terrain_stage_list();
  list.clear();
  return stage(list);
}

}  // namespace tavu::view3d
