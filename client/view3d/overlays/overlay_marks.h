#pragma once
// The aiming marks drawn straight onto the canvas after the 3D layers: the
// reticle geometry by render-target preset, thickened lines, dotted circles
// and rings, square outlines and faded diamonds, and the two steps that turn
// hashed pixel collections into lists for sorting. Coordinates the helpers
// compute are clamped to -2^30 .. 2^30 - 1. Each helper draws in the
// canvas's current colour and blend mode (the diamond sets its colour) and
// ends with the first failing call's text.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/ui2d/canvas.h"

namespace tavu::view3d {

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelPointHash {
  std::size_t operator()(const PixelPoint& p) const noexcept {
    const std::uint64_t k = (std::uint64_t{static_cast<std::uint32_t>(p.y)} << 32) | static_cast<std::uint32_t>(p.x);
    return std::hash<std::uint64_t>{}(k * 0x9E3779B97F4A7C15ull);
  }
};

using PixelSet = std::unordered_set<PixelPoint, PixelPointHash>;
using PixelMap = std::unordered_map<PixelPoint, std::uint32_t, PixelPointHash>;

struct PixelValue {
  PixelPoint point;
  std::uint32_t value = 0;
  bool operator==(const PixelValue&) const = default;
};

struct ReticleStroke {
  PixelPoint from;
  PixelPoint to;
  bool operator==(const ReticleStroke&) const = default;
};

struct ReticleShape {
  std::vector<PixelPoint> points;  // empty
  std::array<ReticleStroke, 4> strokes{};
  std::array<PixelPoint, 5> centre_marks{};
  std::vector<PixelPoint> more_points;  // empty
  std::uint32_t ring_radius = 0;
  std::int32_t glow_ring_thickness = 0;
  std::int32_t stroke_thickness = 0;
  std::int32_t core_ring_thickness = 0;
};

// Per preset 0..3 (others read 0): arm inner end, arm outer end, dot size, ring radius.
struct ReticleStyle {
  std::int32_t inner = 0;
  std::int32_t outer = 0;
  std::int32_t dot = 0;
  std::int32_t ring = 0;
};
ReticleStyle reticle_style(std::uint8_t preset);

ReticleShape reticle_shape(std::int32_t x, std::int32_t y, std::uint8_t preset);

// Horizontal and vertical lines get max(t, 1) parallel lines at offsets
// -((t' - 1) / 2) .. t' / 2; any other line is drawn once, one pixel wide.
ui2d::DrawResult draw_thick_line(ui2d::Canvas2D& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, std::int32_t thickness);

// Thickness below 1: the midpoint circle; otherwise the ring between
// max(radius - t, 0) and radius + t. Each distinct point is a filled square
// of the preset's dot size, all in one batched fill.
ui2d::DrawResult draw_circle_points(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t radius,
                                    std::int32_t thickness, std::uint8_t preset);
// The points draw_circle_points fills, in drawing order.
std::vector<PixelPoint> circle_points(std::int32_t x, std::int32_t y, std::int32_t radius, std::int32_t thickness);

// Four bars: top, bottom, left, right, of the outline of a `size` square
// whose left column is x - (size - 1) / 2.
ui2d::DrawResult draw_square_outline(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t size,
                                     std::int32_t thickness);

// Sets colour (0xAABBGGRR) with its alpha times clamp(fade, 0, 1), then the
// diamond top, right, bottom, left, back to top.
ui2d::DrawResult draw_faded_diamond(ui2d::Canvas2D& canvas, std::int32_t x, std::int32_t y, std::int32_t half_size,
                                    std::int32_t thickness, std::uint32_t colour, float fade);

// Move the elements into a list in iteration order (the caller sorts).
std::vector<PixelPoint> collect_pixel_set(PixelSet&& set);
std::vector<PixelValue> collect_pixel_map(PixelMap&& map);

// Row-major order: by y, then x.
inline bool pixel_before(const PixelPoint& a, const PixelPoint& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

}  // namespace tavu::view3d
