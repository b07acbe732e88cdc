/*
 * Draws shapes into an in-memory RGBA buffer and packs the result as a PNG through libpng's
 * simplified API. The filled shapes all end in set, which clips to the canvas, so they may hang
 * over its edges. Circles reduce to rings, and lines to four-cornered polygons. A pixel is
 * replaced outright, alpha included, so a later shape covers an earlier one and nothing is
 * blended.
 */
#include "assets/builtin/content_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

namespace tavu::assets::builtin {

RgbaCanvas::RgbaCanvas(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0) {}

// Reading outside the canvas yields transparent black, the same value an untouched pixel has.
Rgba RgbaCanvas::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
  return {pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
}

void RgbaCanvas::set(int x, int y, Rgba c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 4;
  pixels_[i] = c.r;
  pixels_[i + 1] = c.g;
  pixels_[i + 2] = c.b;
  pixels_[i + 3] = c.a;
}

void RgbaCanvas::fill_rect(int x, int y, int w, int h, Rgba c) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) set(xx, yy, c);
}

// Works row by row: collects where the edges cross the row's centre line, sorts the crossings and
// fills between each pair.
void RgbaCanvas::fill_polygon(std::span<const Point2> points, Rgba c) {
  if (points.size() < 3) return;
  std::vector<double> crossings;
  for (int y = 0; y < height_; ++y) {
    const double py = y + 0.5;
    crossings.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point2 a = points[i];
      const Point2 b = points[(i + 1) % points.size()];
      // The half-open test keeps the number of crossings even when a corner lies exactly on the
      // centre line. Horizontal edges never pass it, so the division below cannot be by zero.
      if ((a.y <= py && b.y > py) || (b.y <= py && a.y > py)) {
        crossings.push_back(a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      // Rounds to the first pixel whose centre is at or right of the crossing. Crossings at 2.5
      // and 5.5 give 2 and 5 and fill pixels 2 to 4; a neighbour sharing the edge at 5.5 starts at
      // 5, without gap or overlap.
      const int x0 = static_cast<int>(std::ceil(crossings[i] - 0.5));
      const int x1 = static_cast<int>(std::ceil(crossings[i + 1] - 0.5));
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) set(x, y, c);
    }
  }
}

void RgbaCanvas::fill_ring(double cx, double cy, double inner, double outer, Rgba c) {
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - outer)));
  const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(cy + outer)));
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - outer)));
  const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(cx + outer)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      const double d2 = dx * dx + dy * dy;
      if (d2 <= outer * outer && d2 >= inner * inner) set(x, y, c);
    }
  }
}

void RgbaCanvas::fill_circle(double cx, double cy, double radius, Rgba c) { fill_ring(cx, cy, 0.0, radius, c); }

void RgbaCanvas::fill_line(Point2 a, Point2 b, double width, Rgba c) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  // A zero-length line has no direction to offset from, so it draws nothing.
  if (len <= 0.0) return;
  const double nx = -dy / len * width / 2.0;
  const double ny = dx / len * width / 2.0;
  const Point2 quad[] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
  fill_polygon(quad, c);
}

std::vector<std::uint8_t> encode_png(const RgbaCanvas& canvas) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(canvas.width());
  image.height = static_cast<png_uint_32>(canvas.height());
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(canvas.width() * 4);
  // With no buffer this call only reports the size needed; the second call writes into a buffer of
  // that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, canvas.pixels().data(), stride, nullptr)) {
    std::fprintf(stderr, "png encoding failed: %s\n", image.message);
    std::abort();
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, canvas.pixels().data(), stride, nullptr)) {
    std::fprintf(stderr, "png encoding failed: %s\n", image.message);
    std::abort();
  }
  out.resize(size);
  png_image_free(&image);
  return out;
}

}  // namespace tavu::assets::builtin
