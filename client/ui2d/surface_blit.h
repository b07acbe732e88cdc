#pragma once
// A static texture's words stretched onto a 32-bit surface, pixel for pixel
// what SDL 2's software renderer writes for a scaled copy with nearest
// sampling in blend mode BLEND or ADD (its generic scaled blitter, which
// costs tens of milliseconds for a full-screen copy at the largest target).
// Per pixel, with integer divisions:
//   a = src_a * alpha_mod / 255; c = src_c * a / 255 when a < 255
//   BLEND: dst_c = c + (255 - a) * dst_c / 255, ARGB8888 alpha a + (255 - a) * dst_a / 255
//   ADD:   dst_c = min(c + dst_c, 255), ARGB8888 alpha kept
// XRGB8888 words of the whole destination rectangle get a top byte of 0.
// Source columns and rows are sampled in 16.16 steps from half a step, as
// SDL does. Texels of alpha 0 change nothing, so their runs are skipped
// (only the alpha bytes under them are cleared on XRGB8888).
// Each destination row depends only on its own index, so the rows may be
// drawn in bands on several threads with the same result.

#include <SDL2/SDL.h>

#include <cstdint>
#include <span>
#include <vector>

#include "client/ui2d/canvas.h"

namespace tavu::ui2d {

// A copy of a static texture's words, with the runs of each row that hold
// any alpha, cut where they turn from opaque to translucent.
class TexelRuns {
 public:
  // `pixels` holds `height` rows of `pitch` bytes, ARGB8888.
  TexelRuns(int width, int height, std::span<const std::uint8_t> pixels, int pitch);
  int width() const { return width_; }
  int height() const { return height_; }

  // Stretches the texels onto `dst` of the locked surface (ARGB8888 or
  // XRGB8888). The caller has checked that `dst` lies inside the surface
  // and its clip and that no side exceeds SDL's limits. At the texture's own
  // size this is SDL's unscaled copy for ADD, and for BLEND under an alpha
  // modulation below 255 (not for plain BLEND). The destination rows are
  // shared out over `bands` when given.
  void stretch_onto(SDL_Surface* surface, const SDL_Rect& dst, bool add, std::uint8_t alpha_mod,
                    const RowBands& bands = {}) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> words_;
  // Row r's runs are runs_[row_first_[r] .. row_first_[r + 1]), each a half
  // open [start, end) of columns.
  std::vector<std::uint32_t> row_first_;
  std::vector<std::uint32_t> runs_;
  // Per run: 1 when all its texels are opaque, 0 when none is.
  std::vector<std::uint8_t> opaque_;
};

}  // namespace tavu::ui2d
