#include "client/ui2d/surface_fill.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace tavu::ui2d {

namespace {

// SDL hands integer rectangles to its software renderer as floats and
// truncates them back; beyond 2^24 that rounds, and a float at or past 2^31
// becomes INT_MIN (what the x86-64 conversion gives).
[[gnu::always_inline]] inline int through_float(int v) {
  if (v >= -16777216 && v <= 16777216) return v;  // exact in float
  const float f = static_cast<float>(v);
  return f < 2147483648.0f ? static_cast<int>(f) : INT_MIN;
}

// One span [lo, hi) of one axis of a rectangle clipped to [c0, c1); empty
// when hi <= lo. 64 bits: x + w may pass INT_MAX.
struct Span {
  std::int64_t lo, hi;
};
[[gnu::always_inline]] inline Span clip_span(int at, int size, int c0, int c1) {
  const std::int64_t start = through_float(at);
  const std::int64_t length = std::max(through_float(size), 1);
  return {std::max<std::int64_t>(start, c0), std::min<std::int64_t>(start + length, c1)};
}

// What ADD adds per channel for a colour, in a word's B, G, R lanes.
std::uint32_t add_amounts(CanvasColor c) {
  const std::uint32_t a = c.a;
  return (c.r * a / 255) << 16 | (c.g * a / 255) << 8 | (c.b * a / 255);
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
    fill.add_word_ = add_amounts({color.r, color.g, color.b, color.a});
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

namespace {

// One way of writing pixels, for 4, 2 and 1 pixels at a time.
struct WriteOp {
  __m128i word;
  void four(std::uint32_t* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), word); }
  void two(std::uint32_t* p) const { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), word); }
  void one(std::uint32_t* p) const { *p = static_cast<std::uint32_t>(_mm_cvtsi128_si32(word)); }
};

// Saturating add per byte, then the bits kept (the top byte of XRGB8888
// words is written as 0).
struct AddOp {
  __m128i add, mask;
  __m128i apply(__m128i d) const { return _mm_and_si128(_mm_adds_epu8(d, add), mask); }
  void four(std::uint32_t* p) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), apply(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  void two(std::uint32_t* p) const {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), apply(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  void one(std::uint32_t* p) const {
    *p = static_cast<std::uint32_t>(_mm_cvtsi128_si32(apply(_mm_cvtsi32_si128(static_cast<int>(*p)))));
  }
};

// add + d * keep / 255 per 16-bit lane, two pixels to a register. d * keep
// fits 16 bits (at most 255 * 255), and x / 255 is exactly
// (x * 0x8081) >> 23 there.
struct BlendOp {
  __m128i add, keep, magic, zero;
  __m128i lanes(__m128i d16) const {
    const __m128i x = _mm_mullo_epi16(d16, keep);
    return _mm_add_epi16(_mm_srli_epi16(_mm_mulhi_epu16(x, magic), 7), add);
  }
  void four(std::uint32_t* p) const {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packus_epi16(lanes(_mm_unpacklo_epi8(d, zero)), lanes(_mm_unpackhi_epi8(d, zero))));
  }
  void two(std::uint32_t* p) const {
    const __m128i x = lanes(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(x, x));
  }
  void one(std::uint32_t* p) const {
    const __m128i x = lanes(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(*p)), zero));
    *p = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(x, x)));
  }
};

template <class Op>
inline void fill_row(const Op& op, std::uint32_t* row, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) op.four(row + i);
  if (i + 2 <= count) {
    op.two(row + i);
    i += 2;
  }
  if (i < count) op.one(row + i);
}

__m128i lanes16(const std::uint16_t (&v)[4]) {
  return _mm_set_epi16(static_cast<short>(v[3]), static_cast<short>(v[2]), static_cast<short>(v[1]),
                       static_cast<short>(v[0]), static_cast<short>(v[3]), static_cast<short>(v[2]),
                       static_cast<short>(v[1]), static_cast<short>(v[0]));
}

}  // namespace

template <class Draw>
void SurfaceFill::with_op(Draw&& draw) const {
  switch (mode_) {
    case Mode::Write: draw(WriteOp{_mm_set1_epi32(static_cast<int>(word_))}); break;
    case Mode::Add:
      draw(AddOp{_mm_set1_epi32(static_cast<int>(add_word_)), _mm_set1_epi32(static_cast<int>(add_mask_))});
      break;
    case Mode::Blend:
      draw(BlendOp{lanes16(add_), lanes16(keep_), _mm_set1_epi16(static_cast<short>(0x8081)), _mm_setzero_si128()});
      break;
  }
}

// A rectangle as SDL draws it: wholly inside a clip small enough for every
// coordinate in it to pass through a float unchanged (the usual case), it is
// taken as it is; otherwise it goes through SDL's float round trip, sizes
// below 1 become 1, and it is clipped.
[[gnu::always_inline]] inline bool SurfaceFill::clipped(const SDL_Rect& r, Box& out) const {
  if (x1_ <= 16777216 && y1_ <= 16777216 && r.w >= 1 && r.h >= 1 && r.x >= x0_ && r.y >= y0_ && r.x <= x1_ - r.w &&
      r.y <= y1_ - r.h) {
    out = {r.x, r.y, std::int64_t{r.x} + r.w, std::int64_t{r.y} + r.h};
    return true;
  }
  const Span xs = clip_span(r.x, r.w, x0_, x1_);
  const Span ys = clip_span(r.y, r.h, y0_, y1_);
  if (xs.hi <= xs.lo || ys.hi <= ys.lo) return false;
  out = {xs.lo, ys.lo, xs.hi, ys.hi};
  return true;
}

namespace {

// Applies `op` to `rows` rows of `count` words from `at`, `pitch` bytes apart.
template <class Op>
[[gnu::always_inline]] inline void fill_block(const Op& op, std::uint8_t* at, std::ptrdiff_t pitch, int count,
                                              std::int64_t rows) {
  std::uint8_t* const end = at + rows * pitch;
  // Text squares and bars: narrow columns are the common case.
  if (count == 2) {
    for (; at != end; at += pitch) op.two(reinterpret_cast<std::uint32_t*>(at));
  } else if (count == 1) {
    for (; at != end; at += pitch) op.one(reinterpret_cast<std::uint32_t*>(at));
  } else {
    for (; at != end; at += pitch) fill_row(op, reinterpret_cast<std::uint32_t*>(at), count);
  }
}

}  // namespace

void SurfaceFill::fill_rects(std::span<const SDL_Rect> rects) const {
  with_op([&](const auto& op) {
    for (const SDL_Rect& r : rects) {
      Box b;
      if (!clipped(r, b)) continue;
      fill_block(op, pixels_ + b.y0 * pitch_ + b.x0 * 4, pitch_, static_cast<int>(b.x1 - b.x0), b.y1 - b.y0);
    }
  });
}

void SurfaceFill::add_layers(std::span<const RectLayer> layers, const AddTile* tile) const {
  if (tile != nullptr && holds(*tile)) {
    add_tile(*tile);
    return;
  }
  const __m128i mask = _mm_set1_epi32(static_cast<int>(add_mask_));
  for (const RectLayer& layer : layers) {
    const AddOp op{_mm_set1_epi32(static_cast<int>(add_amounts(layer.color))), mask};
    for (const SDL_Rect& r : layer.rects) {
      Box b;
      if (!clipped(r, b)) continue;
      fill_block(op, pixels_ + b.y0 * pitch_ + b.x0 * 4, pitch_, static_cast<int>(b.x1 - b.x0), b.y1 - b.y0);
    }
  }
}

// The tile's box passes the test of `clipped`'s first branch, and so does
// every rectangle inside it: each is drawn as it is, as the tile adds it.
bool SurfaceFill::holds(const AddTile& t) const {
  return x1_ <= 16777216 && y1_ <= 16777216 && t.width >= 1 && t.height >= 1 &&
         t.amounts.size() >= static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height) && t.at.x >= x0_ &&
         t.at.y >= y0_ && t.at.x <= x1_ - t.width && t.at.y <= y1_ - t.height;
}

namespace {

// Adds a tile's amounts with saturation per byte; with `kClear`, the top
// byte of every pixel the tile marks covered is cleared (XRGB8888 words), as
// a fill over that pixel would.
template <bool kClear>
struct TileAddOp {
  __m128i low, top;
  __m128i apply(__m128i d, __m128i t) const {
    const __m128i sum = _mm_adds_epu8(d, _mm_and_si128(t, low));
    return kClear ? _mm_andnot_si128(_mm_and_si128(t, top), sum) : sum;
  }
  void four(std::uint32_t* p, const std::uint32_t* t) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), apply(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(t))));
  }
  void one(std::uint32_t* p, const std::uint32_t* t) const {
    *p = static_cast<std::uint32_t>(
        _mm_cvtsi128_si32(apply(_mm_cvtsi32_si128(static_cast<int>(*p)), _mm_cvtsi32_si128(static_cast<int>(*t)))));
  }
};

template <bool kClear>
void add_tile_rows(std::uint8_t* at, std::ptrdiff_t pitch, const std::uint32_t* from, int width, int height) {
  const TileAddOp<kClear> op{_mm_set1_epi32(0x00FFFFFF), _mm_set1_epi32(static_cast<int>(0xFF000000u))};
  for (int row = 0; row < height; ++row, at += pitch, from += width) {
    auto* to = reinterpret_cast<std::uint32_t*>(at);
    int i = 0;
    for (; i + 4 <= width; i += 4) op.four(to + i, from + i);
    for (; i < width; ++i) op.one(to + i, from + i);
  }
}

}  // namespace

void SurfaceFill::add_tile(const AddTile& t) const {
  std::uint8_t* at = pixels_ + std::ptrdiff_t{t.at.y} * pitch_ + std::ptrdiff_t{t.at.x} * 4;
  // ARGB8888 keeps every byte; XRGB8888 writes its top byte as 0.
  if (add_mask_ == 0xFFFFFFFFu) {
    add_tile_rows<false>(at, pitch_, t.amounts.data(), t.width, t.height);
  } else {
    add_tile_rows<true>(at, pitch_, t.amounts.data(), t.width, t.height);
  }
}

void SurfaceFill::draw_points(std::span<const SDL_Point> points) const {
  with_op([&](const auto& op) {
    for (const SDL_Point& p : points) {
      if (p.x < x0_ || p.x >= x1_ || p.y < y0_ || p.y >= y1_) continue;
      op.one(reinterpret_cast<std::uint32_t*>(pixels_ + static_cast<std::ptrdiff_t>(p.y) * pitch_) + p.x);
    }
  });
}

std::optional<SDL_Rect> sum_add_layers(std::span<const RectLayer> layers, std::size_t max_words,
                                       std::vector<std::uint32_t>& amounts) {
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const RectLayer& layer : layers) {
    for (const SDL_Rect& r : layer.rects) {
      if (r.w < 1 || r.h < 1) return std::nullopt;
      x0 = std::min<std::int64_t>(x0, r.x);
      y0 = std::min<std::int64_t>(y0, r.y);
      x1 = std::max(x1, std::int64_t{r.x} + r.w);
      y1 = std::max(y1, std::int64_t{r.y} + r.h);
    }
  }
  if (x1 <= x0) return std::nullopt;  // no rectangle
  const std::int64_t w = x1 - x0, h = y1 - y0;
  if (w > INT_MAX || h > INT_MAX || static_cast<std::uint64_t>(w) > max_words / static_cast<std::uint64_t>(h)) {
    return std::nullopt;
  }
  amounts.assign(static_cast<std::size_t>(w * h), 0u);
  // Saturating adds of the layers' amounts, with 0xFF added to the top byte
  // of every covered pixel: it saturates there and marks the pixel.
  const __m128i all = _mm_set1_epi32(-1);
  for (const RectLayer& layer : layers) {
    const AddOp op{_mm_set1_epi32(static_cast<int>(add_amounts(layer.color) | 0xFF000000u)), all};
    for (const SDL_Rect& r : layer.rects) {
      auto* at = reinterpret_cast<std::uint8_t*>(amounts.data() + (r.y - y0) * w + (r.x - x0));
      fill_block(op, at, static_cast<std::ptrdiff_t>(w * 4), r.w, r.h);
    }
  }
  return SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(w), static_cast<int>(h)};
}

}  // namespace tavu::ui2d
