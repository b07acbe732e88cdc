#pragma once
// Finished pixel layers reach the window as one SDL streaming texture
// (ARGB8888, alpha-blended) copied onto the 3D viewport. The cache holds that
// texture, recreated only when the layer size changes, and the cockpit
// overlay's texture maps; the shell creates it once per window and resets it
// after a window or render-target change.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <unordered_map>

#include "client/ui2d/canvas.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/render_stats.h"

namespace tavu::view3d {

class Renderer;

using PresentResult = std::expected<void, std::string>;

struct LayerTextureSlot {
  ui2d::TextureHandle texture = 0;  // 0 while there is none
  std::size_t width = 0;
  std::size_t height = 0;
  bool copies_opaque = false;  // set to a plain copy (SDL_BLENDMODE_NONE) for a fully opaque frame layer
};

struct OverlayTextureCache {
  ui2d::Canvas2D* texture_creator = nullptr;  // borrowed; outlives the cache
  LayerTextureSlot layer_slot;
  // Filled and keyed by the cockpit overlay.
  std::unordered_map<std::string, ui2d::TextureHandle> overlay_textures;
  std::unordered_map<std::string, ui2d::TextureHandle> reaction_textures;

  OverlayTextureCache() = default;
  OverlayTextureCache(const OverlayTextureCache&) = delete;
  OverlayTextureCache& operator=(const OverlayTextureCache&) = delete;
  OverlayTextureCache(OverlayTextureCache&& other) noexcept;
  OverlayTextureCache& operator=(OverlayTextureCache&& other) noexcept;
  ~OverlayTextureCache();
};

OverlayTextureCache new_overlay_texture_cache(ui2d::Canvas2D& texture_creator);

// After a window-mode or render-target change: destroys the layer texture and
// both maps' textures; the next upload creates a texture of the new size.
void reset_overlay_texture_cache(OverlayTextureCache& cache);
// The shell's reset after a window change (the map's own texture is the HUD's).
inline void reset_map_texture(OverlayTextureCache& cache) { reset_overlay_texture_cache(cache); }

// Uploads the layer and copies it onto `destination`; nothing while the
// renderer is in single-layer mode.
PresentResult present_layer_texture(Renderer& renderer, const PixelLayer& layer, OverlayTextureCache& cache,
                                    ui2d::Canvas2D& canvas, const ViewportRect& destination);
// Clears the renderer's single-layer mode, then presents its frame layer. A frame layer
// whose every pixel is opaque, shown at its own size, is copied without
// blending: the window shows the same pixels, for less work.
PresentResult present_frame_layer(Renderer& renderer, OverlayTextureCache& cache, ui2d::Canvas2D& canvas,
                                  const ViewportRect& destination);
// On success adds now - start to scene_composite_ms; returns result unchanged.
PresentResult add_phase_duration(RenderStats& stats, PresentResult result, MonoInstant start, MonoInstant now);

}  // namespace tavu::view3d
