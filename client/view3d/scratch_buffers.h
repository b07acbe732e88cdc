#pragma once
// The main thread's reusable drawing buffers and the wrappers through which
// every pass reaches them. In single-layer mode (inside a 3D frame) a pass
// draws into the shared frame layer; otherwise into a scratch layer cleared
// to transparent and shown as soon as the pass ends. The depth scratch (one
// f32 per view pixel, +infinity where nothing was drawn) is shared by every
// depth-tested pass of a frame and never cleared between passes.
//
// Each buffer is held for one wrapper call, exclusively or shared. A wrapper
// that finds its buffer already held ends the pass with an error and touches
// nothing, so a nested call cannot corrupt a buffer in use.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/view3d/frame_layer_state.h"
#include "client/view3d/layer_presentation.h"
#include "client/view3d/pixel_layer.h"
#include "client/view3d/render_pool.h"

namespace tavu::view3d {

enum class ScratchBuffer : std::uint8_t {
  FrameLayer,
  ScratchLayer,
  DepthScratch,
  StructureCoverage,
  TerrainStageList,
  AircraftSilhouetteMask,
  EdgeBlendScratch,
};
inline constexpr std::size_t kScratchBufferCount = 7;
const char* scratch_buffer_name(ScratchBuffer buffer);
// "view3d buffer {} is already in use"
std::string buffer_in_use_text(ScratchBuffer buffer);

// A hold on one of the calling thread's buffers, released when it ends.
class ScratchHold {
 public:
  static std::expected<ScratchHold, std::string> exclusive(ScratchBuffer buffer);
  static std::expected<ScratchHold, std::string> shared(ScratchBuffer buffer);
  ScratchHold(ScratchHold&& other) noexcept : buffer_(other.buffer_), active_(std::exchange(other.active_, false)) {}
  ScratchHold& operator=(ScratchHold&&) = delete;
  ScratchHold(const ScratchHold&) = delete;
  ~ScratchHold();

 private:
  ScratchHold(ScratchBuffer buffer) : buffer_(buffer), active_(true) {}
  ScratchBuffer buffer_;
  bool active_;
};

// The raw per-thread buffers; callers go through the wrappers below.
PixelLayer& scratch_layer();
std::vector<float>& depth_scratch();
// The structure overlay pass keeps this mask all 0 between its uses (it
// wipes only the rows it marked); anyone else writing it must leave it so.
std::vector<std::uint8_t>& structure_coverage_buffer();

// Sizes the depth scratch to width x height and fills it with +infinity
// (in parts on the pool's threads when one is given).
void reset_frame_depth(std::uint32_t width, std::uint32_t height, RenderPool* pool = nullptr);
// Grows or shrinks to width x height; new entries +infinity, old ones kept.
void size_depth_scratch(std::uint32_t width, std::uint32_t height);

struct DepthSample {
  bool found = false;
  float depth = 0;
  bool operator==(const DepthSample&) const = default;
};
// The finite depth nearest to (cx, cy) within the (2r + 1)^2 window, rows
// top to bottom, the first in scan order on ties; not found when the buffer
// is not width x height, r < 0, or the buffer is held exclusively.
DepthSample find_nearest_drawn_depth(std::uint32_t width, std::uint32_t height, std::int32_t radius,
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
std::expected<PassLayer, std::string> acquire_pass_layer(std::uint32_t width, std::uint32_t height,
                                                         bool clear_frame_layer);

template <class Pass>
PresentResult with_pass_layer(std::uint32_t width, std::uint32_t height, bool clear_frame_layer, Pass&& pass) {
  auto held = acquire_pass_layer(width, height, clear_frame_layer);
  if (!held) return std::unexpected(held.error());
  return pass(*held->layer);
}

// Depth scratch (resized, kept) then the pass layer (not cleared in
// single-layer mode); the pass receives the depth values and the layer.
template <class Pass>
PresentResult with_depth_scratch(std::uint32_t width, std::uint32_t height, Pass&& pass) {
  auto depth_hold = ScratchHold::exclusive(ScratchBuffer::DepthScratch);
  if (!depth_hold) return std::unexpected(depth_hold.error());
  size_depth_scratch(width, height);
  std::span<float> depths(depth_scratch());
  return with_pass_layer(width, height, false, [&](PixelLayer& layer) { return pass(depths, layer); });
}

// Empties the calling thread's list of T (storage kept) and runs the stage with it.
template <class T, class Stage>
PresentResult with_terrain_scratch_stage(Stage&& stage) {
  auto hold = ScratchHold::exclusive(ScratchBuffer::TerrainStageList);
  if (!hold) return std::unexpected(hold.error());
  thread_local std::vector<T> list;
  list.clear();
  return stage(list);
}

}  // namespace tavu::view3d
