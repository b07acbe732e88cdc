// The diagnostics at the end of a 3D frame: the gun calibration marks and
// their once-only line, the skyline lines and the render statistics line.

#include <gtest/gtest.h>

#include <sstream>

#include "client/view3d/overlays/view_diagnostics.h"
#include "client/view3d/overlays/view_overlays.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/recording_canvas.h"
#include "tests/view3d/support/overlay_scenes.h"
#include "tests/view3d/support/text_golden.h"

namespace tavu::view3d {
namespace {

using testing::cockpit_frame;
using testing::overlay_state;
using ui2d::CanvasCallKind;

// Ends each entry with a newline, so an empty list gives an empty string and the golden text
// closes with a line break.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Every counter and span a different value, so a key bound to the wrong field shows.
RenderStats numbered_stats() {
  // The record is value-initialised and the numbering starts at 1, so a listed counter can't be
  // mistaken for an unset one, which stays 0.
  RenderStats s{};
  std::uint32_t n = 1;
  for (std::uint32_t* c : {&s.submitted,
                           &s.inside,
                           &s.outside,
                           &s.straddle,
                           &s.terrain_cells,
                           &s.terrain_footprint_culled,
                           &s.terrain_raw_cells,
                           &s.terrain_far_lod_cells,
                           &s.terrain_distant_visual_cells,
                           &s.terrain_ring1_cells,
                           &s.terrain_ring1_pinned_cells,
                           &s.ring1_block_builds,
                           &s.ring_stitched_quads,
                           &s.ring_fine_adds,
                           &s.ring_fine_removes,
                           &s.ring_skyline_max_delta_px,
                           &s.ring_skyline_columns,
                           &s.ring_skyline_hole_px,
                           &s.terrain_skyline_cache_hits,
                           &s.terrain_skyline_cache_misses,
                           &s.terrain_skyline_edge_blend_pixels,
                           &s.aircraft_edge_blend_pixels,
                           &s.terrain_distant_visual_pixels,
                           &s.terrain_quads_culled,
                           &s.terrain_projected,
                           &s.terrain_distant_visual_projected,
                           &s.terrain_horizon_rows_skipped,
                           &s.terrain_horizon_spans_skipped,
                           &s.terrain_horizon_spans_clipped,
                           &s.terrain_depth_fast_spans,
                           &s.terrain_depth_fast_pixels,
                           &s.terrain_depth_fast_eligible_spans,
                           &s.terrain_depth_fast_eligible_pixels,
                           &s.terrain_depth_slow_existing_depth_spans,
                           &s.terrain_depth_slow_existing_depth_pixels,
                           &s.terrain_depth_slow_color_plane_spans,
                           &s.terrain_depth_slow_color_plane_pixels,
                           &s.world_instances_considered,
                           &s.world_instances_culled,
                           &s.world_instances_mesh,
                           &s.world_instances_impostor,
                           &s.world_instances_point,
                           &s.backface_culled,
                           &s.rasterized,
                           &s.depth_spans,
                           &s.depth_pixel_tests,
                           &s.depth_pixel_writes,
                           &s.phase_depth_spans[1],
                           &s.phase_depth_pixel_tests[1],
                           &s.phase_depth_pixel_writes[1],
                           &s.framebuffer_blits,
                           &s.horizon_sky_spans,
                           &s.horizon_sky_pixels,
                           &s.horizon_sky_direct_rows,
                           &s.horizon_sky_direct_pixels,
                           &s.horizon_sky_banded_spans,
                           &s.horizon_sky_banded_pixels,
                           &s.horizon_ground_spans,
                           &s.horizon_band_columns}) {
    *c = n++;
  }
  // Numbering goes on from the 59 counters above, so the first blit slot gets 60 and no value
  // repeats.
  for (std::uint32_t& b : s.phase_blits) b = n++;
  // The number lies far outside the small consecutive ones, so it would stand out in the golden
  // text if this slot were printed.
  s.phase_depth_spans[6] = 999999;  // smoke: not on the line
  std::uint32_t ms = 1;
  // Steps of 1.01 ms give 1.01 ms, 2.02 ms and so on up to 13.13 ms for the thirteenth span. Each
  // has a fraction, so the golden text also fixes how parts of a millisecond are written.
  for (TimeSpan* t : {&s.horizon_sky_ms, &s.horizon_ground_ms, &s.horizon_band_ms, &s.terrain_build_ms,
                      &s.terrain_cell_build_ms, &s.terrain_distant_visual_build_ms, &s.terrain_ring1_build_ms,
                      &s.terrain_raster_ms, &s.terrain_base_raster_ms, &s.terrain_distant_visual_raster_ms,
                      &s.terrain_skyline_edge_blend_ms, &s.aircraft_edge_blend_ms, &s.terrain_blit_ms}) {
    *t = {0, ms++ * 1010000u};
  }
  // Braces evaluate left to right, so ms / 10 is read before ms++ changes it. The count stands at
  // 14 after the spans above, which makes the first entry 1 s and 4 * 123456789 = 493827156 ns.
  for (TimeSpan& t : s.phase_ms) t = {ms / 10, (ms++ % 10) * 123456789u};
  s.reticle_ms = {7, 0};  // the overlay timers are not on the line
  return s;
}

// The key checks cover the number and order of keys; the golden text then compares the whole line
// with its values. Because numbered_stats gives distinct values, two swapped fields change that
// text even though the keys still look right.
TEST(ViewDiagnosticsStats, NinetyTwoKeysInOrder) {
  const std::string line = render_stats_line(numbered_stats());
  // Extraction splits on white space, so the line must keep each key=value pair free of blanks; a
  // blank inside a value would count as one more key.
  std::istringstream words(line);
  std::string word;
  std::vector<std::string> keys;
  words >> word;
  ASSERT_EQ(word, "view3d");
  words >> word;
  ASSERT_EQ(word, "stats:");
  while (words >> word) keys.push_back(word.substr(0, word.find('=')));
  // This must stop the test on failure, since index 91 below is read without a further check.
  ASSERT_EQ(keys.size(), 92u);
  EXPECT_EQ(keys[0], "submitted");
  // Indexes 68 and 69 are where the counts end and the durations begin: 69 keys before the join
  // and 23 from it on make 92.
  EXPECT_EQ(keys[68], "blit_other");
  EXPECT_EQ(keys[69], "horizon_ms");
  EXPECT_EQ(keys[91], "other_ms");
  testing::expect_text_golden("view3d/render_stats_line.txt", line + "\n");
}

// Services for a test that collects diagnostic lines. The sink holds the vector by reference, so
// the vector must outlive the returned object, and it copies each view into a string of its own.
// The clock stands still, and the skyline lines are off unless a test replaces that function. The
// cue log is left for the caller to set.
ViewOverlayServices capture(std::vector<std::string>& lines) {
  ViewOverlayServices s;
  s.diag_lines = [&lines](std::string_view l) { lines.emplace_back(l); };
  s.clock = [] { return MonoInstant{}; };
  s.skyline_diag_enabled = [] { return false; };
  return s;
}

// The statistics line depends on the variable being present and not on its value: both "" and "0"
// print one line, and only the environment without it prints none.
TEST(ViewDiagnosticsStats, AnEmptySwitchValueStillPrints) {
  for (const auto& [env, printed] : {std::pair{testing_env::Vars{{"TAVU_RENDER_STATS", ""}}, true},
                                     {testing_env::Vars{{"TAVU_RENDER_STATS", "0"}}, true},
                                     {testing_env::Vars{}, false}}) {
    state::ClientState s = overlay_state();
    const ViewSettings settings = read_view_settings(testing_env::lookup_of(env));
    ui2d::RecordingCanvas canvas;
    ViewFrameContext frame = cockpit_frame(canvas, s);
    // The frame keeps only the address, so the settings must live until draw_view_overlays has
    // returned. The same holds for the renderer below.
    frame.settings = &settings;
    Renderer renderer;
    renderer.stats() = numbered_stats();
    frame.renderer = &renderer;
    std::vector<std::string> lines;
    ReticleCueLog no_log;
    ViewOverlayServices services = capture(lines);
    services.cue_log = &no_log;
    ReticleCueState cue;
    ASSERT_TRUE(draw_view_overlays(frame, cue, services));
    ASSERT_EQ(lines.size(), printed ? 1u : 0u);
    // The expected line comes from a newly numbered record, so drawing the overlays must not have
    // altered a printed field by the time the line is written.
    if (printed) { EXPECT_EQ(lines[0], render_stats_line(numbered_stats())); }
  }
}

// A band with sky-side triangles goes before one with horizon-crossing triangles, whichever index
// is higher: sky 2 beats cross 1, and sky 1 beats cross 3. The crossing band decides only when
// there is no sky-side one, as in the last case, and with neither the answer is "none". Indexes 0
// to 3 read solid_raw, guard_raw, boundary_raw and far_lod.
TEST(ViewDiagnosticsSkyline, DominantBand) {
  struct Case {
    int cross_band, sky_band;  // -1: none
    const char* band;
  };
  for (const Case& c : {Case{-1, -1, "none"}, Case{-1, 1, "guard_raw"}, Case{1, 2, "boundary_raw"},
                        Case{3, 1, "guard_raw"}, Case{2, 0, "solid_raw"}, Case{3, -1, "far_lod"}}) {
    RenderStats s{};
    // The cast is reached only for a band of 0 or more; -1 would turn into a huge index.
    if (c.cross_band >= 0) s.horizon_cross_tris[static_cast<std::size_t>(c.cross_band)] = 1;
    if (c.sky_band >= 0) s.sky_side_tris[static_cast<std::size_t>(c.sky_band)] = 1;
    EXPECT_STREQ(dominant_skyline_band(s), c.band);
  }
}

// The same statistics are written twice, first with an empty offender list and then with two
// offenders, so the two golden texts differ only by what the offenders add.
TEST(ViewDiagnosticsSkyline, LinesWithAndWithoutOffenders) {
  RenderStats s{};
  s.agl_mm = 1234.5f;
  s.visible_radius_mm = 96000.0f;
  s.solid_radius_mm = 48000.4f;
  s.horizon_clip = 1;
  s.far_lod = 0;
  s.raw_solid_cells = 11;
  s.raw_guard_cells = 12;
  s.raw_boundary_cells = 13;
  s.horizon_cross_tris = {0, 0, 0, 4};
  // Two sky-side bands are filled here, 5 in band 1 and 6 in band 3, a case the table in
  // DominantBand does not have.
  s.sky_side_tris = {0, 5, 0, 6};
  s.default_tris = 21;
  s.preserve_tris = 22;
  s.preserved_sky_side_tris = 23;
  s.rows_default = 24;
  s.rows_preserve = 25;
  s.band_rows = {31, 32, 33, 34};
  s.band_writes = {41, 42, 43, 44};
  testing::expect_text_golden("view3d/skyline_lines.txt", joined(skyline_diag_lines(s, {})));

  SkylineDiagSample a;
  a.diag = {7, 9, 1, 2, 123456, 0x1f, 0xa0, true, false};
  // A negative left edge is a legal value: the bounds are signed and may begin outside the
  // picture.
  a.x_min = -3;
  a.x_max = 40;
  a.y_min = 10;
  a.y_max = 22;
  a.first_row = 10;
  a.last_row = 22;
  // The row numbers agree with each other: rows 10 to 13 are the 4 skipped ones, so the first
  // drawn row is 14.
  a.first_drawn_row = 14;
  a.last_drawn_row = 22;
  a.rows_skipped = 4;
  a.spans_skipped = 1;
  a.spans_clipped = 2;
  a.pixel_writes = 90;
  a.skyline_class = 4;
  a.terrain_flag = true;
  // Starting from a copy means that only the fields set below can make the second offender's line
  // differ from the first. The two flags at the end of diag are swapped, so each is seen both true
  // and false.
  SkylineDiagSample b = a;
  b.diag = {0, 1, 0, 9, 5, 0, 3, false, true};  // an unknown band word
  b.skyline_class = 1;
  b.terrain_flag = false;
  b.pixel_writes = 0;
  const SkylineDiagSample offenders[] = {a, b};
  testing::expect_text_golden("view3d/skyline_lines_offenders.txt", joined(skyline_diag_lines(s, offenders)));
}

// The path from the renderer's sample list to the diagnostic sink: draw_view_overlays takes the
// kept samples from the frame's renderer and writes two summary lines and then one line per
// sample. Ranks count from 1. The statistics are untouched, hence the band "none".
TEST(ViewDiagnosticsSkyline, FrameWritesTheListItKept) {
  state::ClientState s = overlay_state();
  ui2d::RecordingCanvas canvas;
  ViewFrameContext frame = cockpit_frame(canvas, s);
  Renderer renderer;
  frame.renderer = &renderer;
  SkylineDiagSample sample;
  sample.rows_skipped = 3;
  renderer.skyline_samples().keep_top(sample);
  std::vector<std::string> lines;
  ReticleCueLog no_log;
  ViewOverlayServices services = capture(lines);
  services.cue_log = &no_log;
  // Replaces the constant false from capture; without it the skyline lines would not be asked for.
  services.skyline_diag_enabled = [] { return true; };
  ReticleCueState cue;
  ASSERT_TRUE(draw_view_overlays(frame, cue, services));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("terrain_skyline_diag dominant_band=none "));
  EXPECT_TRUE(lines[1].starts_with("terrain_clip_diag "));
  EXPECT_TRUE(lines[2].starts_with("terrain_clip_offender rank=1 band=solid_raw "));
  EXPECT_EQ(renderer.skyline_samples().kept().size(), 1u);  // read, not emptied
}

// The art position is scaled by the preset's factor, rounded and then moved by the viewport
// origin. Preset 1 scales by 1.6: 248 gives 396.8, so 397, and 279 gives 446.4, so 446. Preset 3
// scales by 3, which takes 392 to 1176. Preset 0 leaves the position as it is, and so does the
// unknown preset 9.
TEST(ViewDiagnosticsCalibration, ArtMarksByPreset) {
  EXPECT_EQ(gun_art_mark(10, 20, 248, 279, 1), (PixelPoint{10 + 397, 20 + 446}));
  EXPECT_EQ(gun_art_mark(0, 0, 248, 279, 0), (PixelPoint{248, 279}));
  EXPECT_EQ(gun_art_mark(0, 0, 392, 279, 3), (PixelPoint{1176, 837}));
  EXPECT_EQ(gun_art_mark(0, 0, 392, 279, 9), (PixelPoint{392, 279}));
}

// Handed to run_calibration by reference instead of being returned, so that a test can arm a
// canvas failure before the drawing starts.
struct CalibrationRun {
  std::vector<std::string> lines;
  ui2d::RecordingCanvas canvas;
  PresentResult result;
};

// Draws the calibration marks for one frame. The caller owns the latch: sharing one between calls
// stands for frames of the same program run, while a new one stands for a new run.
void run_calibration(CalibrationRun& out, const std::string& switch_value, std::uint8_t preset, OnceLatch& latch) {
  state::ClientState s = overlay_state();
  const ViewSettings settings =
      read_view_settings(testing_env::lookup_of({{"TAVU_POV_GUN_CALIBRATION_DEBUG", switch_value}}));
  ViewFrameContext frame = cockpit_frame(out.canvas, s, 1024, 768);
  frame.settings = &settings;
  // The origin is given twice, here and in the projection, and the two must agree; otherwise marks
  // placed from the viewport and marks placed by projection would lie in different frames.
  frame.viewport = {10, 20, 1024, 768};
  frame.projection.viewport_x = 10;
  frame.projection.viewport_y = 20;
  // Points into the local state, which is fine only because the frame does not outlive this
  // function either.
  frame.forward_overlay.aircraft = &s.fleet.aircraft.at("own");
  frame.forward_overlay.profile_id = "aircraft/type_a";
  frame.forward_overlay.overlay_key = "aircraft/type_a/view_overlay_forward";
  frame.forward_overlay.digest = "00ff";
  frame.forward_overlay.preset = preset;
  out.result = draw_gun_calibration(
      frame, [&out](std::string_view l) { out.lines.emplace_back(l); }, latch);
}

// Surrounding blanks and letter case of the switch word do not matter: " ON ", "yes" and "1" turn
// the marks on, while "2" does not. Preset 4 draws nothing even with the switch on.
TEST(ViewDiagnosticsCalibration, SwitchWordsMarksAndTheLineOnce) {
  OnceLatch latch;
  CalibrationRun first;
  run_calibration(first, " ON ", 1, latch);
  ASSERT_TRUE(first.result);
  ASSERT_EQ(first.lines.size(), 1u);
  testing::expect_text_golden("view3d/calibration_line.txt", first.lines[0] + "\n");
  // The left gun's art cross comes first, at (x0 + 397, y0 + 446), half size 5.
  const auto& calls = first.canvas.calls();
  // Other canvas calls may come before the first line, so the test searches by kind instead of
  // taking call 0.
  const auto line =
      std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.kind == CanvasCallKind::Line; });
  ASSERT_NE(line, calls.end());
  EXPECT_EQ(line->rect.x, 407 - 5);
  EXPECT_EQ(line->rect.y, 466);
  // For a line the recorded w is the x of the second end point and not a width: the stroke runs
  // from 402 to 412 at y = 20 + 446 = 466.
  EXPECT_EQ(line->rect.w, 407 + 5);
  EXPECT_EQ(line->color, (ui2d::CanvasColor{255, 188, 64, 230}));
  // The colour's alpha is 230, which has an effect only while blending is on.
  EXPECT_EQ(first.canvas.current_blend_mode(), SDL_BLENDMODE_BLEND);

  CalibrationRun again;
  // The latch holds back the text only; the crosses are drawn again in each frame.
  run_calibration(again, "yes", 1, latch);
  EXPECT_GT(again.canvas.count(CanvasCallKind::Line), 0u);
  EXPECT_TRUE(again.lines.empty());  // once per run

  for (const auto& [value, preset] : {std::pair{std::string("2"), 1}, {std::string("on"), 4}}) {
    // A new latch for each case, so the missing line is due to the switch or the preset and not to
    // a latch already used up.
    OnceLatch fresh;
    CalibrationRun off;
    run_calibration(off, value, static_cast<std::uint8_t>(preset), fresh);
    EXPECT_EQ(off.canvas.call_count(), 0u) << value;
    EXPECT_TRUE(off.lines.empty());
  }

  OnceLatch fresh;
  CalibrationRun failing;
  // Armed before the run, so the drawing breaks off partway. The canvas's own message comes back
  // as the error, and the text line is not written for an incomplete set of marks.
  failing.canvas.fail_at(4, "line failed");
  run_calibration(failing, "1", 1, fresh);
  ASSERT_FALSE(failing.result);
  EXPECT_EQ(failing.result.error(), "line failed");
  EXPECT_TRUE(failing.lines.empty());
}

}  // namespace
}  // namespace tavu::view3d
