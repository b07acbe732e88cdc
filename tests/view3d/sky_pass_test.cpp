// The sky pass against a per-pixel evaluation of its colour rules: the
// with-world fills (banded and exact) and the no-world fill at several
// attitudes and sizes, run counts, counters, ground knobs, haze rows and
// the built-in palette's sky.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/sky/sky_pass.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/test_env.h"
#include "tests/view3d/support/sky_cameras.h"
#include "tests/view3d/support/terrain_worlds.h"

namespace tavu::view3d {
namespace {

using testing::sky_camera;

// Packs an opaque pixel as alpha, red, green, blue from the high byte down: rgb(64, 96, 70) is
// 0xFF406046. Channels are not masked, so one above 255 would spill into its neighbour.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The viewport origin comes last and defaults to zero, so an entry gives it only when the view is
// offset.
struct Attitude {
  const char* name;
  float pitch, roll;
  std::uint32_t width, height;
  std::int32_t x = 0, y = 0;
};
// Between them the entries put the ground below, beside and above the sky, or fill the view with
// ground. The last is the only one with a non-zero origin, and so the one that fails if a pass
// mixes screen coordinates with layer coordinates.
const Attitude kAttitudes[] = {
    {"level 640", 0, 0, 640, 480},
    {"level 1024", 0, 0, 1024, 768},
    {"pitched up 640", 12, 0, 640, 480},
    {"roll 30 640", 3, 30, 640, 480},
    {"roll 30 1024", -5, 30, 1024, 768},
    {"roll 90 640", 5, 90, 640, 480},
    {"roll 90 1024", 0, 90, 1024, 768},
    {"inverted 640", 4, 180, 640, 480},
    {"inverted 1024", -3, 180, 1024, 768},
    {"straight down 640", -90, 0, 640, 480},
    {"straight down 1024", -90, 0, 1024, 768},
    {"offset viewport", 6, -20, 300, 200, 170, 90},
};

// Sizes the layer to the viewport without its origin. The haze tests take a non-zero pixel as
// painted, so they rely on a new layer being all zero.
PixelLayer layer_for(const ViewportRect& vp) {
  PixelLayer layer;
  size_layer(layer, vp.width, vp.height);
  return layer;
}

// Takes screen coordinates, as the passes do, and subtracts the viewport origin: with the origin
// at (170, 90), pixel (170, 90) is index 0. Nothing checks the range, so x and y must lie inside
// the viewport.
std::uint32_t at(const PixelLayer& layer, const ViewportRect& vp, std::int64_t x, std::int64_t y) {
  return layer.pixels[static_cast<std::size_t>(y - vp.y) * layer.width + static_cast<std::size_t>(x - vp.x)];
}

// With a world: sky where the plane value is positive, from the banded
// lookup or the exact rule; ground elsewhere, one colour per row from the
// row's ground span.
void expect_world_fill_matches(const PixelLayer& layer, const ViewportRect& vp, const HorizonPlane& plane,
                               const SkyTable& table, const SkySettings& sky, const std::string& label) {
  const bool banded = sky.banded;
  // The scale belongs to the plane and viewport together and is the same for all pixels, so it is
  // taken once, before the loops.
  const float m = sky_gradient_scale(plane, vp);
  const BandedSky lookup = banded_sky_lookup(table);
  std::size_t mismatches = 0;
  for (std::int64_t y = vp.y; y < vp.y + std::int64_t{vp.height}; ++y) {
    // The span starts inside out, so the first ground pixel sets both ends. On a row that is all
    // sky it stays that way, but no pixel of such a row asks for the ground colour.
    std::int64_t g0 = INT64_MAX, g1 = INT64_MIN;
    for (std::int64_t x = vp.x; x < vp.x + std::int64_t{vp.width}; ++x) {
      // Written as "not greater than zero" so that a value of exactly zero counts as ground,
      // matching the test for sky in the loop below.
      if (!(plane.at(static_cast<float>(x), static_cast<float>(y)) > 0.0f)) {
        g0 = std::min(g0, x);
        g1 = std::max(g1, x);
      }
    }
    // A second walk over the row is needed because the ground colour depends on both ends of the
    // ground span, which are known only once the whole row has been seen.
    for (std::int64_t x = vp.x; x < vp.x + std::int64_t{vp.width}; ++x) {
      const float v = plane.at(static_cast<float>(x), static_cast<float>(y));
      std::uint32_t want;
      if (v > 0.0f) {
        want = banded ? lookup[banded_sky_index(v, m)] : exact_sky_colour(table, v, m);
      } else {
        want = horizon_ground_row_color(plane, y, g0, g1, sky.ground_fill);
      }
      // The counter goes up only on a mismatch, and only the first three are printed. The check
      // after the loops still fails with the full count, so a broken fill does not flood the log.
      if (at(layer, vp, x, y) != want && ++mismatches < 4) {
        ADD_FAILURE() << label << " pixel (" << x << ", " << y << ") " << std::hex << at(layer, vp, x, y)
                      << " != " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << label;
}

TEST(SkyPassFills, WithWorldBandedAndExactEqualThePerPixelRules) {
  const SkyTable table = sky_colour_table(nullptr);
  for (const Attitude& a : kAttitudes) {
    const ViewProjection view = sky_camera(a.pitch, a.roll, a.width, a.height, {0, 0, 500000}, a.x, a.y);
    const ViewportRect vp = view.viewport();
    const HorizonPlane plane = horizon_plane(view);
    for (const bool banded : {true, false}) {
      // The setting goes through the real parser, with spaces around it and in capitals, so this
      // also checks that " on" and " OFF " are understood.
      const ViewSettings settings =
          read_view_settings(testing_env::lookup_of({{"TAVU_FAST_HORIZON_SKY", banded ? " on" : " OFF "}}));
      RenderStats stats;
      PixelLayer layer = layer_for(vp);
      // The sky pass and the ground pass write to the same layer, and the check then covers each
      // pixel of the viewport, so a gap or an overlap where the two meet shows up as a mismatch.
      fast_horizon_sky_pass(stats, layer, table, plane, vp, settings.sky.banded);
      fill_sky_ground_rows(stats, layer, plane, vp, settings.sky.ground_fill);
      expect_world_fill_matches(layer, vp, plane, table, settings.sky,
                                std::string(a.name) + (banded ? " banded" : " exact"));
      const RenderStats s = stats;
      // The counters tell which path ran, which the pixels alone may not: the exact path must
      // leave both banded counters at zero, and the banded path must account for all sky pixels.
      if (!banded) {
        EXPECT_EQ(s.horizon_sky_banded_spans, 0u) << a.name;
        EXPECT_EQ(s.horizon_sky_banded_pixels, 0u) << a.name;
      } else {
        EXPECT_EQ(s.horizon_sky_banded_pixels, s.horizon_sky_pixels) << a.name;
      }
    }
  }
}

TEST(SkyPassFills, NoWorldExactGradientWithStripedGroundColumns) {
  const SkyTable table = sky_colour_table(nullptr);
  for (const Attitude& a : kAttitudes) {
    const ViewProjection view = sky_camera(a.pitch, a.roll, a.width, a.height, {0, 0, 500000}, a.x, a.y);
    const ViewportRect vp = view.viewport();
    const HorizonPlane plane = horizon_plane(view);
    RenderStats stats;
    PixelLayer layer = layer_for(vp);
    // The sky goes first over the whole viewport, and the ground columns then overwrite part of
    // it. In the other order the sky would cover the ground.
    fill_sky_band(stats, layer, table, plane, vp);
    fill_ground_gradient_columns(stats, layer, view, vp);
    const float m = sky_gradient_scale(plane, vp);
    const std::int64_t y0 = vp.y, y1 = vp.y + std::int64_t{vp.height} - 1;
    std::size_t mismatches = 0;
    std::uint32_t columns = 0;
    for (std::int64_t i = 0; i < std::int64_t{vp.width}; ++i) {
      const std::int64_t x = vp.x + i;
      const float fx = static_cast<float>(x);
      const float top = plane.at(fx, static_cast<float>(y0)), bottom = plane.at(fx, static_cast<float>(y1));
      std::int64_t g0 = 1, g1 = 0;  // empty
      // Ground is drawn only in even columns, counted from the viewport's left edge, and only if
      // the top or bottom pixel is below the horizon. Odd columns keep the sky colour from top to
      // bottom.
      if (i % 2 == 0 && !(top >= 0 && bottom >= 0)) {
        ++columns;
        g0 = y0;
        g1 = y1;
        // Here the horizon crosses the column, so one end of the ground span must move. If the
        // plane hardly changes down the screen, dividing by slope_y is useless and the middle row
        // is taken instead.
        if (!(top <= 0 && bottom <= 0) && !(std::fabs(plane.slope_y) > 1.1920929e-7f)) {
          (top < 0 ? g1 : g0) = (y0 + y1) / 2;
        } else if (!(top <= 0 && bottom <= 0)) {
          // Solves the plane equation for the row where its value is zero, then clamps it to the
          // viewport. If the top pixel is ground, this row becomes the end of the span, otherwise
          // its start.
          const std::int64_t yh = std::clamp<std::int64_t>(
              static_cast<std::int64_t>(std::round(
                  plane.centre_y - ((fx - plane.centre_x) * plane.slope_x + plane.forward_z) / plane.slope_y)),
              y0, y1);
          (top < 0 ? g1 : g0) = yh;
        }
      }
      // The shade depends on where the ground starts: a span starting at row 240 of 480 gives 240
      // / 480 * 24 = 12. The start is at most the last row, so the result stays below 24.
      const auto t =
          g0 <= g1 ? static_cast<std::uint32_t>(static_cast<float>(g0 - y0) / static_cast<float>(vp.height) * 24.0f)
                   : 0u;
      // Stripes are 36 columns wide, the second of each pair lighter, and the divisions are
      // whole-number ones. With t = 12 the darker stripe is (74, 98, 55) and the lighter one (82,
      // 104, 61).
      const std::uint32_t stripe =
          (i / 36) % 2 == 1 ? rgb(t / 3 + 78, t / 2 + 98, t / 4 + 58) : rgb(t / 3 + 70, t / 2 + 92, t / 4 + 52);
      // Pixels outside the ground span are checked too. In odd columns below the horizon the plane
      // value is negative, and the exact rule then gives the horizon colour.
      for (std::int64_t y = y0; y <= y1; ++y) {
        const std::uint32_t want =
            (y >= g0 && y <= g1) ? stripe : exact_sky_colour(table, plane.at(fx, static_cast<float>(y)), m);
        if (at(layer, vp, x, y) != want && ++mismatches < 4) {
          ADD_FAILURE() << a.name << " pixel (" << x << ", " << y << ")";
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << a.name;
    // Each column with ground counts as one span, whatever its length.
    EXPECT_EQ(stats.horizon_ground_spans, columns) << a.name;
  }
}

TEST(SkyPassFills, BandedRowsHoldAtMost64RunsAndCountThem) {
  const SkyTable table = sky_colour_table(nullptr);
  const BandedSky lookup = banded_sky_lookup(table);
  for (const Attitude& a : kAttitudes) {
    const ViewProjection view = sky_camera(a.pitch, a.roll, a.width, a.height, {0, 0, 500000}, a.x, a.y);
    const ViewportRect vp = view.viewport();
    const HorizonPlane plane = horizon_plane(view);
    const float m = sky_gradient_scale(plane, vp);
    PixelLayer layer = layer_for(vp);
    for (std::int64_t y = vp.y; y < vp.y + std::int64_t{vp.height}; ++y) {
      const auto span = sky_span_of_row(plane, vp.x, vp.x + vp.width - 1, y);
      // A row without sky has no span, so there is nothing to fill or count.
      if (!span) continue;
      RenderStats stats;
      // Passing the lookup selects the banded path; a null pointer in its place selects the exact
      // one. The counters are new for each row, so they can be compared with this row's runs
      // alone.
      fill_sky_rows(stats, layer, table, &lookup, plane, vp, m, y, span->first, span->second);
      // Runs are counted by lookup index (neighbouring entries may share a colour).
      const auto index = [&](std::int64_t x) {
        return banded_sky_index(plane.at(static_cast<float>(x), static_cast<float>(y)), m);
      };
      // The first pixel opens a run, and each change of index opens another. The span's last
      // column is included.
      std::uint32_t runs = 1;
      for (std::int64_t x = span->first + 1; x <= span->second; ++x) {
        runs += index(x) != index(x - 1);
        ASSERT_EQ(at(layer, vp, x, y), lookup[index(x)]);
      }
      const RenderStats s = stats;
      // The plane value changes linearly along a row, so the index moves in one direction through
      // 0 to 63 and cannot come back to an entry it has left. That limits a row to 64 runs.
      ASSERT_LE(runs, 64u) << a.name << " row " << y;
      ASSERT_EQ(s.horizon_sky_banded_spans, runs) << a.name << " row " << y;
      ASSERT_EQ(s.horizon_sky_banded_pixels, span->second - span->first + 1) << a.name << " row " << y;
    }
  }
}

TEST(SkyPassFills, ExactRowsChooseRunsOrDirectWritesWithTheirCounters) {
  // Steep gradient along a row (roll 90, a deep sky): the long row changes
  // colour more than eleven times at the probes and is written directly.
  const SkyTable table = sky_colour_table(nullptr);
  // At 90 degrees of roll the horizon is vertical on the screen, so the sky gradient runs along
  // the row instead of down the columns.
  const ViewProjection rolled = sky_camera(0, 90, 640, 480);
  const ViewportRect vp = rolled.viewport();
  const HorizonPlane plane = horizon_plane(rolled);
  const float m = sky_gradient_scale(plane, vp);
  PixelLayer layer = layer_for(vp);
  const auto span = sky_span_of_row(plane, 0, 639, 100);
  ASSERT_TRUE(span);
  RenderStats stats;
  fill_sky_rows(stats, layer, table, nullptr, plane, vp, m, 100, span->first, span->second);
  RenderStats s = stats;
  // A directly written row still counts as one sky span, while its pixels, both ends included, go
  // to the direct counter.
  EXPECT_EQ(s.horizon_sky_direct_rows, 1u);
  EXPECT_EQ(s.horizon_sky_direct_pixels, span->second - span->first + 1);
  EXPECT_EQ(s.horizon_sky_spans, 1u);

  // Level flight: the gradient runs down the screen, each row is one colour.
  const ViewProjection level = sky_camera(0, 0, 640, 480);
  const HorizonPlane lp = horizon_plane(level);
  // The counters add up over calls, so they are cleared before the next row is measured.
  stats = RenderStats{};
  fill_sky_rows(stats, layer, table, nullptr, lp, vp, sky_gradient_scale(lp, vp), 10, 0, 639);
  s = stats;
  EXPECT_EQ(s.horizon_sky_direct_rows, 0u);
  EXPECT_EQ(s.horizon_sky_spans, 1u);
  EXPECT_EQ(s.horizon_sky_pixels, 640u);
  // An empty span draws and counts nothing.
  stats = RenderStats{};
  // The ends are inclusive, so first 5 and last 4 is an empty span. Comparing the whole struct
  // shows that no counter at all has moved.
  fill_sky_rows(stats, layer, table, nullptr, lp, vp, 1.0f, 10, 5, 4);
  EXPECT_EQ(stats, RenderStats{});
}

TEST(SkyPassGround, KnobsAreParsedClampedAndRounded) {
  struct Case {
    const char* r;
    const char* height;
    std::uint8_t red;
    float gradient;
  };
  // Finite numbers are clamped: red to 0..255 and the height to 1..1080. A half rounds up, 12.5 to
  // 13. Infinity and NaN fall back to the default height of 220, and " 80" to the default red of
  // 64, since numbers, unlike the on/off switch, do not accept a leading space.
  const Case cases[] = {{"300", "0.2", 255, 1.0f},
                        {"-5", "5000", 0, 1080.0f},
                        {"12.5", "inf", 13, 220.0f},
                        {" 80", "nan", 64, 220.0f},
                        {"17", "300", 17, 300.0f}};
  for (const Case& c : cases) {
    const auto s = read_ground_fill_settings(testing_env::lookup_of(
        {{"TAVU_HORIZON_GROUND_FILL_BOTTOM_COLOR_R", c.r}, {"TAVU_HORIZON_GROUND_FILL_GRADIENT_HEIGHT_PX", c.height}}));
    EXPECT_EQ(s.bottom[0], c.red) << c.r;
    // Green and blue are not set in the lookup, so they must keep their defaults whatever happens
    // to red.
    EXPECT_EQ(s.bottom[1], 96) << c.r;
    EXPECT_EQ(s.bottom[2], 70) << c.r;
    EXPECT_EQ(s.gradient_height, c.gradient) << c.height;
  }
}

TEST(SkyPassGround, RowColourFadesFromTheHorizonToTheBottomColour) {
  const GroundFillSettings knobs;  // bottom (64, 96, 70), gradient 220
  const HorizonPlane level = horizon_plane(sky_camera(0, 0, 640, 480));
  // A negative slope_y means the plane value falls going down the screen, which puts the ground
  // below the horizon. The row offsets that follow rely on this.
  ASSERT_LT(level.slope_y, 0.0f);                                    // sky above
  // This is the row where the plane value is zero in the centre column. In level flight the other
  // columns share it.
  const float h = level.centre_y - level.forward_z / level.slope_y;  // horizon row
  const auto row = [&](float rows_below) { return static_cast<std::int64_t>(std::floor(h + rows_below)); };
  // The horizon colour holds for the first rows, and the fade then takes the 220 rows of the
  // gradient. Rows 1 and 24 lie before the fade and 25 + 110 is halfway through it. Row 246 is
  // past its end at 245, even after the floor has taken off up to one row.
  EXPECT_EQ(horizon_ground_row_color(level, row(1), 0, 639, knobs), rgb(81, 115, 87));
  EXPECT_EQ(horizon_ground_row_color(level, row(24), 0, 639, knobs), rgb(81, 115, 87));
  const std::uint32_t mid = horizon_ground_row_color(level, row(25 + 110), 0, 639, knobs);
  EXPECT_NE(mid, rgb(81, 115, 87));
  EXPECT_NE(mid, rgb(64, 96, 70));
  EXPECT_EQ(horizon_ground_row_color(level, row(246), 0, 639, knobs), rgb(64, 96, 70));
  // Rows on the sky side count as distance 0.
  EXPECT_EQ(horizon_ground_row_color(level, row(-40), 0, 639, knobs), rgb(81, 115, 87));
  // Inverted: the ground lies above the horizon, distance measured upwards.
  const HorizonPlane inverted = horizon_plane(sky_camera(0, 180, 640, 480));
  // The sign of slope_y is now reversed, so 300 rows up is far into the ground and 300 rows down
  // is on the sky side, at distance 0.
  ASSERT_GT(inverted.slope_y, 0.0f);
  const float hi = inverted.centre_y - inverted.forward_z / inverted.slope_y;
  EXPECT_EQ(horizon_ground_row_color(inverted, static_cast<std::int64_t>(hi) - 300, 0, 639, knobs), rgb(64, 96, 70));
  EXPECT_EQ(horizon_ground_row_color(inverted, static_cast<std::int64_t>(hi) + 300, 0, 639, knobs), rgb(81, 115, 87));
  // Rolled 90 degrees: no horizon row, the bottom colour everywhere.
  const HorizonPlane rolled = horizon_plane(sky_camera(0, 90, 640, 480));
  EXPECT_EQ(horizon_ground_row_color(rolled, 240, 0, 10, knobs), rgb(64, 96, 70));
}

// Haze rows in a column: one sky-side row above the horizon and n ground rows.
TEST(SkyPassHaze, BandCountFollowsHeightAboveGround) {
  struct Case {
    float agl;
    std::size_t ground_rows;
  };
  // Heights are in the world's thousandths of a metre. The pair 179999 and 180000 pins the step
  // from 19 to 25 rows at exactly 180 m, and the last case shows that the number grows no further.
  const Case cases[] = {{0, 7}, {179999, 19}, {180000, 25}, {2000000, 25}};
  for (const Case& c : cases) {
    const ViewProjection view = sky_camera(0, 0, 640, 480, {0, 0, c.agl});
    const ViewportRect vp = view.viewport();
    const HorizonPlane plane = horizon_plane(view);
    PixelLayer layer = layer_for(vp);
    RenderStats stats;
    draw_horizon_haze_bands(stats, layer, nullptr, view, plane, vp);
    EXPECT_EQ(stats.horizon_band_columns, 640u);
    // The two edge columns and one in the middle stand for the rest; in level flight the haze sits
    // at the same height across the screen.
    for (const std::int64_t x : {0, 320, 639}) {
      std::size_t painted = 0;
      std::int64_t first = -1;
      for (std::int64_t y = 0; y < 480; ++y) {
        if (at(layer, vp, x, y) != 0) {
          ++painted;
          if (first < 0) first = y;
        }
      }
      // The extra row is the one on the sky side. At height 0 that makes 8 painted rows, with the
      // last ground row at first + 7.
      EXPECT_EQ(painted, c.ground_rows + 1) << c.agl;
      EXPECT_EQ(at(layer, vp, x, first), rgb(188, 204, 230)) << c.agl;
      EXPECT_EQ(at(layer, vp, x, first + 1), rgb(146, 164, 150)) << c.agl;
      // The last haze row has the same colour the ground fill uses near the horizon, so the bands
      // run into the ground without an edge.
      EXPECT_EQ(at(layer, vp, x, first + static_cast<std::int64_t>(c.ground_rows)), rgb(81, 115, 87)) << c.agl;
    }
  }
}

TEST(SkyPassHaze, NoHazeRolledNinetyOrLookingStraightDownOrAway) {
  const ViewProjection cases[] = {sky_camera(0, 90, 640, 480), sky_camera(-90, 0, 640, 480),
                                  sky_camera(89, 0, 640, 480, {0, 0, 0})};
  for (const ViewProjection& view : cases) {
    PixelLayer layer = layer_for(view.viewport());
    RenderStats stats;
    draw_horizon_haze_bands(stats, layer, nullptr, view, horizon_plane(view), view.viewport());
    // No column may be counted, and the layer must still be all zero, so the pass has to leave
    // before it writes anything.
    EXPECT_EQ(stats.horizon_band_columns, 0u);
    EXPECT_TRUE(std::all_of(layer.pixels.begin(), layer.pixels.end(), [](std::uint32_t p) { return p == 0; }));
  }
}

// The sky, ground and haze of rolled and pitched views, drawn by the pool's
// row and column bands, against the calling thread alone: pixels and counts.
TEST(SkyPassHaze, BandsOnSeveralThreadsMatchOneThread) {
  struct Case {
    float pitch, roll, agl;
    std::uint32_t width, height;
    std::int32_t x, y;
  };
  // All widths and heights are odd, so they do not divide evenly among 2 or 8 threads, and the
  // origins include negative ones. The rolls make the horizon cross both row and column bands at a
  // slant.
  const Case cases[] = {{0, 0, 500000, 1283, 957, 0, 0},
                        {4, 35, 100000, 1283, 957, 11, -7},
                        {-12, -70, 20000, 1021, 767, 0, 0},
                        {8, 160, 300000, 997, 613, -5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("pitch {} roll {} at {}x{}", c.pitch, c.roll, c.width, c.height));
    const ViewProjection view = sky_camera(c.pitch, c.roll, c.width, c.height, {0, 0, c.agl}, c.x, c.y);
    const ViewportRect vp = view.viewport();
    const HorizonPlane plane = horizon_plane(view);
    // The haze comes last because it paints over the sky and ground at the horizon. Durations are
    // removed from the counters, since they differ from run to run even when the work is the same.
    const auto draw = [&](RenderPool* pool) {
      PixelLayer layer = layer_for(vp);
      RenderStats stats;
      fast_horizon_sky_pass(stats, layer, sky_colour_table(nullptr), plane, vp, true, pool);
      fill_sky_ground_rows(stats, layer, plane, vp, GroundFillSettings{}, pool);
      draw_horizon_haze_bands(stats, layer, nullptr, view, plane, vp, pool);
      return std::pair{layer.pixels, without_durations(stats)};
    };
    const auto want = draw(nullptr);
    // Makes sure that the haze crosses a good part of the picture; without it, two frames with no
    // haze would match and prove little.
    EXPECT_GT(want.second.horizon_band_columns, c.width / 4);
    for (const unsigned threads : {2u, 3u, 8u}) {
      RenderPool pool(threads, {.share_every_pass = true});
      EXPECT_EQ(draw(&pool), want) << threads << " threads";
    }
  }
}

TEST(SkyPassHaze, InvertedCameraPutsTheHazeRowBelowTheBands) {
  const ViewProjection view = sky_camera(0, 180, 640, 480, {0, 0, 0});
  const ViewportRect vp = view.viewport();
  PixelLayer layer = layer_for(vp);
  RenderStats stats;
  draw_horizon_haze_bands(stats, layer, nullptr, view, horizon_plane(view), vp);
  std::int64_t last = -1;
  // Keeps the lowest painted row. With the camera inverted, that is the haze row on the sky side,
  // and the ground bands are read upwards from it.
  for (std::int64_t y = 0; y < 480; ++y) {
    if (at(layer, vp, 320, y) != 0) last = y;
  }
  // Seven ground rows are expected at height 0, so last - 7 must not be negative: at() would
  // otherwise read before the start of the layer.
  ASSERT_GE(last, 7);
  EXPECT_EQ(at(layer, vp, 320, last), rgb(188, 204, 230));
  EXPECT_EQ(at(layer, vp, 320, last - 1), rgb(146, 164, 150));
  EXPECT_EQ(at(layer, vp, 320, last - 7), rgb(81, 115, 87));
}

TEST(SkyPassTables, BuiltinPaletteCarriesTheDefaultSkyAndHazeVariants) {
  const assets::CanonicalWorld& world = testing::builtin_world();
  ASSERT_EQ(world.palette.size(), 256u);
  EXPECT_EQ(sky_colour_table(&world), sky_colour_table(nullptr));
  // This differs from the default haze, (188, 204, 230), so it shows that the colour was read from
  // the palette.
  EXPECT_EQ(sky_haze_colour(&world), rgb(171, 192, 224));
  EXPECT_EQ(world.palette[1], (assets::PaletteEntry{32, 56, 96}));
  EXPECT_EQ(world.palette[122], (assets::PaletteEntry{62, 104, 142}));
  EXPECT_EQ(world.palette[187], (assets::PaletteEntry{152, 130, 108}));
  EXPECT_EQ(world.palette[214], (assets::PaletteEntry{118, 138, 74}));
  // Each class's four variants step closer to the haze.
  const assets::PaletteEntry haze = world.palette[249];
  // The distance is the sum of the differences in the three channels. Each variant must be
  // strictly nearer the haze than the entry before it: 123 nearer than 122, then 124 nearer than
  // 123, up to 126.
  const auto distance = [&](const assets::PaletteEntry& e) {
    return std::abs(e.red - haze.red) + std::abs(e.green - haze.green) + std::abs(e.blue - haze.blue);
  };
  for (const std::size_t base : {122u, 187u, 214u}) {
    for (std::size_t k = 1; k <= 4; ++k)
      EXPECT_LT(distance(world.palette[base + k]), distance(world.palette[base + k - 1])) << base + k;
  }
  // Entries the palette lacks keep their defaults, the haze colour too.
  assets::CanonicalWorld shortp = testing::small_world(2, 2, 1000, 0, {}, 180, 240);
  // This palette reaches entry 15 but not 16, so the two checks stand on either side of its end.
  // The haze entry, 249, is far beyond it.
  EXPECT_EQ(sky_colour_table(&shortp)[15], rgb(239, 239, 239));
  EXPECT_EQ(sky_colour_table(&shortp)[16], sky_colour_table(nullptr)[16]);
  EXPECT_EQ(sky_haze_colour(&shortp), rgb(188, 204, 230));
}

TEST(SkyPassTables, ExactAndBandedColoursRunFromDeepSkyToHorizon) {
  const SkyTable table = sky_colour_table(nullptr);
  // The ratio of value to scale picks the colour: 1 is the deep end of the table and 0 the
  // horizon. Values below zero are held at the horizon colour.
  EXPECT_EQ(exact_sky_colour(table, 1.0f, 1.0f), rgb(75, 120, 190));
  EXPECT_EQ(exact_sky_colour(table, 0.0f, 1.0f), rgb(204, 216, 235));
  EXPECT_EQ(exact_sky_colour(table, -3.0f, 1.0f), rgb(204, 216, 235));
  EXPECT_EQ(exact_sky_colour(table, 0.5f, 1.0f), rgb(126, 158, 208));  // halfway between entries 15 and 16
  // The index counts 64 steps from the deep sky down, so half the scale gives 32. A value just
  // above zero must give 63, the last entry, and not 64, which would be past the end of the
  // lookup.
  EXPECT_EQ(banded_sky_index(1.0f, 1.0f), 0u);
  EXPECT_EQ(banded_sky_index(1e-9f, 1.0f), 63u);
  EXPECT_EQ(banded_sky_index(0.5f, 1.0f), 32u);
  const BandedSky lookup = banded_sky_lookup(table);
  // Each entry stands for a band of values and holds the colour at its middle. Entry 0 covers 1
  // down to 63/64, so it is sampled at 1 - 0.5 / 64 = 0.9921875, not at 1.
  EXPECT_EQ(lookup[0], exact_sky_colour(table, 1.0f - 0.5f / 64.0f, 1.0f));
}

}  // namespace
}  // namespace tavu::view3d
