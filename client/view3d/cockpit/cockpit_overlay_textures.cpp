/*
 * Draws cockpit overlays, and the glow that a muzzle flash throws on them, from cached textures.
 * An overlay is either a bitmap or a list of coloured spans; both forms are turned into 32-bit
 * pixel words, uploaded once as a static texture and then copied onto the view rectangle with an
 * alpha. For the glow, the youngest recent flash is chosen first, and its point and alpha then
 * drive two additive passes, each with its own texture. Textures belong to the one canvas recorded
 * in the cache as their creator.
 */
#include "client/view3d/cockpit/cockpit_overlay_textures.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <string>
#include <variant>

#include "client/view3d/cockpit/bitmap_window.h"
#include "client/view3d/raster/raster_math.h"
#include "support/log.h"

namespace tavu::view3d {

namespace {

using client_assets::OverlayBitmap;
using client_assets::OverlaySpans;
using client_assets::RgbaImage;

constexpr std::uint8_t kFreshAlpha = 255;   // ages 0 and 1
constexpr std::uint8_t kFadingAlpha = 115;  // ages 2 and 3
// A flash aged 4 or more gives no reaction.
constexpr std::uint32_t kReactionAges = 4;

constexpr float kNarrowRadius = 64.0f;
constexpr float kNarrowStrength = 36.975f;
constexpr float kWideRadius = 190.0f;
// One unit in the last place below the f32 nearest to 15.3.
constexpr float kWideStrength = std::bit_cast<float>(std::uint32_t{0x4174CCCC});
// The wide pass lights the half-transparent part of an overlay. Span masks hold just 0 and 255, so
// a span overlay gets no wide glow.
constexpr std::uint8_t kWideMaskMin = 13;
constexpr std::uint8_t kWideMaskMax = 127;

// Raises a zero side to 1, so that pixel buffers are never empty, textures have a valid size and
// the scale divisions have a nonzero divisor.
std::uint32_t side(std::uint32_t v) { return v < 1 ? 1 : v; }

std::uint32_t kind_of(const OverlayBitmap& overlay) { return std::holds_alternative<RgbaImage>(overlay) ? 1u : 2u; }

// Counts bytes for a bitmap but spans for a span list; the number serves as part of a cache key,
// where the kind keeps the two apart.
std::size_t data_length(const OverlayBitmap& overlay) {
  if (const auto* image = std::get_if<RgbaImage>(&overlay)) return image->pixels.size();
  return std::get<OverlaySpans>(overlay).spans.size();
}

// Identifies an overlay by address, kind, data length and size, not by its pixels. The overlay
// must therefore stay at one address with unchanged content for its cached texture to match.
std::string overlay_key(const OverlayBitmap& overlay) {
  return fmt::format("{}/{}/{}/{}/{}", static_cast<const void*>(&overlay), kind_of(overlay), data_length(overlay),
                     client_assets::overlay_width(overlay), client_assets::overlay_height(overlay));
}

// The side and the pass are in the key, but the point's coordinates and the view are not. The glow
// worked out for the first point on a side is reused for later points on that side.
std::string reaction_key(const OverlayBitmap& overlay, std::uint8_t right_side, ReactionPass pass) {
  return fmt::format("{}/{}/{}/{}/{}/{}/{}", static_cast<const void*>(&overlay), data_length(overlay),
                     client_assets::overlay_width(overlay), client_assets::overlay_height(overlay), kind_of(overlay),
                     right_side, pass == ReactionPass::Narrow ? 0 : 1);
}

bool oversized(const OverlayBitmap& overlay) {
  return client_assets::overlay_width(overlay) > kMaxOverlaySide ||
         client_assets::overlay_height(overlay) > kMaxOverlaySide;
}

// Spans are signed on the wire of the content: a stored 0xFFFFFFFB is -5.
std::int64_t span_coordinate(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// 255 where any span covers the pixel of the W x H grid, else 0. Spans are
// taken as they are: a span's pixels outside the grid are simply not there.
std::vector<std::uint8_t> span_mask(const OverlaySpans& spans, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  for (const auto& span : spans.spans) {
    const std::int64_t row = span_coordinate(span.row);
    if (row < 0 || row >= h) continue;
    const std::int64_t x0 = std::max<std::int64_t>(span_coordinate(span.x_start), 0);
    // x_end is inclusive, so a span from 3 to 5 covers three pixels. A span from 700 to 710 on a
    // grid 640 wide gets x1 = 639, below x0, and is skipped.
    const std::int64_t x1 = std::min<std::int64_t>(span_coordinate(span.x_end), std::int64_t{w} - 1);
    if (x1 < x0) continue;
    auto* line = mask.data() + static_cast<std::size_t>(row) * w;
    std::fill(line + x0, line + x1 + 1, std::uint8_t{255});
  }
  return mask;
}

std::vector<std::uint8_t> bitmap_mask(const RgbaImage& image, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(w) * h, 0);
  // Only the pixels the image's data holds are read: it may claim more.
  const HeldWindow held = held_window(image, 0, 0, w, h);
  // The mask takes the fourth byte of each pixel, its alpha. Pixels the data does not reach keep
  // the initial 0 and so receive no glow.
  for (std::int64_t j = held.first_row; !held.empty() && j < held.end_row; ++j) {
    const std::size_t row = static_cast<std::size_t>(j) * image.width;
    const std::int64_t end = held.end_column_of(j);
    for (std::int64_t i = held.first_column; i < end; ++i) {
      mask[static_cast<std::size_t>(j) * w + static_cast<std::size_t>(i)] =
          image.pixels[(row + static_cast<std::size_t>(i)) * 4 + 3];
    }
  }
  return mask;
}

// Rounds to a byte: 0.4 gives 0, 9.24 gives 9 and 300 gives 255. The range is checked before the
// cast because converting an out-of-range float is undefined; NaN fails the first test and gives
// 0.
std::uint8_t glow_alpha(float v) {
  const float r = std::round(v);
  if (!(r > 0.0f)) return 0;
  return r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
}

// A view of the words in native byte order, not a copy, so the vector must outlive its use.
std::span<const std::uint8_t> as_bytes(const std::vector<std::uint32_t>& words) {
  return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4};
}

ui2d::Canvas2D& texture_creator(OverlayTextureCache& cache, ui2d::Canvas2D& canvas) {
  // The cache destroys what it holds through its creator; adopt the canvas
  // when none was given.
  if (cache.texture_creator == nullptr) cache.texture_creator = &canvas;
  // Once a creator is recorded it stays: a later call with another canvas still creates and
  // destroys textures through the first one.
  return *cache.texture_creator;
}

// Creates a static texture of the words (W x H) with the blend mode and
// stores it under the key, replacing (and destroying) any texture there.
std::expected<ui2d::TextureHandle, std::string> make_texture(OverlayTextureCache& cache, ui2d::Canvas2D& canvas,
                                                             std::unordered_map<std::string, ui2d::TextureHandle>& map,
                                                             std::string key, const std::vector<std::uint32_t>& words,
                                                             std::uint32_t w, std::uint32_t h, SDL_BlendMode mode) {
  ui2d::Canvas2D& creator = texture_creator(cache, canvas);
  auto texture = creator.create_texture(static_cast<int>(w), static_cast<int>(h), ui2d::TextureAccess::Static);
  if (!texture) return std::unexpected(texture.error());
  auto ready = creator.set_texture_blend_mode(*texture, mode);
  // The pitch of a zero-width overlay is that of its one-pixel texture.
  if (ready) ready = creator.update_texture(*texture, as_bytes(words), static_cast<int>(4 * w));
  // The new texture is not in the map yet, so it has to be destroyed here or it would leak. The
  // map is untouched on this path, and a texture already under the key survives.
  if (!ready) {
    creator.destroy_texture(*texture);
    return std::unexpected(ready.error());
  }
  auto [it, inserted] = map.try_emplace(std::move(key), *texture);
  if (!inserted) {
    // Handle 0 marks a remembered overlay without a texture, so there is nothing to destroy. The
    // old texture goes after its replacement is fully ready.
    if (it->second != 0) creator.destroy_texture(it->second);
    it->second = *texture;
  }
  return *texture;
}

CockpitResult copy_onto_view(ui2d::Canvas2D& canvas, ui2d::TextureHandle texture, std::uint8_t alpha,
                             const ViewportRect& view) {
  // The alpha is set before each copy because it stays on the texture, and one glow texture is
  // drawn with different alphas as the flash ages.
  if (auto set = canvas.set_texture_alpha_mod(texture, alpha); !set) return set;
  // The unsigned view sizes are capped at INT_MAX before the cast, which would otherwise turn a
  // huge width negative.
  const SDL_Rect destination{view.x, view.y, static_cast<int>(std::min<std::uint32_t>(view.width, INT_MAX)),
                             static_cast<int>(std::min<std::uint32_t>(view.height, INT_MAX))};
  return canvas.copy_texture(texture, destination);
}

}  // namespace

ReactionPoint ReactionSource::point() const {
  // The sum is formed in 64 bits, so adding the offset cannot overflow before it is narrowed.
  return {x, static_cast<std::int32_t>(static_cast<std::int64_t>(y) + y_offset), right_side};
}

std::optional<ReactionSource> choose_reaction_source(std::span<const MuzzleFlashMark> marks) {
  const MuzzleFlashMark* best = nullptr;
  for (const MuzzleFlashMark& mark : marks) {
    if (mark.age >= kReactionAges) continue;
    // The lowest age wins, and the strict comparison keeps the first mark on a tie: ages 3, 1, 1
    // select the second mark.
    if (best == nullptr || mark.age < best->age) best = &mark;
  }
  if (best == nullptr) return std::nullopt;
  ReactionSource source;
  source.x = best->x;
  source.y = best->y;
  source.dx = best->dx;
  source.dy = best->dy;
  source.seed = best->seed;
  source.size = best->size;
  source.age = best->age;
  source.preset = best->preset;
  source.right_side = best->right_side;
  source.y_offset = 0;
  source.alpha = best->age <= 1 ? kFreshAlpha : kFadingAlpha;
  return source;
}

// Packs pixels as alpha, red, green, blue from the high byte down. An RGBA pixel of 255, 128, 0,
// 64 becomes 0x40FF8000. Words that nothing fills stay 0, fully transparent.
std::vector<std::uint32_t> overlay_pixels(const OverlayBitmap& overlay) {
  const std::uint32_t w = side(client_assets::overlay_width(overlay));
  const std::uint32_t h = side(client_assets::overlay_height(overlay));
  std::vector<std::uint32_t> words(static_cast<std::size_t>(w) * h, 0u);
  if (const auto* image = std::get_if<RgbaImage>(&overlay)) {
    // The smaller of the two counts bounds the loop, so short data leaves the tail transparent and
    // surplus data is ignored.
    const std::size_t count = std::min(words.size(), image->pixels.size() / 4);
    const std::uint8_t* px = image->pixels.data();
    for (std::size_t k = 0; k < count; ++k, px += 4) {
      words[k] = std::uint32_t{px[3]} << 24 | std::uint32_t{px[0]} << 16 | std::uint32_t{px[1]} << 8 | px[2];
    }
    return words;
  }
  const auto& spans = std::get<OverlaySpans>(overlay);
  for (const auto& span : spans.spans) {
    const std::int64_t row = span_coordinate(span.row);
    if (row < 0 || row >= std::int64_t{spans.height}) continue;
    const std::int64_t last = std::int64_t{spans.width} - 1;
    // Both ends are clamped into the grid, unlike in span_mask: a span from 700 to 710 on a width
    // of 640 becomes the single column 639. The inner max keeps the upper bound at 0 for a zero
    // width, since std::clamp needs low <= high; such a span is then skipped below.
    const std::int64_t x0 = std::clamp<std::int64_t>(span_coordinate(span.x_start), 0, std::max<std::int64_t>(last, 0));
    const std::int64_t x1 = std::clamp<std::int64_t>(span_coordinate(span.x_end), 0, std::max<std::int64_t>(last, 0));
    if (last < 0 || x1 < x0) continue;
    const std::uint32_t colour =
        0xFF000000u | std::uint32_t{span.colour.r} << 16 | std::uint32_t{span.colour.g} << 8 | span.colour.b;
    auto* line = words.data() + static_cast<std::size_t>(row) * w;
    // Later spans overwrite earlier ones where they overlap, so the list order decides the visible
    // colour.
    std::fill(line + x0, line + x1 + 1, colour);
  }
  return words;
}

std::vector<std::uint32_t> reaction_glow_pixels(const OverlayBitmap& overlay, const ViewportRect& view,
                                                const ReactionPoint& point, ReactionPass pass) {
  const std::uint32_t w = side(client_assets::overlay_width(overlay));
  const std::uint32_t h = side(client_assets::overlay_height(overlay));
  const std::vector<std::uint8_t> mask = std::holds_alternative<RgbaImage>(overlay)
                                             ? bitmap_mask(std::get<RgbaImage>(overlay), w, h)
                                             : span_mask(std::get<OverlaySpans>(overlay), w, h);
  // Maps the point from the view into a 640 x 480 space. With the view at x = 100 and 1280 wide, a
  // point at 740 lands on 320. The subtraction is done in 64 bits so that distant coordinates do
  // not overflow.
  const float cx = static_cast<float>(std::int64_t{point.x} - view.x) * 640.0f / static_cast<float>(side(view.width));
  const float cy = static_cast<float>(std::int64_t{point.y} - view.y) * 480.0f / static_cast<float>(side(view.height));
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  const bool narrow = pass == ReactionPass::Narrow;
  const std::uint32_t colour = narrow ? 0x00FF7C1Eu : 0x00FF963Cu;
  std::vector<std::uint32_t> words(static_cast<std::size_t>(w) * h, 0u);
  for (std::uint32_t j = 0; j < h; ++j) {
    // Overlay pixels are mapped into the same space, so the glow radii do not depend on the
    // overlay's resolution. Row 240 of 960 lies at 120.
    const float dy = static_cast<float>(j) * 480.0f / fh - cy;
    for (std::uint32_t i = 0; i < w; ++i) {
      const std::size_t at = static_cast<std::size_t>(j) * w + i;
      const std::uint8_t m = mask[at];
      // Where the overlay is transparent the word stays 0, so the glow falls on the overlay and
      // not on the scene behind it.
      if (m == 0) continue;
      if (!narrow && (m < kWideMaskMin || m > kWideMaskMax)) continue;
      const float d = std::hypot(static_cast<float>(i) * 640.0f / fw - cx, dy);
      std::uint8_t alpha = 0;
      if (narrow) {
        if (!(d < kNarrowRadius)) continue;
        const float fall = 1.0f - d / kNarrowRadius;
        // The falloff is quadratic and scaled by the overlay's own alpha. A mask of 255 at
        // distance 32 has fall = 0.5 and gives 36.975 * 0.25 = 9.24, stored as 9.
        alpha = glow_alpha(static_cast<float>(m) * kNarrowStrength * (fall * fall) / 255.0f);
      } else {
        if (!(d < kWideRadius)) continue;
        const float fall = 1.0f - d / kWideRadius;
        // Here the mask acts as a gate and does not scale the result. At distance 95 the fall is
        // 0.5, and about 15.3 * 0.25 = 3.8 is stored as 4.
        alpha = glow_alpha(kWideStrength * (fall * fall));
      }
      words[at] = std::uint32_t{alpha} << 24 | colour;
    }
  }
  return words;
}

CockpitResult forward_overlay_texture(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& view,
                                      const OverlayBitmap& overlay) {
  std::string key = overlay_key(overlay);
  auto found = cache.overlay_textures.find(key);
  if (found == cache.overlay_textures.end()) {
    const std::uint32_t w = client_assets::overlay_width(overlay);
    const std::uint32_t h = client_assets::overlay_height(overlay);
    if (oversized(overlay)) {
      // Remembered with no texture, so the line is written once.
      support::write_event_line(
          support::format_log_line("cockpit_overlay_skipped", {{"reason", "too_large"},
                                                               {"width", std::to_string(w)},
                                                               {"height", std::to_string(h)},
                                                               {"limit", std::to_string(kMaxOverlaySide)}}));
      cache.overlay_textures.emplace(std::move(key), ui2d::TextureHandle{0});
      return {};
    }
    // The key is passed as a copy because it is needed again for the lookup below. A failure
    // stores nothing, so the next call tries again.
    auto made = make_texture(cache, canvas, cache.overlay_textures, key, overlay_pixels(overlay), side(w), side(h),
                             SDL_BLENDMODE_BLEND);
    if (!made) return std::unexpected(made.error());
    found = cache.overlay_textures.find(key);
  }
  // An oversized overlay counts as success without drawing, both on the call that logs it and on
  // later ones, which find the zero handle.
  if (found->second == 0) return {};
  return copy_onto_view(canvas, found->second, 255, view);
}

CockpitResult cockpit_reaction_texture(OverlayTextureCache& cache, ui2d::Canvas2D& canvas, const ViewportRect& view,
                                       const OverlayBitmap& overlay, const ReactionPoint& point, std::uint8_t alpha) {
  // Skipped without a log line and before a key is built, so no entry is stored for it here.
  if (oversized(overlay)) return {};
  const std::uint32_t w = side(client_assets::overlay_width(overlay));
  const std::uint32_t h = side(client_assets::overlay_height(overlay));
  // Both passes are drawn with the same alpha, and their additive blend sums them over the
  // overlay. An error in the narrow pass returns before the wide one is drawn.
  for (const ReactionPass pass : {ReactionPass::Narrow, ReactionPass::Wide}) {
    std::string key = reaction_key(overlay, point.right_side, pass);
    auto found = cache.reaction_textures.find(key);
    if (found == cache.reaction_textures.end()) {
      auto made = make_texture(cache, canvas, cache.reaction_textures, key,
                               reaction_glow_pixels(overlay, view, point, pass), w, h, SDL_BLENDMODE_ADD);
      if (!made) return std::unexpected(made.error());
      found = cache.reaction_textures.find(key);
    }
    if (auto copied = copy_onto_view(canvas, found->second, alpha, view); !copied) return copied;
  }
  return {};
}

}  // namespace tavu::view3d
