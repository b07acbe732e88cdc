// The tactical map: view scale and centre, terrain colours, the raster
// cache across frames, the renderer switch, the two terrain modes, and the
// raster filled in row bands on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "assets/bundle_source.h"
#include "assets/world_loader.h"
#include "client/hud/tactical_map.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"
#include "tests/hud/frame_fixture.h"
#include "tests/common/first_screen.h"

namespace tavu::hud {
namespace {

using testing_screen::screen;

using testing::field;
using testing::session;
using testing::synthetic_world;
using ui2d::CanvasCallKind;

// Supplies a session fitted to a given world, and a fake clock for the timing argument, so drawing
// here does not depend on real time.
class TacticalMap : public ::testing::Test {
 protected:
  // A session on the synthetic world with no fields: the view spans the
  // terrain bounds.
  state::ClientState on_world(const assets::CanonicalWorld& w) {
    auto s = session();
    // The ids must match, as terrain is drawn only when the session's world is the loaded one.
    s.session.world.world_id = w.definition.world_id;
    s.session.world.terrain_bounds_min_mm = {-20'000'000, -15'000'000};
    s.session.world.terrain_bounds_max_mm = {20'000'000, 15'000'000};
    return s;
  }
  std::shared_ptr<state::testing::TestEnv> env_ = std::make_shared<state::testing::TestEnv>();
  testing::FakeClock clock_;
};

TEST_F(TacticalMap, ScaleAndCentre) {
  protocol::WorldRuntimeSnapshot world;
  world.fields = {field("A", "A", std::nullopt, -50'000'000, 0), field("B", "B", std::nullopt, 50'000'000, 0)};
  // The scale is millimetres per pixel. 328'125 * 640 is 210'000'000, which is 2.1 times the
  // 100'000'000 between the fields, so they stay well inside the view. Zoom 2 halves it to
  // 164'062.5 and drops the fraction.
  EXPECT_EQ(map_scale_mm(world, 1, 640, 480), 328'125);
  EXPECT_EQ(map_scale_mm(world, 2, 640, 480), 164'062);
  world.fields.resize(1);
  // A single field has no span to fit, yet still gets a usable scale. Zoom 4 gives a fifth of the
  // zoom 1 value, not a quarter.
  EXPECT_EQ(map_scale_mm(world, 1, 640, 480), 37'500);
  EXPECT_EQ(map_scale_mm(world, 4, 640, 480), 7'500);
  world.fields.clear();
  EXPECT_EQ(map_scale_mm(world, 2, 640, 480), 15'000);  // fallback
  EXPECT_EQ(map_scale_mm(world, 0, 640, 480), 60'000);  // zoom 0 counts as 1
  // The fallback does not depend on the view's size, so an empty view must not lead to a division
  // by zero.
  EXPECT_EQ(map_scale_mm(world, 2, 0, 0), 15'000);
  world.terrain_bounds_min_mm = {-48'000'000, 0};
  world.terrain_bounds_max_mm = {48'000'000, 0};
  // Bounds are fitted without a margin: 96'000'000 / 640 = 150'000.
  EXPECT_EQ(map_scale_mm(world, 1, 640, 480), 150'000);
  // Fields at the 32-bit extremes neither overflow nor give a zero scale.
  world.fields = {field("A", "A", std::nullopt, INT32_MIN, INT32_MIN),
                  field("B", "B", std::nullopt, INT32_MAX, INT32_MAX)};
  // The distance between these fields does not fit in 32 bits, and a zero or negative scale would
  // break the projection that divides by it.
  EXPECT_GE(map_scale_mm(world, 1, 640, 480), 1);
  EXPECT_GE(map_scale_mm(world, 4, 1, 1), 1);

  auto s = session();
  s.session.world.fields = {field("A", "A", std::nullopt, 1'000'000, 2'000'000),
                            field("B", "B", std::nullopt, 3'000'000, 4'000'000)};
  MapView view = compute_map_view(s, 1, {0, 0, 640, 480});
  // The centre lies midway between the two fields: (1'000'000 + 3'000'000) / 2 east and (2'000'000
  // + 4'000'000) / 2 north.
  EXPECT_EQ(view.centre_x, 2'000'000);
  EXPECT_EQ(view.centre_y, 3'000'000);
  const SDL_Point centre = project_to_map(view, view.centre_x, view.centre_y);
  EXPECT_EQ(centre.x, 320);
  EXPECT_EQ(centre.y, 240);
  // One scale step is one pixel. World y grows northwards and screen y downwards, so the point
  // moves up from 240 to 239.
  const SDL_Point north = project_to_map(view, view.centre_x, view.centre_y + view.scale_mm);
  EXPECT_EQ(north.x, 320);
  EXPECT_EQ(north.y, 239);
  // Once the local aircraft exists, its position replaces the fields' centre.
  testing::spawn_local(s, {-7, 9, 0});
  view = compute_map_view(s, 1, {0, 0, 640, 480});
  EXPECT_EQ(view.centre_x, -7);
  EXPECT_EQ(view.centre_y, 9);
  // No aircraft, no fields: the middle of the bounds, saturating.
  auto bare = session();
  bare.session.world.terrain_bounds_min_mm = {INT32_MIN, -10};
  bare.session.world.terrain_bounds_max_mm = {INT32_MAX, 30};
  view = compute_map_view(bare, 1, {0, 0, 640, 480});
  // The middle of -10 and 30. The x bounds take up the full 32-bit range, so their distance
  // overflows 32-bit arithmetic.
  EXPECT_EQ(view.centre_y, 10);
  const SDL_Point far = project_to_map(view, INT32_MIN, INT32_MAX);
  // The checked limits lie at 2^30, which leaves headroom in a 32-bit int when drawing code adds
  // offsets to the point.
  EXPECT_GE(far.x, -(1 << 30));
  EXPECT_LE(far.y, (1 << 30) - 1);
}

TEST_F(TacticalMap, TerrainColours) {
  const auto w = synthetic_world("w", 41, 31, 4);
  // Colour words hold alpha, red, green and blue from the top byte down: 66, 72, 64 is 42 48 40 in
  // hex, behind an opaque FF.
  EXPECT_EQ(terrain_colour_word(w.palette, 200), 0xFF424840u);  // (66, 72, 64)
  EXPECT_EQ(terrain_colour_word(w.palette, 120), 0xFF23527Au);  // (35, 82, 122)
  EXPECT_EQ(terrain_colour_word(w.palette, 1), 0xFF608048u);    // palette entry
  // No terrain value stands for a place outside the grid, which has a colour of its own.
  EXPECT_EQ(terrain_colour_word(w.palette, std::nullopt), 0xFF0A0E18u);
  // The table is indexed by the terrain value, so the raster fill can look colours up without
  // working them out for each pixel.
  const auto table = build_terrain_colour_table(w.palette);
  EXPECT_EQ(table[20], 0xFF2A4E2Au);
  EXPECT_EQ(table[50], 0xFF485E30u);
  EXPECT_EQ(table[100], 0xFF605230u);
  EXPECT_EQ(table[130], 0xFF58624Au);
}

TEST_F(TacticalMap, OtherWorldDrawsThePlainBackground) {
  const auto w = synthetic_world();
  auto s = on_world(w);
  s.session.world.world_id = "another-world";
  MapRasterCache cache;
  ui2d::RecordingCanvas canvas;
  auto timing = draw_tactical_map(canvas, screen, cache, s, &w, 1, false, {0, 0, 64, 48}, clock_.clock());
  ASSERT_TRUE(timing);
  // Neither a hit nor a miss is counted, since the cache is not consulted without matching
  // terrain, and no texture is created either.
  EXPECT_EQ(timing->pixels, 0u);
  EXPECT_EQ(timing->terrain_cache_hits, 0u);
  EXPECT_EQ(timing->terrain_cache_misses, 0u);
  ASSERT_FALSE(canvas.calls().empty());
  EXPECT_EQ(canvas.calls()[0].kind, CanvasCallKind::SetDrawColor);
  EXPECT_EQ(canvas.calls()[1].kind, CanvasCallKind::FillRect);
  EXPECT_EQ(canvas.calls()[1].color, (ui2d::CanvasColor{18, 26, 40, 255}));
  EXPECT_EQ(canvas.count(CanvasCallKind::CreateTexture), 0u);
  // No world loaded at all: the same.
  s.session.world.world_id = w.definition.world_id;
  timing = draw_tactical_map(canvas, screen, cache, s, nullptr, 1, false, {0, 0, 64, 48}, clock_.clock());
  ASSERT_TRUE(timing);
  EXPECT_EQ(timing->terrain_cache_misses, 0u);
}

TEST_F(TacticalMap, RasterCacheAcrossFrames) {
  const auto w = synthetic_world();
  const auto other = synthetic_world("second-world");
  auto s = on_world(w);
  MapRasterCache cache;
  ui2d::RecordingCanvas canvas;
  SDL_Rect rect{0, 0, 64, 48};
  std::uint8_t zoom = 1;
  const assets::CanonicalWorld* world = &w;
  // Captures by reference, so whatever a step changes in the session, rect, zoom or world reaches
  // the next frame. A failed draw is reported and yields empty timings, which lets the remaining
  // steps run.
  auto frame = [&]() {
    auto t = draw_tactical_map(canvas, screen, cache, s, world, zoom, false, rect, clock_.clock());
    EXPECT_TRUE(t);
    return t.value_or(MapRenderTiming{});
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool hit;
  };
  // The order matters: each step starts from the cache the previous one left. A raster is reused
  // while the view's centre, zoom, size and world stay the same; a change to one of them must
  // cause a miss. A move of the aircraft counts because it moves the centre.
  const Step steps[] = {
      {"first", [] {}, false},
      {"still", [] {}, true},
      {"still again", [] {}, true},
      {"aircraft moves",
       [&] {
         testing::spawn_local(s, {1000, 0, 0});
       },
       false},
      {"aircraft still", [] {}, true},
      {"aircraft moves again", [&] { s.fleet.aircraft.begin()->second.position.y = 5000; }, false},
      {"zoom", [&] { zoom = 2; }, false},
      {"resize",
       [&] {
         rect = {0, 0, 80, 60};
       },
       false},
      {"world change",
       [&] {
         world = &other;
         s.session.world.world_id = "second-world";
       },
       false},
      {"still on the new world", [] {}, true},
  };
  for (const Step& step : steps) {
    step.change();
    const MapRenderTiming t = frame();
    EXPECT_EQ(t.terrain_cache_hits, step.hit ? 1u : 0u) << step.what;
    EXPECT_EQ(t.terrain_cache_misses, step.hit ? 0u : 1u) << step.what;
    // A miss refills the whole view, 64 * 48 = 3072 pixels before the resize and 80 * 60 = 4800
    // after it. A hit fills none.
    EXPECT_EQ(t.pixels, step.hit ? 0u : std::uint32_t(rect.w * rect.h)) << step.what;
  }
  EXPECT_EQ(canvas.live_textures(), 1u);  // the resize replaced the texture
  // One creation belongs to the first frame and one to the resize. Moves, zoom and the new world
  // reuse the texture and just upload fresh pixels.
  EXPECT_EQ(canvas.count(CanvasCallKind::CreateTexture), 2u);

  // The textures are released through the canvas that created them.
  reset_cached_textures(cache, canvas);
  EXPECT_EQ(canvas.live_textures(), 0u);
  EXPECT_EQ(cache.texture, 0u);
  EXPECT_EQ(cache.width, 0);
  EXPECT_FALSE(cache.key);
  EXPECT_TRUE(cache.pixels.empty());
  // The buffer is emptied but keeps its memory, so the next frame of this size needs no new
  // allocation.
  EXPECT_GE(cache.pixels.capacity(), std::size_t(80 * 60));
  // Without its key the cache must fill again once, and after that it hits as before.
  EXPECT_EQ(frame().terrain_cache_misses, 1u);
  EXPECT_EQ(frame().terrain_cache_hits, 1u);
}

TEST_F(TacticalMap, FailedUploadClearsTheKey) {
  const auto w = synthetic_world();
  const auto s = on_world(w);
  // Find the upload's call index on a clean run.
  std::size_t upload_index = 0;
  {
    MapRasterCache cache;
    ui2d::RecordingCanvas probe;
    ASSERT_TRUE(draw_tactical_map(probe, screen, cache, s, &w, 1, false, {0, 0, 64, 48}, clock_.clock()));
    while (probe.calls()[upload_index].kind != CanvasCallKind::UpdateTexture) ++upload_index;
    reset_cached_textures(cache, probe);
  }
  // Both ways to lose the texture are tried: its creation and the upload into it.
  for (const auto kind : {CanvasCallKind::CreateTexture, CanvasCallKind::UpdateTexture}) {
    MapRasterCache cache;
    ui2d::RecordingCanvas canvas;
    // The creation is the call directly before the upload, hence the index one lower.
    canvas.fail_at(kind == CanvasCallKind::UpdateTexture ? upload_index : upload_index - 1, "upload refused");
    auto t = draw_tactical_map(canvas, screen, cache, s, &w, 1, false, {0, 0, 64, 48}, clock_.clock());
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "upload refused");
    // A key left behind would make the next frame a hit, showing a texture that did not receive
    // its pixels.
    EXPECT_FALSE(cache.key);
    // The same canvas and cache now succeed, and the miss shows that the raster was filled and
    // uploaded again.
    t = draw_tactical_map(canvas, screen, cache, s, &w, 1, false, {0, 0, 64, 48}, clock_.clock());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->terrain_cache_misses, 1u);
    reset_cached_textures(cache, canvas);
    // Counts what is left after the reset, so a texture that was created before the failed upload
    // must not leak.
    EXPECT_EQ(canvas.live_textures(), 0u);
  }
}

TEST_F(TacticalMap, RendererSwitch) {
  struct Case {
    std::optional<std::string> value;
    bool immediate;
  };
  // Spaces, tabs and line ends around the word are dropped, after which it must match exactly,
  // lower case included. An unset or different value keeps the texture mode.
  const Case cases[] = {
      {std::nullopt, false}, {"immediate", true}, {" immediate ", true}, {"\timmediate\n", true},  {"Immediate", false},
      {"texture", false},    {"", false},         {"immediate2", false}, {"immediate\xFF", false},
  };
  for (const Case& c : cases) {
    // Answers each lookup with the same value, whatever name is asked for.
    const support::EnvLookup env = [&](std::string_view) { return c.value; };
    EXPECT_EQ(map_renderer_is_immediate(env), c.immediate) << c.value.value_or("<unset>");
  }
}

TEST_F(TacticalMap, TextureAndImmediateModesAgree) {
  const auto w = synthetic_world("test-world", 41, 31, 3);
  auto s = on_world(w);
  testing::spawn_local(s, {1'234'567, -2'345'678, 0});
  for (std::uint8_t zoom = 1; zoom <= 4; ++zoom) {
    testing_canvas::SoftwareCanvas texture_target(640, 480);
    testing_canvas::SoftwareCanvas immediate_target(640, 480);
    // A new cache for each zoom, so the texture mode has to fill its raster for the view being
    // compared.
    MapRasterCache cache;
    ASSERT_TRUE(draw_tactical_map(texture_target.canvas(), screen, cache, s, &w, zoom, false, {0, 0, 640, 480},
                                  clock_.clock()));
    MapRasterCache unused;
    auto t = draw_tactical_map(immediate_target.canvas(), screen, unused, s, &w, zoom, true, {0, 0, 640, 480},
                               clock_.clock());
    ASSERT_TRUE(t);
    // Immediate mode has no raster to reuse, so it reports the full view as drawn.
    EXPECT_EQ(t->pixels, 640u * 480u);
    // This mode must leave the cache it is given alone, or a later texture frame could take it for
    // a valid raster.
    EXPECT_FALSE(unused.key);
    EXPECT_TRUE(texture_target.pixels() == immediate_target.pixels()) << "zoom " << int(zoom);
    reset_cached_textures(cache, texture_target.canvas());
  }
}

TEST_F(TacticalMap, IncrementalRasterMatchesTheTerrainQuery) {
  auto loaded = assets::load_canonical_world(assets::embedded_release_bundle_source());
  // The load itself may fail, and a successful one may still hold no world, so both are checked
  // before the double dereference below.
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  const assets::CanonicalWorld& w = **loaded;
  ASSERT_EQ(w.terrain_grid.width, 641u);
  const auto table = build_terrain_colour_table(w.palette);
  for (std::uint8_t preset = 0; preset < 4; ++preset) {
    const ui2d::Screen screen(preset);
    const SDL_Rect rect{0, 0, screen.width(), screen.height()};
    auto s = session();
    s.session.world.terrain_bounds_min_mm = {-48'000'000, -36'000'000};
    s.session.world.terrain_bounds_max_mm = {48'000'000, 36'000'000};
    // Pairs the presets 0 to 3 with zooms 1 to 4, covering four sizes and four scales in four
    // runs.
    const std::uint8_t zoom = static_cast<std::uint8_t>(1 + preset);
    MapView view = compute_map_view(s, zoom, rect);
    // The shift is zero for preset 0 and grows to 370'371 mm for preset 3.
    view.centre_x += 123'457 * preset;  // off the cell grid, partly outside the world
    std::vector<std::uint32_t> walked(std::size_t(rect.w) * rect.h), queried(walked.size());
    fill_terrain_raster(w, view, table, walked);
    // The slow fill asks for the terrain at each pixel and serves as the reference. The walking
    // fill must give the same words, with no drift building up along a row.
    fill_terrain_raster_per_pixel(w, view, table, queried);
    EXPECT_TRUE(walked == queried) << "preset " << int(preset);
  }
}

// Row bands cut unevenly (1, 2, 3, ... rows), each on its own thread, all
// running at once; counts the rows handed out.
ui2d::RowBands threaded_bands(std::atomic<int>& rows_drawn) {
  return [&rows_drawn](int rows, const std::function<void(int, int)>& body) {
    // A jthread joins when destroyed, so the function returns after the last band is done. This
    // also keeps the references to body valid while the threads run.
    std::vector<std::jthread> threads;
    // The start advances by the old size before the size grows, so bands neither overlap nor leave
    // gaps. With no rows the loop starts no thread.
    for (int first = 0, size = 1; first < rows; first += size, ++size) {
      const int end = std::min(rows, first + size);
      // The band's limits are captured by value because the loop changes its variables while the
      // threads run.
      threads.emplace_back([&body, &rows_drawn, first, end] {
        body(first, end);
        rows_drawn += end - first;
      });
    }
  };
}

TEST_F(TacticalMap, BandedRasterMatchesOneThread) {
  auto loaded = assets::load_canonical_world(assets::embedded_release_bundle_source());
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(*loaded);
  const assets::CanonicalWorld& w = **loaded;
  const auto table = build_terrain_colour_table(w.palette);
  struct Case {
    std::uint8_t preset, zoom;
    std::int32_t dx, dy;   // from the world's middle, mm
    std::size_t short_by;  // words the buffer lacks of a whole view
  };
  const Case cases[] = {
      {0, 1, 0, 0, 0},
      {1, 4, 1'234'567, -7'654'321, 0},
      {2, 2, -40'000'000, 30'000'000, 0},  // the world's corner: rows and columns outside
      {3, 3, 45'000'000, -1, 0},
      {3, 1, 77, 99'000'000, 0},          // wholly outside
      {0, 2, 5'000'001, 3'000'003, 320},  // the last row half filled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "preset " << int(c.preset) << " zoom " << int(c.zoom) << " at " << c.dx << ","
                                      << c.dy);
    const ui2d::Screen screen(c.preset);
    const SDL_Rect rect{0, 0, screen.width(), screen.height()};
    auto s = session();
    s.session.world.terrain_bounds_min_mm = {-48'000'000, -36'000'000};
    s.session.world.terrain_bounds_max_mm = {48'000'000, 36'000'000};
    MapView view = compute_map_view(s, c.zoom, rect);
    view.centre_x += c.dx;
    view.centre_y += c.dy;
    // In the last case this is 307'200 - 320 = 306'880 words, which ends in the middle of row 479.
    const std::size_t words = std::size_t(rect.w) * rect.h - c.short_by;
    // The two buffers start with different values, so a word that a fill leaves unwritten shows up
    // as a difference.
    std::vector<std::uint32_t> one(words, 0x5EED5EEDu), banded(words, 0xBAD0BAD0u);
    std::atomic<int> rows_drawn = 0;
    fill_terrain_raster(w, view, table, one);
    fill_terrain_raster(w, view, table, banded, threaded_bands(rows_drawn));
    EXPECT_TRUE(one == banded);
    // Rounds up, so a half row still counts as a row: (306'880 + 639) / 640 = 480. Handing a row
    // out twice or leaving one out would change the sum.
    EXPECT_EQ(rows_drawn, static_cast<int>((words + rect.w - 1) / rect.w));
  }

  // The frame's bands reach the fill, and the screen shows the same pixels.
  auto s = session();
  s.session.world.world_id = w.definition.world_id;
  testing::spawn_local(s, {2'345'678, -1'234'567, 0});
  testing_canvas::SoftwareCanvas plain(640, 480), banded(640, 480);
  // Separate caches make both canvases fill their own raster; a shared one would let the second
  // draw reuse the first.
  MapRasterCache plain_cache, banded_cache;
  std::atomic<int> rows_drawn = 0, canvas_rows = 0;
  // As in the shell, the canvas's upload and copy share the bands too.
  banded.canvas().set_row_bands(threaded_bands(canvas_rows));
  ASSERT_TRUE(
      draw_tactical_map(plain.canvas(), screen, plain_cache, s, &w, 2, false, {0, 0, 640, 480}, clock_.clock()));
  ASSERT_TRUE(draw_tactical_map(banded.canvas(), screen, banded_cache, s, &w, 2, false, {0, 0, 640, 480},
                                clock_.clock(), threaded_bands(rows_drawn)));
  // The bands refer to canvas_rows, which is destroyed before the canvas because it was declared
  // later, so they are taken off again first.
  banded.canvas().set_row_bands({});
  // One frame fills the raster once, so each of the 480 rows is handed out one time.
  EXPECT_EQ(rows_drawn, 480);
  EXPECT_EQ(canvas_rows, 2 * 480);  // the upload and the copy
  EXPECT_TRUE(plain.pixels() == banded.pixels());
  reset_cached_textures(plain_cache, plain.canvas());
  reset_cached_textures(banded_cache, banded.canvas());
}

}  // namespace
}  // namespace tavu::hud
