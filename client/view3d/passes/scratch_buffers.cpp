/*
 * Searches the depth buffer for the drawn value nearest to a pixel and hands a pass the layer it
 * draws into. Both first take a hold on the buffer concerned and give up without touching it when
 * that is refused. The search shares the depth buffer with other readers, while a pass owns its
 * layer alone for as long as it keeps the returned PassLayer.
 */
#include "client/view3d/passes/scratch_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tavu::view3d {

DepthSample nearest_drawn_depth_in(std::span<const float> depths, std::uint32_t width, std::uint32_t height,
                                   std::int32_t radius, std::int32_t cx, std::int32_t cy) {
  // The product is taken in 64 bits so that it cannot wrap and match a buffer of the wrong size.
  if (radius < 0 || std::uint64_t{width} * height != depths.size()) return {};
  DepthSample best;
  std::int64_t best_d2 = 0;
  const std::int64_t r = radius;
  // Offsets that land outside the buffer are skipped, so the loops start and
  // end at its edges (a huge radius costs no more than the buffer).
  const std::int64_t dy0 = std::max(-r, -std::int64_t{cy}), dy1 = std::min(r, std::int64_t{height} - 1 - cy);
  // At cx = 0 with radius 2 the offsets run from 0 to 2. A centre further outside than the radius
  // gives an empty range, and so no result.
  const std::int64_t dx0 = std::max(-r, -std::int64_t{cx}), dx1 = std::min(r, std::int64_t{width} - 1 - cx);
  for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
    for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
      const std::int64_t x = std::int64_t{cx} + dx;
      const std::int64_t y = std::int64_t{cy} + dy;
      const float v = depths[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      if (!std::isfinite(v)) continue;
      constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
      // Squares are capped at the 32-bit maximum, so offsets of 46341 or more all tie.
      const std::int64_t d2 = std::min(std::min(dx * dx, kMax) + std::min(dy * dy, kMax), kMax);
      // The strict comparison keeps the first pixel in scan order on a tie; best_d2 means nothing
      // until one is found.
      if (!best.found || d2 < best_d2) {
        best = {true, v};
        best_d2 = d2;
      }
    }
  }
  return best;
}

DepthSample find_nearest_drawn_depth(Renderer& renderer, std::uint32_t width, std::uint32_t height, std::int32_t radius,
                                     std::int32_t centre_x, std::int32_t centre_y) {
  auto hold = renderer.hold_shared(ScratchBuffer::DepthScratch);
  if (!hold) return {};
  return nearest_drawn_depth_in(renderer.depth(), width, height, radius, centre_x, centre_y);
}

std::expected<PassLayer, std::string> acquire_pass_layer(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                                         bool clear_frame_layer) {
  const bool single = renderer.single_layer();
  const ScratchBuffer which = single ? ScratchBuffer::FrameLayer : ScratchBuffer::ScratchLayer;
  auto hold = renderer.hold_exclusive(which);
  if (!hold) return std::unexpected(hold.error());
  // A frame layer untouched since its reset at this size is all 0 already.
  const bool cleared = single && renderer.frame_layer_still_cleared();
  // Calling frame_layer() marks the layer as no longer cleared, so the flag has to be read before
  // this line. The old size is likewise compared before size_layer changes it.
  PixelLayer& layer = single ? renderer.frame_layer() : renderer.scratch_layer();
  const bool same_size =
      layer.width == width && layer.height == height && layer.pixels.size() == std::size_t{width} * height;
  size_layer(layer, width, height);
  if (!single || (clear_frame_layer && !(cleared && same_size))) clear_layer(layer);
  // The hold travels with the pointer; dropping the PassLayer frees the buffer for the next pass.
  return PassLayer{&layer, std::move(*hold)};
}

}  // namespace tavu::view3d
