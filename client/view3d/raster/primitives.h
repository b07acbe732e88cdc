#pragma once
// Thin things of the 3D view on a pixel layer: brush lines clipped to the
// viewport (with or without a depth test against the frame depth buffer,
// never writing it), brush points, flat 2D triangles, the lists that combine
// them, the structure bars of far airfield buildings, and the canonical
// near-plane crossing of an edge. The brush size follows the viewport's screen preset.

#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/triangle_span_rule.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d {

// A coloured world-space segment (mm), colour 0xAABBGGRR.
struct WorldSegment {
  Vec3 from{};
  Vec3 to{};
  std::uint32_t colour = 0;
};

struct ScreenLine {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float depth0 = 0, depth1 = 0;
  std::uint32_t colour = 0;
};

struct PointMark {
  std::int32_t x = 0, y = 0;
  float depth = 0;
  std::uint32_t colour = 0;
};

// kind 0 bar, 1 damaged bar (value = level), 3 disabled bar outline, 4 point.
struct StructureCommand {
  std::uint16_t kind = 0;
  std::uint16_t value = 0;
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bars: base and top; point: x0, y0
  float z0 = 0, z1 = 0;                         // bars: depths; point: z0
  float size = 0;
  std::uint32_t colour = 0;  // point colour
};

struct ClipVertex {
  float x = 0, y = 0, z = 0;
  std::uint32_t colour = 0;
  bool operator==(const ClipVertex&) const = default;
};

// Pixels per side of the brush at the viewport's screen preset: 1, 2, 2, 3.
std::int32_t brush_size(const ViewportRect& viewport);

void clip_line_to_rect(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1, std::uint32_t colour);
// The depth-tested primitives write only the viewport's local rows
// [first_row, last_row] (a band of a pass): the pixels of those rows come
// out as a call over every row leaves them.
void draw_depth_line(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x0, std::int32_t y0, float z0,
                     std::int32_t x1, std::int32_t y1, float z1, std::uint32_t colour, std::span<const float> depths,
                     std::int64_t first_row = INT64_MIN, std::int64_t last_row = INT64_MAX);
// The viewport's local rows [first, last] a depth line between the screen
// rows y0 and y1 can write (a little wider, never narrower), so that a band
// can pass over the lines that cannot reach it without walking them.
struct LineRows {
  std::int64_t first = INT64_MIN, last = INT64_MAX;
  bool reaches(std::int64_t band_first, std::int64_t band_last) const {
    return first <= band_last && last >= band_first;
  }
};
LineRows depth_line_rows(const ViewportRect& viewport, std::int32_t y0, std::int32_t y1);
void draw_depth_point(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x, std::int32_t y, float z,
                      std::uint32_t colour, std::span<const float> depths, std::int64_t first_row = INT64_MIN,
                      std::int64_t last_row = INT64_MAX);
void fill_polygon_spans(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                        std::uint32_t colour);
void draw_primitive_lists(PixelLayer& layer, const ViewProjection& projection, const ViewportRect& viewport,
                          std::span<const WorldSegment> segments, std::span<const ScreenLine> lines,
                          std::span<const PointMark> points, std::span<const float> depths);

inline constexpr std::uint32_t kStructureBarColour = 0xFF919696u;  // 0xAABBGGRR
// The kind-1 colour, darkened by the level (capped at 700).
std::uint32_t damaged_structure_colour(std::uint16_t value);
void draw_structure_bar(PixelLayer& layer, const ViewportRect& viewport, const StructureCommand& command,
                        std::uint32_t colour, std::span<const float> depths, std::int64_t first_row = INT64_MIN,
                        std::int64_t last_row = INT64_MAX);
void draw_structure_bar_outline(PixelLayer& layer, const ViewportRect& viewport, const StructureCommand& command,
                                std::span<const float> depths, std::int64_t first_row = INT64_MIN,
                                std::int64_t last_row = INT64_MAX);

// An estimate of how much each of a viewport's rows gets to draw from depth
// lines and structure commands, for cutting a pass into bands of equal work
// (the structures often lie in a strip of the screen).
class RowWork {
 public:
  explicit RowWork(const ViewportRect& viewport);
  void add_depth_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
  void add_structure_command(const StructureCommand& command);
  // The work of each row, top to bottom. Sums the steps where they lie:
  // call once, after the last add.
  std::span<const float> rows();

 private:
  // Spreads `amount` evenly over the screen rows [top, bottom].
  void add(std::int64_t top, std::int64_t bottom, float amount);
  ViewportRect viewport_;
  std::vector<float> steps_;  // changes from row to row; summed by rows()
};

ClipVertex near_plane_edge_point(const ClipVertex& a, const ClipVertex& b);

}  // namespace tavu::view3d
