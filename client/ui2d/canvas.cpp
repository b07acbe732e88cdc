#include "client/ui2d/canvas.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <emmintrin.h>

#include "client/ui2d/surface_blit.h"
#include "client/ui2d/surface_fill.h"
#include "support/try.h"

namespace tavu::ui2d {

namespace {

// A window surface at least this large is written with streaming stores
// when it is cleared or copied over whole: it is far beyond the caches, and
// they skip reading each line only to overwrite it.
constexpr std::size_t kStreamSurfaceBytes = std::size_t{1} << 20;

constexpr Uint32 kRgb = 0x00FFFFFFu;

// Words before the first 16-byte boundary of `out`, at most `words`.
std::size_t words_to_boundary(const Uint32* out, std::size_t words) {
  std::size_t x = 0;
  while (x < words && (reinterpret_cast<std::uintptr_t>(out + x) & 15u) != 0) ++x;
  return x;
}

// The words of a row without their alpha byte.
void copy_without_alpha(Uint32* __restrict out, const Uint32* __restrict in, std::size_t words) {
  for (std::size_t x = 0; x < words; ++x) out[x] = in[x] & kRgb;
}

// Streaming stores are weakly ordered: a band that used them fences before
// it ends, so the waiting thread sees every word.
void stream_fill(Uint32* out, std::size_t words, Uint32 word) {
  std::size_t x = words_to_boundary(out, words);
  std::fill_n(out, x, word);
  const __m128i v = _mm_set1_epi32(static_cast<int>(word));
  for (; x + 4 <= words; x += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), v);
  std::fill(out + x, out + words, word);
}

void stream_without_alpha(Uint32* out, const Uint32* in, std::size_t words) {
  std::size_t x = words_to_boundary(out, words);
  copy_without_alpha(out, in, x);
  const __m128i mask = _mm_set1_epi32(static_cast<int>(kRgb));
  for (; x + 4 <= words; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(v, mask));
  }
  copy_without_alpha(out + x, in + x, words - x);
}

DrawResult sdl_result(int rc) {
  if (rc == 0) return {};
  return std::unexpected(std::string(SDL_GetError()));
}

// A clear covers the whole surface whatever the clip, in the colour as the
// surface's format maps it (`word`); in bands when there are any.
void fill_surface(SDL_Surface* surface, Uint32 word, const RowBands& bands) {
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  const int pitch = surface->pitch, width = surface->w;
  const bool stream = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(surface->h) >= kStreamSurfaceBytes;
  const auto fill = [pixels, pitch, width, word, stream](int first, int end) {
    for (int y = first; y < end; ++y) {
      auto* row = reinterpret_cast<Uint32*>(pixels + static_cast<std::ptrdiff_t>(y) * pitch);
      if (stream) {
        stream_fill(row, static_cast<std::size_t>(width), word);
      } else {
        std::fill_n(row, width, word);
      }
    }
    if (stream) _mm_sfence();
  };
  if (bands) {
    bands(surface->h, fill);
  } else {
    fill(0, surface->h);
  }
}

SDL_Texture* as_texture(TextureHandle handle) { return reinterpret_cast<SDL_Texture*>(handle); }

// SDL counts in int.
template <class T>
bool too_many(std::span<const T> items) {
  return items.size() > static_cast<std::size_t>(SDL_MAX_SINT32);
}

}  // namespace

DrawResult Canvas2D::points(std::span<const SDL_Point> points) {
  for (const SDL_Point& p : points) {
    if (auto r = point(p.x, p.y); !r) return r;
  }
  return {};
}

DrawResult Canvas2D::fill_rects(std::span<const SDL_Rect> rects) {
  for (const SDL_Rect& rect : rects) {
    if (auto r = fill_rect(rect); !r) return r;
  }
  return {};
}

DrawResult Canvas2D::fill_rect_layers(std::span<const RectLayer> layers, const AddTile* /*tile*/) {
  for (const RectLayer& layer : layers) {
    if (auto r = set_draw_color(layer.color); !r) return r;
    if (layer.rects.empty()) continue;
    if (auto r = fill_rects(layer.rects); !r) return r;
  }
  return {};
}

bool all_words_opaque(std::span<const std::uint8_t> bytes) {
  const std::size_t words = bytes.size() / 4;
  const std::uint8_t* p = bytes.data();
  std::size_t i = 0;
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 16 <= words; i += 16) {
    const auto* v = reinterpret_cast<const __m128i*>(p + i * 4);
    const __m128i all = _mm_and_si128(_mm_and_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                      _mm_and_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF) return false;
  }
  for (; i < words; ++i) {
    if (p[i * 4 + 3] != 0xFFu) return false;
  }
  return true;
}

std::expected<bool, std::string> Canvas2D::update_texture_seeing_opacity(TextureHandle texture,
                                                                         std::span<const std::uint8_t> pixels,
                                                                         int pitch) {
  const bool opaque = all_words_opaque(pixels);
  TAVU_TRY(update_texture(texture, pixels, pitch));
  return opaque;
}

SdlCanvas::SdlCanvas(SDL_Renderer* renderer, SDL_Surface* target) : renderer_(renderer), target_(target) {}
SdlCanvas::~SdlCanvas() = default;
SdlCanvas::SdlCanvas(SdlCanvas&&) noexcept = default;
SdlCanvas& SdlCanvas::operator=(SdlCanvas&&) noexcept = default;

SdlCanvas::SdlCanvas(SDL_Renderer* renderer) : renderer_(renderer) {
  SDL_RendererInfo info{};
  window_software_ = renderer != nullptr && SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr &&
                     std::string_view(info.name) == "software" && SDL_RenderGetWindow(renderer) != nullptr;
}

SDL_Surface* SdlCanvas::direct_surface() {
  SDL_Surface* surface = target_;
  if (surface == nullptr && window_software_) {
    SDL_Window* window = SDL_RenderGetWindow(renderer_);
    // SDL 2 on the desktop keeps drawing into a hidden window's surface (the
    // benchmarks draw into hidden windows); a minimised one is left to SDL.
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) return nullptr;
    surface = SDL_GetWindowSurface(window);
  }
  if (surface == nullptr || surface->format == nullptr) return nullptr;
  const Uint32 format = surface->format->format;
  if (format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_XRGB8888) return nullptr;
  if (SDL_GetRenderTarget(renderer_) != nullptr) return nullptr;
  float sx = 0, sy = 0;
  SDL_RenderGetScale(renderer_, &sx, &sy);
  if (sx != 1.0f || sy != 1.0f) return nullptr;
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(renderer_, &lw, &lh);
  // The shell's window at its preset's size has a logical size of its own
  // size: every pixel maps onto itself.
  if ((lw != 0 || lh != 0) && (lw != surface->w || lh != surface->h)) return nullptr;
  SDL_Rect viewport{};
  SDL_RenderGetViewport(renderer_, &viewport);
  if (viewport.x != 0 || viewport.y != 0 || viewport.w != surface->w || viewport.h != surface->h) return nullptr;
  return surface;
}

std::optional<SDL_Rect> SdlCanvas::renderer_clip() {
  if (SDL_RenderIsClipEnabled(renderer_) != SDL_TRUE) return std::nullopt;
  SDL_Rect rect{};
  SDL_RenderGetClipRect(renderer_, &rect);
  return rect;
}

void SdlCanvas::begin_batch() {
  if (batch_depth_++ > 0) return;
  batch_ = {};
  SDL_Surface* surface = direct_surface();
  // A surface that must be locked is locked per draw, outside batches.
  if (surface == nullptr || SDL_MUSTLOCK(surface)) return;
  if (SDL_GetRenderDrawColor(renderer_, &batch_.color.r, &batch_.color.g, &batch_.color.b, &batch_.color.a) != 0 ||
      SDL_GetRenderDrawBlendMode(renderer_, &batch_.mode) != 0) {
    return;
  }
  batch_.clip = renderer_clip();
  batch_.surface = surface;
}

void SdlCanvas::end_batch() {
  if (batch_depth_ > 0 && --batch_depth_ == 0) {
    write_pending_clear();
    batch_ = {};
  }
}

void SdlCanvas::set_target_surface(SDL_Surface* target) {
  write_pending_clear();
  target_ = target;
}

template <class Draw>
std::optional<DrawResult> SdlCanvas::draw_direct(Draw&& draw) {
  if (batching()) {
    if (batch_.queued) {
      if (SDL_RenderFlush(renderer_) != 0) return DrawResult(std::unexpected(std::string(SDL_GetError())));
      batch_.queued = false;
    }
    const std::optional<SurfaceFill> fill = SurfaceFill::over(batch_.surface, batch_.clip, batch_.color, batch_.mode);
    if (!fill) return std::nullopt;
    draw(*fill);
    return DrawResult();
  }
  SDL_Surface* surface = direct_surface();
  if (surface == nullptr) return std::nullopt;
  SDL_Color color{};
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  if (SDL_GetRenderDrawColor(renderer_, &color.r, &color.g, &color.b, &color.a) != 0 ||
      SDL_GetRenderDrawBlendMode(renderer_, &mode) != 0) {
    return std::nullopt;
  }
  const std::optional<SDL_Rect> clip = renderer_clip();
  // Whatever SDL still holds queued lands first, so the order of draws holds.
  if (SDL_RenderFlush(renderer_) != 0) return DrawResult(std::unexpected(std::string(SDL_GetError())));
  const bool lock = SDL_MUSTLOCK(surface);
  if (lock && SDL_LockSurface(surface) != 0) return std::nullopt;
  const std::optional<SurfaceFill> fill = SurfaceFill::over(surface, clip, color, mode);
  if (fill) draw(*fill);
  if (lock) SDL_UnlockSurface(surface);
  if (!fill) return std::nullopt;
  return DrawResult();
}

DrawResult SdlCanvas::set_draw_color(CanvasColor c) {
  auto set = sdl_result(SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a));
  if (set) batch_.color = {c.r, c.g, c.b, c.a};
  return set;
}

std::expected<SDL_BlendMode, std::string> SdlCanvas::blend_mode() {
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  if (SDL_GetRenderDrawBlendMode(renderer_, &mode) != 0) return std::unexpected(std::string(SDL_GetError()));
  return mode;
}

DrawResult SdlCanvas::set_blend_mode(SDL_BlendMode mode) {
  auto set = sdl_result(SDL_SetRenderDrawBlendMode(renderer_, mode));
  if (set) batch_.mode = mode;
  return set;
}

DrawResult SdlCanvas::clear() {
  if (batching()) {
    // What SDL holds queued lands now, under the clear, so nothing but the
    // clear is owed to the surface until it is written.
    if (SDL_RenderFlush(renderer_) != 0) return std::unexpected(std::string(SDL_GetError()));
    batch_.queued = false;
    const SDL_Color& c = batch_.color;
    pending_clear_ = SDL_MapRGBA(batch_.surface->format, c.r, c.g, c.b, c.a);
    return {};
  }
  if (auto done = clear_direct()) return *done;
  return queued(sdl_result(SDL_RenderClear(renderer_)));
}

std::optional<DrawResult> SdlCanvas::clear_direct() {
  // One thread filling the whole window is a large share of a big frame;
  // in bands the same words land sooner.
  if (!row_bands_) return std::nullopt;
  SDL_Surface* surface = direct_surface();
  if (surface == nullptr) return std::nullopt;
  SDL_Color c{};
  if (SDL_GetRenderDrawColor(renderer_, &c.r, &c.g, &c.b, &c.a) != 0) return std::nullopt;
  if (SDL_RenderFlush(renderer_) != 0) return DrawResult(std::unexpected(std::string(SDL_GetError())));
  const bool lock = SDL_MUSTLOCK(surface);
  if (lock && SDL_LockSurface(surface) != 0) return std::nullopt;
  fill_surface(surface, SDL_MapRGBA(surface->format, c.r, c.g, c.b, c.a), row_bands_);
  if (lock) SDL_UnlockSurface(surface);
  return DrawResult();
}

void SdlCanvas::write_pending_clear() {
  surface_holds_ = 0;
  if (!pending_clear_) return;
  fill_surface(batch_.surface, *std::exchange(pending_clear_, std::nullopt), row_bands_);
}

DrawResult SdlCanvas::fill_rect(const SDL_Rect& rect) { return fill_rects({&rect, 1}); }
DrawResult SdlCanvas::outline_rect(const SDL_Rect& rect) {
  write_pending_clear();
  return queued(sdl_result(SDL_RenderDrawRect(renderer_, &rect)));
}
DrawResult SdlCanvas::line(int x1, int y1, int x2, int y2) {
  write_pending_clear();
  return queued(sdl_result(SDL_RenderDrawLine(renderer_, x1, y1, x2, y2)));
}
DrawResult SdlCanvas::lines(std::span<const SDL_Point> points) {
  write_pending_clear();
  if (too_many(points)) return std::unexpected(std::string("too many points"));
  return queued(sdl_result(SDL_RenderDrawLines(renderer_, points.data(), static_cast<int>(points.size()))));
}
DrawResult SdlCanvas::point(int x, int y) {
  const SDL_Point p{x, y};
  return points({&p, 1});
}
DrawResult SdlCanvas::points(std::span<const SDL_Point> points) {
  write_pending_clear();
  if (points.empty()) return {};
  if (too_many(points)) return std::unexpected(std::string("too many points"));
  if (auto done = draw_direct([&](const SurfaceFill& fill) { fill.draw_points(points); })) return *done;
  return queued(sdl_result(SDL_RenderDrawPoints(renderer_, points.data(), static_cast<int>(points.size()))));
}
DrawResult SdlCanvas::fill_rects(std::span<const SDL_Rect> rects) {
  write_pending_clear();
  if (rects.empty()) return {};
  if (too_many(rects)) return std::unexpected(std::string("too many rectangles"));
  if (auto done = draw_direct([&](const SurfaceFill& fill) { fill.fill_rects(rects); })) return *done;
  return queued(sdl_result(SDL_RenderFillRects(renderer_, rects.data(), static_cast<int>(rects.size()))));
}
DrawResult SdlCanvas::fill_rect_layers(std::span<const RectLayer> layers, const AddTile* tile) {
  write_pending_clear();
  if (layers.empty()) return {};
  for (const RectLayer& layer : layers) {
    if (too_many(layer.rects)) return std::unexpected(std::string("too many rectangles"));
  }
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  if (SDL_GetRenderDrawBlendMode(renderer_, &mode) == 0 && mode == SDL_BLENDMODE_ADD) {
    // The fill's colour is the last layer's, the one the renderer is left with.
    const CanvasColor last = layers.back().color;
    if (auto set = set_draw_color(last); !set) return set;
    if (auto done = draw_direct([&](const SurfaceFill& fill) { fill.add_layers(layers, tile); })) { return *done; }
  }
  return Canvas2D::fill_rect_layers(layers);
}

DrawResult SdlCanvas::set_clip(std::optional<SDL_Rect> rect) {
  auto set = sdl_result(SDL_RenderSetClipRect(renderer_, rect ? &*rect : nullptr));
  // Read back as SDL keeps it.
  if (batching()) batch_.clip = renderer_clip();
  return set;
}

std::expected<std::optional<SDL_Rect>, std::string> SdlCanvas::clip() { return renderer_clip(); }

DrawResult SdlCanvas::read_pixels(const SDL_Rect& rect, std::span<std::uint32_t> out) {
  write_pending_clear();
  if (rect.w < 0 || rect.h < 0 || out.size() < static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h)) {
    return std::unexpected(std::string("read buffer too small"));
  }
  return sdl_result(SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_ARGB8888, out.data(), rect.w * 4));
}

std::expected<TextureHandle, std::string> SdlCanvas::create_texture(int width, int height, TextureAccess access) {
  SDL_Texture* texture = SDL_CreateTexture(
      renderer_, SDL_PIXELFORMAT_ARGB8888,
      access == TextureAccess::Streaming ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC, width, height);
  if (texture == nullptr) return std::unexpected(std::string(SDL_GetError()));
  const auto handle = reinterpret_cast<TextureHandle>(texture);
  if (surface_holds_ == handle) surface_holds_ = 0;
  // A handle SDL hands out again after a destroy elsewhere starts afresh.
  if (access == TextureAccess::Static) {
    texels_[handle] = nullptr;
  } else {
    texels_.erase(handle);
  }
  return handle;
}

DrawResult SdlCanvas::update_texture(TextureHandle texture, std::span<const std::uint8_t> pixels, int pitch) {
  if (surface_holds_ == texture) surface_holds_ = 0;
  int w = 0, h = 0;
  if (SDL_QueryTexture(as_texture(texture), nullptr, nullptr, &w, &h) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  // SDL reads h rows of `pitch` bytes; a shorter buffer would be read past.
  if (pitch < w * 4 || pixels.size() < static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h)) {
    return std::unexpected(std::string("texture pixels too short"));
  }
  if (auto done = update_streaming_banded(texture, pixels, pitch, w, h)) return *done;
  auto updated = sdl_result(SDL_UpdateTexture(as_texture(texture), nullptr, pixels.data(), pitch));
  if (const auto found = texels_.find(texture); found != texels_.end()) {
    // Static textures are uploaded once; their words are kept for the
    // direct stretched copy.
    found->second = updated ? std::make_unique<TexelRuns>(w, h, pixels, pitch) : nullptr;
  }
  return updated;
}

std::expected<bool, std::string> SdlCanvas::update_texture_seeing_opacity(TextureHandle texture,
                                                                          std::span<const std::uint8_t> pixels,
                                                                          int pitch) {
  if (surface_holds_ == texture) surface_holds_ = 0;
  int w = 0, h = 0;
  if (SDL_QueryTexture(as_texture(texture), nullptr, nullptr, &w, &h) != 0) {
    return std::unexpected(std::string(SDL_GetError()));
  }
  // Looked at on the way where the texture's rows are the whole of `pixels`.
  if (w > 0 && pitch == w * 4 && pixels.size() == static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h)) {
    std::atomic<bool> opaque{true};
    if (auto done = update_streaming_banded(texture, pixels, pitch, w, h, &opaque)) {
      if (!*done) return support::forward_error(*done);
      return opaque.load(std::memory_order_relaxed);
    }
  }
  return Canvas2D::update_texture_seeing_opacity(texture, pixels, pitch);
}

DrawResult SdlCanvas::set_texture_blend_mode(TextureHandle texture, SDL_BlendMode mode) {
  return sdl_result(SDL_SetTextureBlendMode(as_texture(texture), mode));
}

DrawResult SdlCanvas::set_texture_alpha_mod(TextureHandle texture, std::uint8_t alpha) {
  return sdl_result(SDL_SetTextureAlphaMod(as_texture(texture), alpha));
}

bool SdlCanvas::inside_surface_and_clip(const SDL_Surface* surface, const SDL_Rect& dst) {
  const auto inside = [&](const SDL_Rect& outer) {
    return dst.x >= outer.x && dst.y >= outer.y && std::int64_t{dst.x} + dst.w <= std::int64_t{outer.x} + outer.w &&
           std::int64_t{dst.y} + dst.h <= std::int64_t{outer.y} + outer.h;
  };
  if (!inside({0, 0, surface->w, surface->h})) return false;
  const std::optional<SDL_Rect> clip = renderer_clip();
  return !clip || inside(*clip);
}

std::optional<DrawResult> SdlCanvas::update_streaming_banded(TextureHandle texture,
                                                             std::span<const std::uint8_t> pixels, int pitch, int width,
                                                             int height, std::atomic<bool>* opaque) {
  if (!row_bands_) return std::nullopt;
  int access = 0;
  Uint32 format = 0;
  SDL_Texture* t = as_texture(texture);
  if (SDL_QueryTexture(t, &format, &access, nullptr, nullptr) != 0 || access != SDL_TEXTUREACCESS_STREAMING) {
    return std::nullopt;
  }
  // While a clear is owed over the whole surface, a texture of the
  // surface's size that is set to be copied plainly will most likely be
  // copied over it next (a frame as opaque as the last one): its words go
  // onto the surface on their way into the texture, and that copy, if it
  // comes before anything else, finds them there. Whatever else comes first
  // writes the owed clear over them.
  SDL_Surface* surface = batch_.surface;
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  const bool ahead = pending_clear_ && surface != nullptr && format == SDL_PIXELFORMAT_ARGB8888 &&
                     width == surface->w && height == surface->h && SDL_GetTextureBlendMode(t, &mode) == 0 &&
                     mode == SDL_BLENDMODE_NONE;
  void* locked = nullptr;
  int locked_pitch = 0;
  // The lock hands out the texture's own rows (or, on renderers that keep
  // textures elsewhere, rows uploaded whole at the unlock): the same bytes
  // as SDL_UpdateTexture, copied by several threads.
  if (SDL_LockTexture(t, nullptr, &locked, &locked_pitch) != 0) return std::nullopt;
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  auto* target = ahead ? static_cast<std::uint8_t*>(surface->pixels) : nullptr;
  const int target_pitch = ahead ? surface->pitch : 0;
  const bool keep_alpha = ahead && surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  const bool stream = row_bytes * static_cast<std::size_t>(height) >= kStreamSurfaceBytes;
  row_bands_(height, [&](int first, int end) {
    bool band_opaque = true;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * pitch;
      std::memcpy(static_cast<std::uint8_t*>(locked) + static_cast<std::ptrdiff_t>(y) * locked_pitch, row, row_bytes);
      if (target != nullptr) {
        // As the plain copy writes them (see copy_streaming_direct).
        auto* out = reinterpret_cast<Uint32*>(target + static_cast<std::ptrdiff_t>(y) * target_pitch);
        const auto* in = reinterpret_cast<const Uint32*>(row);
        if (keep_alpha) {
          std::memcpy(out, in, row_bytes);
        } else if (stream) {
          stream_without_alpha(out, in, static_cast<std::size_t>(width));
        } else {
          copy_without_alpha(out, in, static_cast<std::size_t>(width));
        }
      }
      // The row is still in the cache: its alpha bytes cost little now.
      if (opaque != nullptr && band_opaque) band_opaque = all_words_opaque({row, row_bytes});
    }
    if (target != nullptr && stream && !keep_alpha) _mm_sfence();
    if (!band_opaque) opaque->store(false, std::memory_order_relaxed);
  });
  SDL_UnlockTexture(t);
  if (ahead) surface_holds_ = texture;
  return DrawResult();
}

std::optional<DrawResult> SdlCanvas::copy_streaming_direct(TextureHandle texture, const SDL_Rect& dst) {
  // A plain copy at the texture's own size is SDL's unscaled blit: on the
  // software renderer the texture's rows as they stand, which the bands
  // copy at once.
  if (!row_bands_) return std::nullopt;
  SDL_Texture* t = as_texture(texture);
  Uint32 format = 0;
  int access = 0, w = 0, h = 0;
  if (SDL_QueryTexture(t, &format, &access, &w, &h) != 0 || access != SDL_TEXTUREACCESS_STREAMING ||
      format != SDL_PIXELFORMAT_ARGB8888 || dst.w != w || dst.h != h) {
    return std::nullopt;
  }
  SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
  Uint8 alpha = 0, r = 0, g = 0, b = 0;
  if (SDL_GetTextureBlendMode(t, &mode) != 0 || SDL_GetTextureAlphaMod(t, &alpha) != 0 ||
      SDL_GetTextureColorMod(t, &r, &g, &b) != 0 || mode != SDL_BLENDMODE_NONE || alpha != 0xFF ||
      (r & g & b) != 0xFF) {
    return std::nullopt;
  }
  SDL_Surface* surface = direct_surface();
  if (surface == nullptr || !inside_surface_and_clip(surface, dst)) return std::nullopt;
  const bool whole = dst.x == 0 && dst.y == 0 && dst.w == surface->w && dst.h == surface->h;
  if (whole && surface_holds_ == texture && surface == batch_.surface) {
    // Its upload already put these words there, over the owed clear.
    pending_clear_.reset();
    surface_holds_ = 0;
    return DrawResult();
  }
  if (SDL_RenderFlush(renderer_) != 0) return DrawResult(std::unexpected(std::string(SDL_GetError())));
  // The software renderer's lock hands out the texture's surface rows, which
  // hold what was last uploaded.
  void* texels = nullptr;
  int texel_pitch = 0;
  if (SDL_LockTexture(t, nullptr, &texels, &texel_pitch) != 0) return std::nullopt;
  const bool lock = SDL_MUSTLOCK(surface);
  if (lock && SDL_LockSurface(surface) != 0) {
    SDL_UnlockTexture(t);
    return std::nullopt;
  }
  // Every word of a copy over the whole surface is the texture's: a clear
  // still owed to it would only be overwritten.
  if (whole) {
    pending_clear_.reset();
    surface_holds_ = 0;
  } else {
    write_pending_clear();
  }
  // SDL copies the words onto ARGB8888 as they are and onto XRGB8888
  // without their alpha byte.
  const bool keep_alpha = surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  auto* target = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(dst.x) * 4;
  const int target_pitch = surface->pitch, top = dst.y;
  const auto row_words = static_cast<std::size_t>(w);
  const bool stream = row_words * 4 * static_cast<std::size_t>(h) >= kStreamSurfaceBytes;
  row_bands_(h, [&](int first, int end) {
    for (int y = first; y < end; ++y) {
      auto* out = reinterpret_cast<Uint32*>(target + static_cast<std::ptrdiff_t>(top + y) * target_pitch);
      const auto* in = reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(texels) +
                                                       static_cast<std::ptrdiff_t>(y) * texel_pitch);
      if (keep_alpha) {
        std::memcpy(out, in, row_words * 4);
      } else if (stream) {
        stream_without_alpha(out, in, row_words);
      } else {
        copy_without_alpha(out, in, row_words);
      }
    }
    if (stream) _mm_sfence();
  });
  if (lock) SDL_UnlockSurface(surface);
  SDL_UnlockTexture(t);
  return DrawResult();
}

std::optional<DrawResult> SdlCanvas::copy_direct(TextureHandle texture, const SDL_Rect& dst) {
  const auto found = texels_.find(texture);
  if (found == texels_.end() || found->second == nullptr) return std::nullopt;
  const TexelRuns& texels = *found->second;
  if (dst.w <= 0 || dst.h <= 0) return std::nullopt;
  const bool same_size = dst.w == texels.width() && dst.h == texels.height();
  // SDL's 16.16 steps hold these sizes.
  if (texels.width() > 32767 || texels.height() > 32767 || dst.w > 65535 || dst.h > 65535) return std::nullopt;
  SDL_Texture* t = as_texture(texture);
  SDL_BlendMode mode = SDL_BLENDMODE_NONE;
  Uint8 alpha = 0, r = 0, g = 0, b = 0;
  SDL_ScaleMode scale = SDL_ScaleModeNearest;
  if (SDL_GetTextureBlendMode(t, &mode) != 0 || SDL_GetTextureAlphaMod(t, &alpha) != 0 ||
      SDL_GetTextureColorMod(t, &r, &g, &b) != 0 || SDL_GetTextureScaleMode(t, &scale) != 0) {
    return std::nullopt;
  }
  if ((mode != SDL_BLENDMODE_BLEND && mode != SDL_BLENDMODE_ADD) || (r & g & b) != 0xFF ||
      scale != SDL_ScaleModeNearest) {
    return std::nullopt;
  }
  // At the texture's own size SDL blends plain BLEND copies with its
  // per-pixel alpha blitters, which round differently; ADD and BLEND under
  // an alpha modulation take the same arithmetic as the stretched copies.
  if (same_size && mode == SDL_BLENDMODE_BLEND && alpha == 0xFF) return std::nullopt;
  SDL_Surface* surface = direct_surface();
  // Wholly inside the surface and the clip: SDL clips a stretched copy by
  // recomputing its source rectangle, which this path does not.
  if (surface == nullptr || !inside_surface_and_clip(surface, dst)) return std::nullopt;
  if (SDL_RenderFlush(renderer_) != 0) return DrawResult(std::unexpected(std::string(SDL_GetError())));
  const bool lock = SDL_MUSTLOCK(surface);
  if (lock && SDL_LockSurface(surface) != 0) return std::nullopt;
  texels.stretch_onto(surface, dst, mode == SDL_BLENDMODE_ADD, alpha, row_bands_);
  if (lock) SDL_UnlockSurface(surface);
  return DrawResult();
}

DrawResult SdlCanvas::copy_texture(TextureHandle texture, std::optional<SDL_Rect> destination) {
  // A plain copy of a streaming texture takes the pending clear into
  // account itself; everything else draws over it.
  if (destination) {
    if (auto done = copy_streaming_direct(texture, *destination)) return *done;
  }
  write_pending_clear();
  if (destination) {
    if (auto done = copy_direct(texture, *destination)) return *done;
  }
  return queued(
      sdl_result(SDL_RenderCopy(renderer_, as_texture(texture), nullptr, destination ? &*destination : nullptr)));
}

void SdlCanvas::destroy_texture(TextureHandle texture) {
  if (surface_holds_ == texture) surface_holds_ = 0;
  texels_.erase(texture);
  SDL_DestroyTexture(as_texture(texture));
}

}  // namespace tavu::ui2d
