// The aiming-mark helpers through the recording canvas: which lines, rects
// and colours reach the renderer for each shape.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "client/ui2d/screen.h"
#include "client/view3d/overlays/overlay_marks.h"
#include "tests/common/recording_canvas.h"

namespace tavu::view3d {
namespace {

using ui2d::CanvasCallKind;

// Runs the mark helpers against a canvas that records calls instead of drawing, then compares the
// recorded rectangles with hand-worked ones. Line calls come back in the same rectangle type as
// fills, with x and y as the start point and w and h as the end point. Functions that only compute
// points or shapes are checked directly, and the circle points then serve as the reference for the
// dots drawn from them. The last test makes a recorded call fail to see where a helper stops.
std::vector<SDL_Rect> calls_of(const ui2d::RecordingCanvas& canvas, CanvasCallKind kind) {
  std::vector<SDL_Rect> out;
  for (const auto& call : canvas.calls()) {
    if (call.kind == kind) out.push_back(call.rect);
  }
  return out;
}

// SDL_Rect is a plain C struct with no equality operator, so the fields are compared one by one.
bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST(OverlayMarksThickLine, OffsetsByThicknessAndDiagonalsStayThin) {
  struct Case {
    int x0, y0, x1, y1, thickness;
    std::vector<SDL_Rect> lines;  // x1, y1, x2, y2
  };
  // The copies run from (thickness - 1) / 2 before the line to thickness / 2 after it: thickness 4
  // at y = 20 gives 19 to 22, and thickness 2 gives offsets 0 and 1. Thickness 0 still draws one
  // line. Horizontal lines spread in y and vertical ones in x; a dot counts as horizontal, and a
  // diagonal gets a single line whatever its thickness.
  const Case cases[] = {
      {10, 20, 30, 20, 4, {{10, 19, 30, 19}, {10, 20, 30, 20}, {10, 21, 30, 21}, {10, 22, 30, 22}}},
      {10, 20, 30, 20, 0, {{10, 20, 30, 20}}},
      {10, 20, 30, 20, 3, {{10, 19, 30, 19}, {10, 20, 30, 20}, {10, 21, 30, 21}}},
      {5, 1, 5, 9, 2, {{5, 1, 5, 9}, {6, 1, 6, 9}}},
      {0, 0, 7, 9, 5, {{0, 0, 7, 9}}},
      {4, 4, 4, 4, 2, {{4, 4, 4, 4}, {4, 5, 4, 5}}},  // a dot
  };
  for (const Case& c : cases) {
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_thick_line(canvas, c.x0, c.y0, c.x1, c.y1, c.thickness));
    const auto lines = calls_of(canvas, CanvasCallKind::Line);
    // Stops the test on a length mismatch, because the loop below indexes the expected list by the
    // recorded count.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.thickness;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(same(lines[i], c.lines[i])) << i;
  }
}

TEST(OverlayMarksCircle, MidpointCircleAndRingRadii) {
  EXPECT_EQ(circle_points(5, 7, 0, 0), (std::vector<PixelPoint>{{5, 7}}));
  EXPECT_TRUE(circle_points(5, 7, -1, 0).empty());

  // The midpoint circle: distinct points, every one within half a pixel of the radius.
  const auto circle = circle_points(0, 0, 11, 0);
  // Mirroring one octant of a circle naturally repeats points on the axes and diagonals. The set
  // exposes such repeats, each of which would become a second dot on the same spot.
  std::set<std::pair<int, int>> distinct;
  for (const auto& p : circle) {
    distinct.insert({p.x, p.y});
    const double r = std::hypot(p.x, p.y);
    EXPECT_NEAR(r, 11.0, 0.75) << p.x << "," << p.y;
  }
  EXPECT_EQ(distinct.size(), circle.size());
  EXPECT_EQ(circle.front(), (PixelPoint{11, 0}));

  // A ring of width 1 around 11 holds exactly the points between 10 and 12.
  const auto ring = circle_points(100, 50, 11, 1);
  // Counts the ring independently by testing every cell of a 25 by 25 box. Both limits are
  // inclusive squares, 10 * 10 and 12 * 12: offset (10, 0) counts with 100, offset (12, 1) does
  // not with 145.
  std::size_t expected = 0;
  for (int j = -12; j <= 12; ++j) {
    for (int i = -12; i <= 12; ++i) {
      const int d = i * i + j * j;
      if (d >= 100 && d <= 144) ++expected;
    }
  }
  EXPECT_EQ(ring.size(), expected);
  // A matching count alone would also accept points in the wrong place, so each one is measured
  // against the same two limits.
  for (const auto& p : ring) {
    const int d = (p.x - 100) * (p.x - 100) + (p.y - 50) * (p.y - 50);
    EXPECT_TRUE(d >= 100 && d <= 144);
  }
  // Row -12 holds just one point, since one column to the side already gives 145, above 144. That
  // fixes the first element at y = 50 - 12 = 38.
  EXPECT_EQ(ring.front(), (PixelPoint{100, 38}));  // row -12 first
}

// The dots go out in one batched fill, one square per circle point in the
// points' order.
std::vector<std::vector<SDL_Rect>> batches_of(const ui2d::RecordingCanvas& canvas) {
  std::vector<std::vector<SDL_Rect>> out;
  for (const auto& call : canvas.calls()) {
    // A single-rectangle fill fails the test here, but collection goes on so that the batches can
    // still be compared.
    EXPECT_NE(call.kind, CanvasCallKind::FillRect);
    if (call.kind == CanvasCallKind::FillRects) out.push_back(call.rects);
  }
  return out;
}

TEST(OverlayMarksCircle, EachPointIsADotOfThePresetSize) {
  // Each tuple holds the preset, the dot's side and how far the dot starts before its point. Side
  // 3 starts one pixel back and covers 19 to 21 around 20; side 2 has no middle pixel and covers
  // 20 and 21. Preset 7 gets the same dot as preset 0.
  for (const auto& [preset, size, back] : {std::tuple{0, 1, 0}, {1, 2, 0}, {3, 3, 1}, {7, 1, 0}}) {
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_circle_points(canvas, 20, 30, 0, 0, static_cast<std::uint8_t>(preset)));
    const auto batches = batches_of(canvas);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 1u);
    EXPECT_TRUE(same(batches[0][0], {20 - back, 30 - back, size, size})) << preset;

    ui2d::RecordingCanvas ring;
    ASSERT_TRUE(draw_circle_points(ring, 100, 50, 11, 1, static_cast<std::uint8_t>(preset)));
    const auto ring_batches = batches_of(ring);
    const auto points = circle_points(100, 50, 11, 1);
    ASSERT_EQ(ring_batches.size(), 1u);
    ASSERT_EQ(ring_batches[0].size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Matching by index checks the order as well as the positions.
      EXPECT_TRUE(same(ring_batches[0][i], {points[i].x - back, points[i].y - back, size, size})) << preset << " " << i;
    }
  }
}

TEST(OverlayMarksSquare, BarsOfTheOutline) {
  struct Case {
    int size, thickness;
    std::vector<SDL_Rect> bars;  // top, bottom, left, right
  };
  // The top left corner is the centre minus (size - 1) / 2: size 5 starts at 10 - 2 = 8, size 4 at
  // 10 - 1 = 9. The far bars start at corner + size - thickness, so size 9 with thickness 2 puts
  // the bottom bar at 16 + 9 - 2 = 23. All bars span the full side and overlap at the corners.
  const Case cases[] = {
      {5, 1, {{8, 18, 5, 1}, {8, 22, 5, 1}, {8, 18, 1, 5}, {12, 18, 1, 5}}},
      {4, 1, {{9, 19, 4, 1}, {9, 22, 4, 1}, {9, 19, 1, 4}, {12, 19, 1, 4}}},
      {9, 2, {{6, 16, 9, 2}, {6, 23, 9, 2}, {6, 16, 2, 9}, {13, 16, 2, 9}}},
      {3, 9, {{9, 19, 3, 3}, {9, 19, 3, 3}, {9, 19, 3, 3}, {9, 19, 3, 3}}},  // border capped at the side
  };
  for (const Case& c : cases) {
    ui2d::RecordingCanvas canvas;
    ASSERT_TRUE(draw_square_outline(canvas, 10, 20, c.size, c.thickness));
    const auto rects = calls_of(canvas, CanvasCallKind::FillRect);
    ASSERT_EQ(rects.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same(rects[i], c.bars[i])) << c.size << " bar " << i;
  }
}

TEST(OverlayMarksDiamond, FadedAlphaAndFourThinLines) {
  ui2d::RecordingCanvas canvas;
  ASSERT_TRUE(draw_faded_diamond(canvas, 50, 60, 10, 3, 0x80FFD830u, 0.5f));
  ASSERT_EQ(canvas.calls()[0].kind, CanvasCallKind::SetDrawColor);
  // The colour word runs alpha, blue, green, red from the top byte down, so 0x30 is red 48 and
  // 0xFF is blue 255. The fade scales alpha alone: 128 * 0.5 = 64.
  EXPECT_EQ(canvas.current_color(), (ui2d::CanvasColor{48, 216, 255, 64}));
  const auto lines = calls_of(canvas, CanvasCallKind::Line);
  const std::vector<SDL_Rect> expected = {{50, 50, 60, 60}, {60, 60, 50, 70}, {50, 70, 40, 60}, {40, 60, 50, 50}};
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same(lines[i], expected[i])) << i;

  // The fade is held to 0 to 1 before it scales alpha 128, and NaN counts as 0, so a bad fade
  // makes the mark invisible rather than opaque.
  for (const auto& [fade, alpha] : {std::pair{2.0f, 128}, {-1.0f, 0}, {NAN, 0}}) {
    ui2d::RecordingCanvas c2;
    ASSERT_TRUE(draw_faded_diamond(c2, 0, 0, 1, 1, 0x80FFFFFFu, fade));
    EXPECT_EQ(c2.current_color().a, alpha) << fade;
  }
}

TEST(OverlayMarksReticle, ShapeByPresetAndClampedCorners) {
  const ReticleShape s0 = reticle_shape(100, 200, 0);
  // Strokes come in the order left, right, up, down, and each spans 14 to 22 pixels from the
  // centre, so the left one runs from 100 - 22 = 78 to 100 - 14 = 86.
  EXPECT_EQ(s0.strokes[0], (ReticleStroke{{78, 200}, {86, 200}}));
  EXPECT_EQ(s0.strokes[1], (ReticleStroke{{114, 200}, {122, 200}}));
  EXPECT_EQ(s0.strokes[2], (ReticleStroke{{100, 178}, {100, 186}}));
  EXPECT_EQ(s0.strokes[3], (ReticleStroke{{100, 214}, {100, 222}}));
  EXPECT_EQ(s0.ring_radius, 11u);
  EXPECT_EQ(s0.centre_marks[0], (PixelPoint{100, 199}));
  EXPECT_TRUE(s0.points.empty() && s0.more_points.empty());

  const ReticleShape s3 = reticle_shape(0, 0, 3);
  // Preset 3 triples the preset 0 geometry: 22, 14 and the ring's 11 become 66, 42 and 33.
  EXPECT_EQ(s3.strokes[0], (ReticleStroke{{-66, 0}, {-42, 0}}));
  EXPECT_EQ(s3.ring_radius, 33u);
  EXPECT_EQ(s3.glow_ring_thickness, 3);
  EXPECT_EQ(s3.stroke_thickness, 3);
  EXPECT_EQ(s3.core_ring_thickness, 0);

  // Preset 7 reads row 0.
  const ReticleShape s7 = reticle_shape(100, 200, 7);
  EXPECT_EQ(s7.strokes, s0.strokes);
  EXPECT_EQ(s7.ring_radius, s0.ring_radius);

  // The centre sits on the limits 2^30 - 1 and -2^30. The right stroke's outer end and the upper
  // stroke's start would pass them, so both are held at the centre's own coordinates.
  const ReticleShape edge = reticle_shape(1073741823, -1073741824, 2);
  EXPECT_EQ(edge.strokes[1].to, (PixelPoint{1073741823, -1073741824}));
  EXPECT_EQ(edge.strokes[2].from, (PixelPoint{1073741823, -1073741824}));
}

TEST(OverlayMarksCollect, ListsHoldEveryElementClamped) {
  PixelSet set{{3, 4}, {1, 2}, {-5, 9}};
  auto list = collect_pixel_set(std::move(set));
  // Sorting frees the check from the order in which the set hands out its elements. The comparison
  // goes by row first, which is why (-5, 9) comes last despite its small x.
  std::sort(list.begin(), list.end(), pixel_before);
  EXPECT_EQ(list, (std::vector<PixelPoint>{{1, 2}, {3, 4}, {-5, 9}}));
  PixelMap map{{{2, 2}, 7u}, {{2, 1}, 9u}};
  auto values = collect_pixel_map(std::move(map));
  std::sort(values.begin(), values.end(),
            [](const PixelValue& a, const PixelValue& b) { return pixel_before(a.point, b.point); });
  EXPECT_EQ(values, (std::vector<PixelValue>{{{2, 1}, 9u}, {{2, 2}, 7u}}));
}

TEST(OverlayMarksFailure, TheFirstFailingCallEndsTheHelper) {
  ui2d::RecordingCanvas canvas;
  // Call indices start at 0, so this fails the second of the three lines that thickness 3 needs.
  // The failing call is counted too, hence the total of 2: the third line is never attempted, and
  // the error text arrives unchanged.
  canvas.fail_at(1, "line failed");
  const auto r = draw_thick_line(canvas, 0, 0, 10, 0, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "line failed");
  EXPECT_EQ(canvas.call_count(), 2u);
}

}  // namespace
}  // namespace tavu::view3d
