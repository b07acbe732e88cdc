/*
 * Uploads a pixel layer into a streaming texture and copies that texture onto the canvas, keeping
 * the texture in a cache so that layers of an unchanged size reuse it. Both public presenting
 * functions go through one routine, which does nothing while the renderer is in single-layer mode.
 * The cache owns its textures: it can be moved but its handles must have one holder, and they are
 * destroyed through the canvas recorded as their creator.
 */
#include "client/view3d/layer_presentation.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "client/view3d/renderer.h"
#include "client/view3d/raster_math.h"
#include "client/view3d/render_pool.h"

namespace tavu::view3d {

namespace {

std::string sdl_error(const std::string& text) { return "SDL error: " + text; }

// Destroys the textures but leaves their handles in place, so a caller that goes on using the
// cache must reset or overwrite them. Without a creator nothing is destroyed, which is the state a
// moved-from cache is in.
void destroy_all(OverlayTextureCache& cache) {
  if (cache.texture_creator == nullptr) return;
  if (cache.layer_slot.texture != 0) cache.texture_creator->destroy_texture(cache.layer_slot.texture);
  for (auto* map : {&cache.overlay_textures, &cache.reaction_textures}) {
    // A key may hold no texture: an overlay remembered as not drawable.
    for (const auto& [key, texture] : *map) {
      if (texture != 0) cache.texture_creator->destroy_texture(texture);
    }
  }
}

// Whether every pixel has alpha 255; stops at the first block without.
bool all_opaque(const std::uint32_t* p, std::size_t n) {
  std::size_t i = 0;
  const __m128i alpha = _mm_set1_epi32(static_cast<std::int32_t>(0xFF000000u));
  for (; i + 16 <= n; i += 16) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i);
    // Sixteen pixels are folded into four lanes by AND, so a lane keeps alpha 255 only if all four
    // of its pixels have it. One pixel with alpha 254 makes its lane fail the compare, and the
    // mask is then not 0xFFFF.
    const __m128i all = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                      _mm_and_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF) return false;
  }
  // Takes the last n % 16 pixels, 4 of them for n = 100. With n = 0 both loops are skipped and the
  // answer is true.
  for (; i < n; ++i) {
    if ((p[i] >> 24) != 0xFFu) return false;
  }
  return true;
}

// The same, in parts on the pool's threads when one is given.
bool all_opaque(const std::vector<std::uint32_t>& pixels, RenderPool* pool) {
  const std::size_t n = pixels.size();
  if (pool == nullptr || pool->threads() == 1) return all_opaque(pixels.data(), n);
  const std::size_t parts = pool->threads();
  // Each part writes its own byte, so the threads need no lock. The number of parts must not
  // exceed kMaxRenderThreads.
  std::array<std::uint8_t, kMaxRenderThreads> opaque{};
  pool->run(parts, [&](std::size_t k) {
    opaque[k] = all_opaque(pixels.data() + n * k / parts, n * (k + 1) / parts - n * k / parts) ? 1 : 0;
  });
  return std::all_of(opaque.begin(), opaque.begin() + static_cast<std::ptrdiff_t>(parts),
                     [](std::uint8_t o) { return o != 0; });
}

PresentResult present_layer(Renderer& renderer, const PixelLayer& layer, OverlayTextureCache& cache,
                            ui2d::Canvas2D& canvas, const ViewportRect& destination, bool may_copy_opaque,
                            RenderPool* pool) {
  if (renderer.single_layer()) return {};
  if (layer.pixels.empty()) return {};
  // Creating, destroying and setting the blend mode go through the recorded creator, while upload
  // and copy use the canvas passed in. That canvas also stands in as creator when none is
  // recorded.
  ui2d::Canvas2D& creator = cache.texture_creator != nullptr ? *cache.texture_creator : canvas;
  LayerTextureSlot& slot = cache.layer_slot;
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
    // The old texture goes only once the new one is ready, so a failure above leaves the slot as
    // it was.
    if (slot.texture != 0) creator.destroy_texture(slot.texture);
    // copies_opaque falls back to its default here, which must mean blending, since the new
    // texture was just set to blend.
    slot = {*created, layer.width, layer.height};
  }
  // Blending an opaque pixel over the window gives that pixel, so a fully
  // opaque layer at its own size may be copied plainly; scaled copies keep
  // blending, as SDL samples those along another path.
  const bool opaque = may_copy_opaque && destination.width == layer.width && destination.height == layer.height &&
                      all_opaque(layer.pixels, pool);
  // The mode is set only when it differs from the recorded one, and recorded only after success,
  // so the slot keeps matching the texture.
  if (opaque != slot.copies_opaque) {
    auto set = creator.set_texture_blend_mode(slot.texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (!set) return std::unexpected(sdl_error(set.error()));
    slot.copies_opaque = opaque;
  }
  // Four bytes per pixel, so a layer 1920 wide has a pitch of 7680. The pitch must fit an int,
  // which limits the width more tightly than the check at creation.
  const std::size_t pitch = layer.width * 4;
  if (pitch > INT_MAX) return std::unexpected(sdl_error("layer too large"));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(layer.pixels.data()),
                                            layer.pixels.size() * 4);
  if (auto uploaded = canvas.update_texture(slot.texture, bytes, static_cast<int>(pitch)); !uploaded) {
    return std::unexpected(sdl_error(uploaded.error()));
  }
  RenderStats& stats = thread_render_stats();
  // Counted once the upload has succeeded, so a copy that fails below is still in the count.
  stats.framebuffer_blits = sat_add_u32(stats.framebuffer_blits, 1);
  const std::uint8_t phase = render_phase_id();
  // An id past the table is counted in the last slot instead of indexing out of range.
  std::uint32_t& blit = stats.phase_blits[phase < kRenderPhaseCount ? phase : kRenderPhaseCount - 1];
  blit = sat_add_u32(blit, 1);
  // SDL_Rect holds ints, so the unsigned sizes are capped; a larger value could otherwise turn
  // negative.
  const SDL_Rect rect{destination.x, destination.y,
                      static_cast<int>(std::min<std::uint32_t>(destination.width, INT_MAX)),
                      static_cast<int>(std::min<std::uint32_t>(destination.height, INT_MAX))};
  if (auto copied = canvas.copy_texture(slot.texture, rect); !copied) return std::unexpected(copied.error());
  return {};
}

}  // namespace

OverlayTextureCache::OverlayTextureCache(OverlayTextureCache&& other) noexcept
    : texture_creator(std::exchange(other.texture_creator, nullptr)),
      layer_slot(std::exchange(other.layer_slot, {})),
      overlay_textures(std::move(other.overlay_textures)),
      reaction_textures(std::move(other.reaction_textures)) {
  // A moved-from map is only promised to be valid, not empty. Clearing it makes sure that the
  // source keeps no handle this cache now owns.
  other.overlay_textures.clear();
  other.reaction_textures.clear();
}

OverlayTextureCache& OverlayTextureCache::operator=(OverlayTextureCache&& other) noexcept {
  if (this != &other) {
    // The old textures must go before texture_creator is overwritten, as they are destroyed
    // through it. The self check keeps a cache moved onto itself from losing its textures here.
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

// This calls into the creator, which is held as a plain pointer, so that canvas must outlive the
// cache.
OverlayTextureCache::~OverlayTextureCache() { destroy_all(*this); }

OverlayTextureCache new_overlay_texture_cache(ui2d::Canvas2D& texture_creator) {
  OverlayTextureCache cache;
  cache.texture_creator = &texture_creator;
  return cache;
}

// Keeps the creator, so the cache can be filled again at once. Dropping the handles after
// destroy_all keeps a later reset or the destructor from destroying them twice.
void reset_overlay_texture_cache(OverlayTextureCache& cache) {
  destroy_all(cache);
  cache.layer_slot = {};
  cache.overlay_textures.clear();
  cache.reaction_textures.clear();
}

PresentResult present_layer_texture(Renderer& renderer, const PixelLayer& layer, OverlayTextureCache& cache,
                                    ui2d::Canvas2D& canvas, const ViewportRect& destination) {
  // Passing false skips the alpha scan and keeps blending; it also turns a slot last used for a
  // plain copy back to blending.
  return present_layer(renderer, layer, cache, canvas, destination, false, nullptr);
}

PresentResult present_frame_layer(Renderer& renderer, OverlayTextureCache& cache, ui2d::Canvas2D& canvas,
                                  const ViewportRect& destination, RenderPool* pool) {
  // The flag has to be cleared first, because present_layer returns success without drawing while
  // it is set.
  renderer.set_single_layer(false);
  return present_layer(renderer, renderer.frame_layer(), cache, canvas, destination, true, pool);
}

PresentResult add_phase_duration(PresentResult result, MonoInstant start, MonoInstant now) {
  // A failed result passes through unchanged and its time is not counted.
  if (!result) return result;
  RenderStats& stats = thread_render_stats();
  const TimeSpan elapsed = now > start ? TimeSpan::from(now - start) : TimeSpan{};
  stats.scene_composite_ms = add_time(stats.scene_composite_ms, elapsed);
  return result;
}

}  // namespace tavu::view3d
