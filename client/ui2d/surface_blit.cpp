#include "client/ui2d/surface_blit.h"

#include <algorithm>
#include <cstring>

namespace tavu::ui2d {

namespace {

// One destination word as SDL's scaled blitter computes it.
template <bool Add, bool DstAlpha>
std::uint32_t mix(std::uint32_t s, std::uint32_t d, std::uint32_t alpha_mod) {
  std::uint32_t sr = (s >> 16) & 0xFFu, sg = (s >> 8) & 0xFFu, sb = s & 0xFFu;
  const std::uint32_t sa = (s >> 24) * alpha_mod / 255u;
  if (sa < 255u) {
    sr = sr * sa / 255u;
    sg = sg * sa / 255u;
    sb = sb * sa / 255u;
  }
  std::uint32_t dr = (d >> 16) & 0xFFu, dg = (d >> 8) & 0xFFu, db = d & 0xFFu, da = d >> 24;
  if constexpr (Add) {
    dr = std::min(sr + dr, 255u);
    dg = std::min(sg + dg, 255u);
    db = std::min(sb + db, 255u);
  } else {
    dr = sr + (255u - sa) * dr / 255u;
    dg = sg + (255u - sa) * dg / 255u;
    db = sb + (255u - sa) * db / 255u;
    da = sa + (255u - sa) * da / 255u;
  }
  const std::uint32_t rgb = dr << 16 | dg << 8 | db;
  if constexpr (DstAlpha) return da << 24 | rgb;
  return rgb;
}

// Clears the alpha bytes of out[c0, c1) as an XRGB8888 copy does, writing
// only the words that hold one: the frame under the overlay mostly holds
// none, and reading is cheaper than writing a whole screen back.
void clear_alpha_bytes(std::uint32_t* out, std::uint32_t c0, std::uint32_t c1) {
  constexpr std::uint64_t kAlphaBytes = 0xFF000000FF000000ull;
  std::uint32_t c = c0;
  for (; c + 8 <= c1; c += 8) {
    std::uint64_t w[4];
    std::memcpy(w, out + c, sizeof w);
    if (((w[0] | w[1] | w[2] | w[3]) & kAlphaBytes) == 0) continue;
    for (std::uint32_t k = 0; k < 8; ++k) out[c + k] &= 0x00FFFFFFu;
  }
  for (; c < c1; ++c) {
    if ((out[c] >> 24) != 0) out[c] &= 0x00FFFFFFu;
  }
}

template <bool Add, bool DstAlpha>
void stretch_rows(const std::uint32_t* words, int src_w, const std::vector<std::uint32_t>& row_first,
                  const std::vector<std::uint32_t>& runs, const std::vector<std::uint8_t>& opaque, int src_h,
                  SDL_Surface* surface, const SDL_Rect& dst, std::uint32_t alpha_mod, const RowBands& bands) {
  const int dw = dst.w;
  const int dh = dst.h;
  // SDL's steps: 16.16 fixed point, starting half a step in.
  const int incx = (src_w << 16) / dw;
  const int incy = (src_h << 16) / dh;
  std::vector<std::uint32_t> column(static_cast<std::size_t>(dw));
  std::uint32_t posx = static_cast<std::uint32_t>(incx / 2);
  for (int c = 0; c < dw; ++c, posx += static_cast<std::uint32_t>(incx))
    column[static_cast<std::size_t>(c)] = posx >> 16;
  // first[s]: the first destination column sampling texel column s or later.
  std::vector<std::uint32_t> first(static_cast<std::size_t>(src_w) + 1, static_cast<std::uint32_t>(dw));
  for (int c = dw - 1; c >= 0; --c) first[column[static_cast<std::size_t>(c)]] = static_cast<std::uint32_t>(c);
  for (int s = src_w - 1; s >= 0; --s) {
    first[static_cast<std::size_t>(s)] =
        std::min(first[static_cast<std::size_t>(s)], first[static_cast<std::size_t>(s) + 1]);
  }
  // Opaque texels replace what is under them: such a run's words depend on
  // the texel row alone, so a row sampling the same texel row as the one
  // above repeats them.
  const bool opaque_copies = !Add && alpha_mod == 255u;
  const std::ptrdiff_t pitch = surface->pitch;
  auto* base = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(dst.y) * pitch +
               static_cast<std::ptrdiff_t>(dst.x) * 4;
  const auto draw_rows = [&](int first_row, int end_row) {
    // Row y samples at half a step plus y steps, wrapping as SDL's running sum does.
    std::uint32_t posy =
        static_cast<std::uint32_t>(incy / 2) + static_cast<std::uint32_t>(first_row) * static_cast<std::uint32_t>(incy);
    std::uint32_t above = UINT32_MAX;  // the texel row of the row above, in this band
    for (int y = first_row; y < end_row; ++y, posy += static_cast<std::uint32_t>(incy)) {
      const std::uint32_t srcy = posy >> 16;
      const std::uint32_t* src = words + static_cast<std::size_t>(srcy) * static_cast<std::size_t>(src_w);
      auto* out = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * pitch);
      const bool repeat = srcy == above;
      above = srcy;
      std::uint32_t gap = 0;  // start of the columns no run covers
      for (std::uint32_t k = row_first[srcy]; k < row_first[srcy + 1]; k += 2) {
        const std::uint32_t begin = first[runs[k]];
        const std::uint32_t end = first[runs[k + 1]];
        if constexpr (!DstAlpha) clear_alpha_bytes(out, gap, begin);
        gap = end;
        if (opaque_copies && opaque[k / 2] != 0) {
          if (repeat) {
            std::memcpy(out + begin,
                        reinterpret_cast<const std::uint32_t*>(reinterpret_cast<std::uint8_t*>(out) - pitch) + begin,
                        static_cast<std::size_t>(end - begin) * 4);
          } else {
            for (std::uint32_t c = begin; c < end; ++c)
              out[c] = DstAlpha ? src[column[c]] : (src[column[c]] & 0x00FFFFFFu);
          }
          continue;
        }
        for (std::uint32_t c = begin; c < end; ++c) out[c] = mix<Add, DstAlpha>(src[column[c]], out[c], alpha_mod);
      }
      if constexpr (!DstAlpha) clear_alpha_bytes(out, gap, static_cast<std::uint32_t>(dw));
    }
  };
  if (bands) {
    bands(dh, draw_rows);
  } else {
    draw_rows(0, dh);
  }
}

}  // namespace

TexelRuns::TexelRuns(int width, int height, std::span<const std::uint8_t> pixels, int pitch)
    : width_(width), height_(height) {
  const std::size_t w = static_cast<std::size_t>(width);
  words_.resize(w * static_cast<std::size_t>(height));
  row_first_.reserve(static_cast<std::size_t>(height) + 1);
  for (int r = 0; r < height; ++r) {
    std::uint32_t* row = words_.data() + static_cast<std::size_t>(r) * w;
    std::memcpy(row, pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(pitch), w * 4);
    row_first_.push_back(static_cast<std::uint32_t>(runs_.size()));
    std::size_t c = 0;
    while (c < w) {
      while (c < w && (row[c] >> 24) == 0) ++c;
      if (c == w) break;
      const std::size_t start = c;
      const bool solid = (row[c] >> 24) == 0xFFu;
      while (c < w && (row[c] >> 24) != 0 && ((row[c] >> 24) == 0xFFu) == solid) ++c;
      runs_.push_back(static_cast<std::uint32_t>(start));
      runs_.push_back(static_cast<std::uint32_t>(c));
      opaque_.push_back(solid ? 1 : 0);
    }
  }
  row_first_.push_back(static_cast<std::uint32_t>(runs_.size()));
}

void TexelRuns::stretch_onto(SDL_Surface* surface, const SDL_Rect& dst, bool add, std::uint8_t alpha_mod,
                             const RowBands& bands) const {
  if (dst.w <= 0 || dst.h <= 0 || width_ <= 0 || height_ <= 0) return;
  const bool dst_alpha = surface->format->format == SDL_PIXELFORMAT_ARGB8888;
  const auto run = [&]<bool Add, bool DstAlpha>() {
    stretch_rows<Add, DstAlpha>(words_.data(), width_, row_first_, runs_, opaque_, height_, surface, dst, alpha_mod,
                                bands);
  };
  if (add) {
    dst_alpha ? run.operator()<true, true>() : run.operator()<true, false>();
  } else {
    dst_alpha ? run.operator()<false, true>() : run.operator()<false, false>();
  }
}

}  // namespace tavu::ui2d
