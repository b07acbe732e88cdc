#pragma once
// Filled rectangles and points written straight into a 32-bit surface, pixel
// for pixel what SDL's software renderer writes for the same calls, without
// its command queue and per-call cost. Blend mode NONE writes the surface's
// own word for the colour; BLEND computes per channel
//   dst = src * a / 255 + dst * (255 - a) / 255   (integer divisions)
// and, on ARGB8888, the alpha byte as a + dst_a * (255 - a) / 255; ADD
// computes dst = min(dst + src * a / 255, 255) and keeps an ARGB8888 alpha
// byte. XRGB8888 words are written with a top byte of 0.
// Rectangles go through SDL's own coordinate handling first (float
// coordinates truncated back, widths and heights below 1 drawn as 1).

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/ui2d/canvas.h"

namespace tavu::ui2d {

class SurfaceFill {
 public:
  // Nothing when the surface's format (ARGB8888 or XRGB8888) or the blend
  // mode (NONE, BLEND or ADD) has no direct path. `clip` is the renderer's clip in
  // surface coordinates; nothing means the whole surface. The caller keeps
  // the surface locked while drawing.
  static std::optional<SurfaceFill> over(SDL_Surface* surface, std::optional<SDL_Rect> clip, SDL_Color color,
                                         SDL_BlendMode mode);

  void fill_rects(std::span<const SDL_Rect> rects) const;
  void draw_points(std::span<const SDL_Point> points) const;
  // A fill made for ADD: each layer's rectangles in the layer's own colour
  // (the fill's colour plays no part), layer after layer. A tile of what the
  // layers add (see `AddTile`) is added in their place when it lies wholly
  // inside the clip with coordinates a float keeps exact, where every
  // rectangle in it is drawn as it is; elsewhere the layers are drawn.
  void add_layers(std::span<const RectLayer> layers, const AddTile* tile = nullptr) const;

 private:
  SurfaceFill() = default;
  // A rectangle as SDL draws it, clipped, half open; false when empty.
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  bool clipped(const SDL_Rect& r, Box& out) const;
  bool holds(const AddTile& tile) const;
  void add_tile(const AddTile& tile) const;
  // Calls `draw` with the pixel operation of the mode.
  template <class Draw>
  void with_op(Draw&& draw) const;

  std::uint8_t* pixels_ = nullptr;
  int pitch_ = 0;
  // The clip, half open: x0 <= x < x1, y0 <= y < y1, inside the surface.
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
  enum class Mode : std::uint8_t { Write, Blend, Add } mode_ = Mode::Write;
  std::uint32_t word_ = 0;  // NONE: the word written
  // BLEND: what the source adds per channel (B, G, R, A lanes) and the
  // destination's weight per channel out of 255.
  std::uint16_t add_[4]{};
  std::uint16_t keep_[4]{};
  // ADD: the word added with saturation per byte, then the bits kept.
  std::uint32_t add_word_ = 0;
  std::uint32_t add_mask_ = 0;
};

// The tile of what `layers` add under ADD (see `AddTile`) into `amounts`,
// over the bounding box of their rectangles; nothing (and `amounts` left in
// any state) when there is no rectangle, a rectangle is narrower or lower
// than 1, or the box holds more than `max_words` pixels.
std::optional<SDL_Rect> sum_add_layers(std::span<const RectLayer> layers, std::size_t max_words,
                                       std::vector<std::uint32_t>& amounts);

}  // namespace tavu::ui2d
