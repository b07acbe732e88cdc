// An RGBA drawing surface for the generated pictures (cockpit overlays and
// glyph sheets) and its PNG encoding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tavu::assets::builtin {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

struct Point2 {
  double x = 0.0, y = 0.0;
};

class RgbaCanvas {
 public:
  RgbaCanvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgba at(int x, int y) const;
  void set(int x, int y, Rgba c);  // outside the canvas: ignored
  void fill_rect(int x, int y, int w, int h, Rgba c);
  // Fills the pixels whose centres lie inside the polygon (even-odd rule).
  void fill_polygon(std::span<const Point2> points, Rgba c);
  // Fills the pixels whose centres lie within `radius` of (cx, cy).
  void fill_circle(double cx, double cy, double radius, Rgba c);
  // A ring between the two radii.
  void fill_ring(double cx, double cy, double inner, double outer, Rgba c);
  // A straight band of the given width between two points.
  void fill_line(Point2 a, Point2 b, double width, Rgba c);

  std::span<const std::uint8_t> pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

// The PNG file of the canvas: 8-bit RGBA, non-interlaced, no time stamp or
// other ancillary chunk.
std::vector<std::uint8_t> encode_png(const RgbaCanvas& canvas);

}  // namespace tavu::assets::builtin
