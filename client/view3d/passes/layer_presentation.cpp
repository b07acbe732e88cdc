/*
 * Uploads a finished pixel layer into a streaming texture and copies it onto the window, while the
 * cache owns the textures involved. Both public present functions run through present_layer, which
 * reuses the texture in the cache's layer slot until the layer's size changes, fills it, picks the
 * blend mode and then copies. The slot remembers which blend mode its texture was last given, so
 * that flag and the texture have to change together. Moving, resetting or destroying a cache goes
 * through destroy_all, which needs the canvas recorded as the cache's creator.
 */
#include "client/view3d/passes/layer_presentation.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/raster_math.h"

namespace tavu::view3d {

namespace {

std::string sdl_error(const std::string& text) { return "SDL error: " + text; }

// Leaves the handles and map entries as they were, so a caller that keeps using the cache must
// clear or overwrite them afterwards, or a later call would destroy the same textures again.
void destroy_all(OverlayTextureCache& cache) {
  // True for a default-built cache and for one that has been moved from.
  if (cache.texture_creator == nullptr) return;
  if (cache.layer_slot.texture != 0) cache.texture_creator->destroy_texture(cache.layer_slot.texture);
  for (auto* map : {&cache.overlay_textures, &cache.reaction_textures}) {
    // A key may hold no texture: an overlay remembered as not drawable.
    for (const auto& [key, texture] : *map) {
      if (texture != 0) cache.texture_creator->destroy_texture(texture);
    }
  }
}

// An empty layer, or a renderer in single-layer mode, counts as success and touches neither the
// texture nor the counters. may_copy_opaque lets the upload look for full opacity; without it the
// layer is blended.
PresentResult present_layer(Renderer& renderer, const PixelLayer& layer, OverlayTextureCache& cache,
                            ui2d::Canvas2D& canvas, const ViewportRect& destination, bool may_copy_opaque) {
  if (renderer.single_layer()) return {};
  if (layer.pixels.empty()) return {};
  ui2d::Canvas2D& creator = cache.texture_creator != nullptr ? *cache.texture_creator : canvas;
  LayerTextureSlot& slot = cache.layer_slot;
  // The replacement is created and set to blend before the old texture goes, so a failure in
  // either step leaves the slot with its former texture and size.
  if (slot.texture == 0 || slot.width != layer.width || slot.height != layer.height) {
    if (layer.width > INT_MAX || layer.height > INT_MAX) return std::unexpected(sdl_error("layer too large"));
    auto created = creator.create_texture(static_cast<int>(layer.width), static_cast<int>(layer.height),
                                          ui2d::TextureAccess::Streaming);
    if (!created) return std::unexpected(sdl_error(created.error()));
    if (auto blend = creator.set_texture_blend_mode(*created, SDL_BLENDMODE_BLEND); !blend) {
      // A texture that cannot blend would hide the window under the layer.
      creator.destroy_texture(*created);
      return std::unexpected(sdl_error(blend.error()));
    }
    if (slot.texture != 0) creator.destroy_texture(slot.texture);
    // Also puts copies_opaque back to false, matching the blend mode just given to the new
    // texture.
    slot = {*created, layer.width, layer.height};
  }
  const std::size_t pitch = layer.width * 4;
  // A tighter limit than the one on the width alone: 600,000,000 pixels fit an int, but their
  // 2,400,000,000 bytes a row do not.
  if (pitch > INT_MAX) return std::unexpected(sdl_error("layer too large"));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(layer.pixels.data()),
                                            layer.pixels.size() * 4);
  // Blending an opaque pixel over the window gives that pixel, so a fully
  // opaque layer at its own size may be copied plainly; scaled copies keep
  // blending, as SDL samples those along another path. The upload looks at
  // the alpha bytes as it copies them.
  bool opaque = false;
  if (may_copy_opaque && destination.width == layer.width && destination.height == layer.height) {
    auto uploaded = canvas.update_texture_seeing_opacity(slot.texture, bytes, static_cast<int>(pitch));
    if (!uploaded) return std::unexpected(sdl_error(uploaded.error()));
    opaque = *uploaded;
  } else if (auto uploaded = canvas.update_texture(slot.texture, bytes, static_cast<int>(pitch)); !uploaded) {
    return std::unexpected(sdl_error(uploaded.error()));
  }
  // The mode is set only when it differs from the last one. A layer that may not be copied plainly
  // arrives here with opaque false, so it switches the shared texture back to blending after an
  // opaque frame.
  if (opaque != slot.copies_opaque) {
    auto set = creator.set_texture_blend_mode(slot.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (!set) return std::unexpected(sdl_error(set.error()));
    slot.copies_opaque = opaque;
  }
  RenderStats& stats = renderer.stats();
  stats.framebuffer_blits = sat_add_u32(stats.framebuffer_blits, 1);
  const std::uint8_t phase = renderer.phase();
  // A phase past the end of the table is counted in its last entry instead of writing outside it.
  std::uint32_t& blit = stats.phase_blits[phase < kRenderPhaseCount ? phase : kRenderPhaseCount - 1];
  blit = sat_add_u32(blit, 1);
  const SDL_Rect rect{destination.x, destination.y,
                      static_cast<int>(std::min<std::uint32_t>(destination.width, INT_MAX)),
                      static_cast<int>(std::min<std::uint32_t>(destination.height, INT_MAX))};
  // The blit is already counted by now, so a failed copy still shows in the stats.
  if (auto copied = canvas.copy_texture(slot.texture, rect); !copied) return std::unexpected(copied.error());
  return {};
}

}  // namespace

// Taking the creator pointer away makes the source's destructor do nothing, so the textures have
// one owner. The maps are cleared because a moved-from map may still hold entries.
OverlayTextureCache::OverlayTextureCache(OverlayTextureCache&& other) noexcept
    : texture_creator(std::exchange(other.texture_creator, nullptr)),
      layer_slot(std::exchange(other.layer_slot, {})),
      overlay_textures(std::move(other.overlay_textures)),
      reaction_textures(std::move(other.reaction_textures)) {
  other.overlay_textures.clear();
  other.reaction_textures.clear();
}

OverlayTextureCache& OverlayTextureCache::operator=(OverlayTextureCache&& other) noexcept {
  // Without this test a self-move would destroy the textures the cache goes on using.
  if (this != &other) {
    destroy_all(*this);
    texture_creator = std::exchange(other.texture_creator, nullptr);
    layer_slot = std::exchange(other.layer_slot, {});
    overlay_textures = std::move(other.overlay_textures);
    reaction_textures = std::move(other.reaction_textures);
    other.overlay_textures.clear();
    other.reaction_textures.clear();
  }
  return *this;
}

OverlayTextureCache::~OverlayTextureCache() { destroy_all(*this); }

OverlayTextureCache new_overlay_texture_cache(ui2d::Canvas2D& texture_creator) {
  OverlayTextureCache cache;
  cache.texture_creator = &texture_creator;
  return cache;
}

// The creator stays set, so the cache can be filled again straight away.
void reset_overlay_texture_cache(OverlayTextureCache& cache) {
  destroy_all(cache);
  cache.layer_slot = {};
  cache.overlay_textures.clear();
  cache.reaction_textures.clear();
}

PresentResult present_layer_texture(Renderer& renderer, const PixelLayer& layer, OverlayTextureCache& cache,
                                    ui2d::Canvas2D& canvas, const ViewportRect& destination) {
  return present_layer(renderer, layer, cache, canvas, destination, false);
}

PresentResult present_frame_layer(Renderer& renderer, OverlayTextureCache& cache, ui2d::Canvas2D& canvas,
                                  const ViewportRect& destination) {
  // Has to come first: present_layer returns early, showing nothing, while single-layer mode is
  // on.
  renderer.set_single_layer(false);
  return present_layer(renderer, renderer.frame_layer(), cache, canvas, destination, true);
}

PresentResult add_phase_duration(RenderStats& stats, PresentResult result, MonoInstant start, MonoInstant now) {
  if (!result) return result;
  // A clock reading equal to or before the start adds zero instead of a negative span. A failed
  // result has returned above, leaving the total alone.
  const TimeSpan elapsed = now > start ? TimeSpan::from(now - start) : TimeSpan{};
  stats.scene_composite_ms = add_time(stats.scene_composite_ms, elapsed);
  return result;
}

}  // namespace tavu::view3d
