#pragma once
// The cockpit frame overlay laid over the whole view, and the warm glow the
// guns' muzzle flash adds on top of it: two additive textures computed once
// from the overlay's own coverage and the distance to the muzzle point.
// Every texture is made on first use and kept in the caller's
// `OverlayTextureCache` until it is reset.

#include <cstdint>
#include <optional>
#include <span>

#include "client/assets/overlay_bitmap.h"
#include "client/view3d/cockpit/cockpit_text.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/cockpit/muzzle_flash_mark.h"

namespace tavu::view3d {

// Overlays larger than this on either side are not drawn.
inline constexpr std::uint32_t kMaxOverlaySide = 4096;

// The muzzle point of the flash that drives the glow, in window pixels, and
// the gun it belongs to: each gun's glow is computed once for its own point.
struct ReactionPoint {
  std::int32_t x = 0, y = 0;
  std::uint8_t right_side = 0;
  bool operator==(const ReactionPoint&) const = default;
};

// The muzzle flash chosen to light the cockpit.
struct ReactionSource {
  std::int32_t x = 0, y = 0;
  std::int32_t dx = 0, dy = 0;
  std::uint64_t seed = 0;
  std::int32_t size = 1;
  std::uint32_t age = 0;
  std::uint8_t preset = 0;
  std::uint8_t right_side = 0;
  std::int32_t y_offset = 0;
  std::uint8_t alpha = 0;  // 255 for ages 0 and 1, 115 for ages 2 and 3
  ReactionPoint point() const;
  bool operator==(const ReactionSource&) const = default;
};

// The earliest of the freshest marks younger than 4 frames; none otherwise.
std::optional<ReactionSource> choose_reaction_source(std::span<const MuzzleFlashMark> marks);

// Copies the overlay, stretched, onto the view rectangle.
CockpitResult forward_overlay_texture(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& view,
                                      const client_assets::OverlayBitmap& overlay);

// Adds the narrow and the wide glow of the flash at `point` over the overlay,
// with the texture alpha `alpha`.
CockpitResult cockpit_reaction_texture(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& view,
                                       const client_assets::OverlayBitmap& overlay, const ReactionPoint& point,
                                       std::uint8_t alpha);

enum class ReactionPass : std::uint8_t { Narrow, Wide };

// The glow texture's ARGB words, W x H = max(overlay side, 1).
std::vector<std::uint32_t> reaction_glow_pixels(const client_assets::OverlayBitmap& overlay, const ViewportRect& view,
                                                const ReactionPoint& point, ReactionPass pass);
// The overlay texture's ARGB words, W x H = max(overlay side, 1).
std::vector<std::uint32_t> overlay_pixels(const client_assets::OverlayBitmap& overlay);

}  // namespace tavu::view3d
