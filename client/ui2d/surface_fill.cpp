#include "client/ui2d/surface_fill.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavu::ui2d {

namespace {

// SDL hands integer rectangles to its software renderer as floats and
// truncates them back; beyond 2^24 that rounds, and a float at or past 2^31
// becomes INT_MIN (what the x86-64 conversion gives).
int through_float(int v) {
  const float f = static_cast<float>(v);
  return f < 2147483648.0f ? static_cast<int>(f) : INT_MIN;
}

// x / 255 for x in [0, 65535], exact.
inline std::uint32_t div255(std::uint32_t x) { return (x * 0x8081u) >> 23; }

// One span [lo, hi) of one axis of a rectangle clipped to [c0, c1); empty
// when hi <= lo. 64 bits: x + w may pass INT_MAX.
struct Span {
  std::int64_t lo, hi;
};
Span clip_span(int at, int size, int c0, int c1) {
  const std::int64_t start = through_float(at);
  const std::int64_t length = std::max(through_float(size), 1);
  return {std::max<std::int64_t>(start, c0), std::min<std::int64_t>(start + length, c1)};
}

}  // namespace

std::optional<SurfaceFill> SurfaceFill::over(SDL_Surface* surface, std::optional<SDL_Rect> clip, SDL_Color color,
                                             SDL_BlendMode mode) {
  if (surface == nullptr || surface->format == nullptr || surface->pixels == nullptr) return std::nullopt;
  const Uint32 format = surface->format->format;
  const bool alpha = format == SDL_PIXELFORMAT_ARGB8888;
  if (!alpha && format != SDL_PIXELFORMAT_XRGB8888) return std::nullopt;
  if (mode != SDL_BLENDMODE_NONE && mode != SDL_BLENDMODE_BLEND && mode != SDL_BLENDMODE_ADD) return std::nullopt;

  SurfaceFill fill;
  fill.pixels_ = static_cast<std::uint8_t*>(surface->pixels);
  fill.pitch_ = surface->pitch;
  fill.x1_ = surface->w;
  fill.y1_ = surface->h;
  if (clip) {
    // An empty clip draws nothing, as in SDL.
    if (clip->w <= 0 || clip->h <= 0) {
      fill.x1_ = fill.y1_ = 0;
    } else {
      fill.x0_ = static_cast<int>(std::clamp<std::int64_t>(clip->x, 0, surface->w));
      fill.y0_ = static_cast<int>(std::clamp<std::int64_t>(clip->y, 0, surface->h));
      fill.x1_ = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{clip->x} + clip->w, 0, surface->w));
      fill.y1_ = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{clip->y} + clip->h, 0, surface->h));
    }
  }
  if (mode == SDL_BLENDMODE_NONE) {
    fill.mode_ = Mode::Write;
    fill.word_ = SDL_MapRGBA(surface->format, color.r, color.g, color.b, color.a);
    return fill;
  }
  const std::uint32_t a = color.a;
  if (mode == SDL_BLENDMODE_ADD) {
    fill.mode_ = Mode::Add;
    fill.add_word_ = (color.r * a / 255) << 16 | (color.g * a / 255) << 8 | (color.b * a / 255);
    fill.add_mask_ = alpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    return fill;
  }
  fill.mode_ = Mode::Blend;
  const std::uint16_t keep = static_cast<std::uint16_t>(255 - a);
  // Lanes in memory order of a little-endian word: B, G, R, then the top
  // byte, which XRGB8888 writes as 0.
  fill.add_[0] = static_cast<std::uint16_t>(color.b * a / 255);
  fill.add_[1] = static_cast<std::uint16_t>(color.g * a / 255);
  fill.add_[2] = static_cast<std::uint16_t>(color.r * a / 255);
  fill.add_[3] = alpha ? static_cast<std::uint16_t>(a) : 0;
  fill.keep_[0] = fill.keep_[1] = fill.keep_[2] = keep;
  fill.keep_[3] = alpha ? keep : 0;
  return fill;
}

void SurfaceFill::fill_span(std::uint32_t* row, int count) const {
  if (mode_ == Mode::Write) {
    std::fill_n(row, count, word_);
    return;
  }
  int i = 0;
  if (mode_ == Mode::Add) {
    const __m128i add = _mm_set1_epi32(static_cast<int>(add_word_));
    const __m128i mask = _mm_set1_epi32(static_cast<int>(add_mask_));
    for (; i + 4 <= count; i += 4) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_and_si128(_mm_adds_epu8(d, add), mask));
    }
    for (; i < count; ++i) {
      const std::uint32_t d = row[i];
      std::uint32_t out = d & 0xFF000000u;
      for (int lane = 0; lane < 3; ++lane) {
        const std::uint32_t sum = ((d >> (8 * lane)) & 0xFFu) + ((add_word_ >> (8 * lane)) & 0xFFu);
        out |= std::min(sum, 255u) << (8 * lane);
      }
      row[i] = out & add_mask_;
    }
    return;
  }
  if (count >= 4) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i add =
        _mm_set_epi16(static_cast<short>(add_[3]), static_cast<short>(add_[2]), static_cast<short>(add_[1]),
                      static_cast<short>(add_[0]), static_cast<short>(add_[3]), static_cast<short>(add_[2]),
                      static_cast<short>(add_[1]), static_cast<short>(add_[0]));
    const __m128i keep =
        _mm_set_epi16(static_cast<short>(keep_[3]), static_cast<short>(keep_[2]), static_cast<short>(keep_[1]),
                      static_cast<short>(keep_[0]), static_cast<short>(keep_[3]), static_cast<short>(keep_[2]),
                      static_cast<short>(keep_[1]), static_cast<short>(keep_[0]));
    const __m128i magic = _mm_set1_epi16(static_cast<short>(0x8081));
    for (; i + 4 <= count; i += 4) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
      // d * keep fits 16 bits (at most 255 * 255); / 255 exactly as
      // (x * 0x8081) >> 23.
      __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), keep);
      __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), keep);
      lo = _mm_add_epi16(_mm_srli_epi16(_mm_mulhi_epu16(lo, magic), 7), add);
      hi = _mm_add_epi16(_mm_srli_epi16(_mm_mulhi_epu16(hi, magic), 7), add);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_packus_epi16(lo, hi));
    }
  }
  for (; i < count; ++i) {
    const std::uint32_t d = row[i];
    std::uint32_t out = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const std::uint32_t c = (d >> (8 * lane)) & 0xFFu;
      out |= (div255(c * keep_[lane]) + add_[lane]) << (8 * lane);
    }
    row[i] = out;
  }
}

void SurfaceFill::fill_rects(std::span<const SDL_Rect> rects) const {
  for (const SDL_Rect& r : rects) {
    const Span xs = clip_span(r.x, r.w, x0_, x1_);
    const Span ys = clip_span(r.y, r.h, y0_, y1_);
    if (xs.hi <= xs.lo || ys.hi <= ys.lo) continue;
    const int count = static_cast<int>(xs.hi - xs.lo);
    for (std::int64_t y = ys.lo; y < ys.hi; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(pixels_ + y * pitch_) + xs.lo;
      fill_span(row, count);
    }
  }
}

void SurfaceFill::draw_points(std::span<const SDL_Point> points) const {
  for (const SDL_Point& p : points) {
    if (p.x < x0_ || p.x >= x1_ || p.y < y0_ || p.y >= y1_) continue;
    fill_span(reinterpret_cast<std::uint32_t*>(pixels_ + static_cast<std::ptrdiff_t>(p.y) * pitch_) + p.x, 1);
  }
}

}  // namespace tavu::ui2d
