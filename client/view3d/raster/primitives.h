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

// The samples of a line clipped to a viewport: k = 0..last (none when last
// < 0), each at t = k / steps of the clipped part [t0, t0 + span] of the
// line from (fx, fy) by (dx, dy); row0 and row_last are the first and the
// last sample's screen rows, and every other lies between them.
struct LineSamples {
  float fx = 0, fy = 0, dx = 0, dy = 0, t0 = 0, span = 0;
  std::int64_t steps = 0, last = -1;
  std::int64_t row0 = 0, row_last = 0;
};
// A depth line set up once (clipped, its ends' depths and colour ready) for
// a pass that draws it band by band: draw_depth_line is plan_depth_line
// then draw_depth_line_plan, and the same bits come out.
struct DepthLinePlan {
  LineSamples samples;
  float za = 0, zb = 0;
  std::uint32_t argb = 0;
  // The viewport's local rows the line writes in, exactly: a band outside
  // them has nothing of it.
  std::int64_t first_row = 0, last_row = -1;
  bool empty() const { return first_row > last_row; }
};
DepthLinePlan plan_depth_line(const ViewportRect& viewport, std::int32_t x0, std::int32_t y0, float z0, std::int32_t x1,
                              std::int32_t y1, float z1, std::uint32_t colour);
void draw_depth_line_plan(PixelLayer& layer, const ViewportRect& viewport, const DepthLinePlan& line,
                          std::span<const float> depths, std::int64_t first_row = INT64_MIN,
                          std::int64_t last_row = INT64_MAX);
void draw_depth_point(PixelLayer& layer, const ViewportRect& viewport, std::int32_t x, std::int32_t y, float z,
                      std::uint32_t colour, std::span<const float> depths, std::int64_t first_row = INT64_MIN,
                      std::int64_t last_row = INT64_MAX);
// Blends `colour` over the triangle's pixels in the rows [first_row, last_row].
void fill_polygon_spans(PixelLayer& layer, const ViewportRect& viewport, const ScreenVertex (&vertices)[3],
                        std::uint32_t colour, std::int64_t first_row = INT64_MIN, std::int64_t last_row = INT64_MAX);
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

// An estimate of how much each of a viewport's rows gets to draw, for
// cutting a pass into bands of equal work (its items often lie in a strip
// of the screen).
class RowWork {
 public:
  RowWork() = default;
  explicit RowWork(const ViewportRect& viewport) { reset(viewport); }
  // Starts over at no work on each of the viewport's rows (keeping the
  // buffer, so a kept estimate allocates nothing from pass to pass).
  void reset(const ViewportRect& viewport);
  // Spreads `amount` evenly over the viewport's local rows [first, last]
  // (those inside it).
  void add_rows(std::int64_t first, std::int64_t last, float amount);
  // The work of each row, top to bottom. Sums the steps where they lie:
  // call once, after the last add.
  std::span<const float> rows();

 private:
  std::uint32_t height_ = 0;
  std::vector<float> steps_;  // changes from row to row; summed by rows()
};

// Bars and outlines lie within this many rows of their base, dots within
// their brush.
inline constexpr std::int64_t kStructureCommandRows = 8;

ClipVertex near_plane_edge_point(const ClipVertex& a, const ClipVertex& b);

}  // namespace tavu::view3d
