/*
 * Produces debugging output for the 3D view: gun alignment marks on the canvas, and text lines
 * built from a frame's render counters and timings. The calibration drawing compares where the
 * cockpit art shows each muzzle with where the aircraft's geometry puts it, then hands the
 * measured depths to a print step. The text builders only read the statistics and return strings,
 * leaving output to the caller. Their band arrays share one index order, solid, guard, boundary
 * and far, which the labels depend on.
 */
#include "client/view3d/overlays/view_diagnostics.h"

#include <fmt/format.h>

#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/overlays/gun_sight.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/scene/view_settings.h"
#include "client/view3d/raster/vec3_ops.h"

namespace tavu::view3d {

namespace {

// Half the length of a cross's arms in pixels, one value per screen preset.
constexpr ui2d::PresetValues kMarkHalf{3, 5, 6, 9};
// Sideways distance of each gun from the aircraft's centre line in mm; the left gun uses it
// negated.
constexpr float kGunSide = 329.0f;
// How far ahead of the muzzle, in mm, the green mark lies. The same value goes to the printed
// report, so drawing and text describe the same point.
constexpr float kFirstStep = 8333.333f;

// (a x size +- half) / full with the sign of a: rounds half away from zero.
std::int64_t scale_art(std::int64_t a, std::int64_t size, std::int64_t full) {
  const std::int64_t half = full / 2;
  return (a * size + (a < 0 ? -half : half)) / full;
}

// Draws the horizontal arm, then the vertical one, in the colour already set. The sums run in 64
// bits, so a point near the integer limit is clamped instead of wrapping.
PresentResult draw_cross(ui2d::Canvas2D& canvas, const PixelPoint& p, std::int32_t k) {
  const std::int64_t x = p.x;
  const std::int64_t y = p.y;
  if (auto r = canvas.line(clamp_screen(x - k), p.y, clamp_screen(x + k), p.y); !r) return r;
  return canvas.line(p.x, clamp_screen(y - k), p.x, clamp_screen(y + k));
}

// The overlay projection with the depth held at the near distance.
PixelPoint project_at_near(const ViewProjection& view, const Vec3& point) {
  // Dividing by a fixed 1000 mm instead of the real depth gives a position even for a muzzle
  // beside or behind the eye, where a true projection has no answer. With a focal length of 500, a
  // point 100 mm to the right lands 50 pixels right of centre.
  const Vec3 d = vsub(point, view.eye);
  const float w = static_cast<float>(view.viewport_width);
  const float h = static_cast<float>(view.viewport_height);
  const float x = static_cast<float>(view.viewport_x) + w * 0.5f + vdot(view.right, d) * view.focal_x / 1000.0f;
  const float y = static_cast<float>(view.viewport_y) + h * 0.5f - vdot(view.up, d) * view.focal_y / 1000.0f;
  return {round_screen(x), round_screen(y)};
}

// The table's order has to follow the numbering of the band values. A value past the end reads
// "unknown" instead of indexing outside the table.
const char* band_word(std::uint8_t band) {
  static constexpr const char* kBands[6] = {"solid_raw", "guard_raw",      "boundary_raw",
                                            "far_lod",   "distant_visual", "ring1"};
  return band < 6 ? kBands[band] : "unknown";
}

// Works like band_word: the position in the table is the state's number, so a new state needs its
// word at the matching place.
const char* state_word(std::uint8_t state) {
  static constexpr const char* kStates[6] = {"drawn",        "row_skipped",        "span_skipped",
                                             "span_clipped", "preserved_sky_side", "culled_no_writes"};
  return state < 6 ? kStates[state] : "unknown";
}

// Joins whole seconds and nanoseconds into milliseconds: 0 s and 16,500,000 ns give 16.5.
float span_ms(const TimeSpan& t) {
  const float seconds = static_cast<float>(t.seconds) + static_cast<float>(t.nanos) / 1000000000.0f;
  return 1000.0f * seconds;
}

}  // namespace

// The art coordinates are relative to a 640 x 480 picture. They are scaled to the preset's full
// screen size, not to the viewport's, and then moved by the given origin. On a screen 1280 wide,
// art x 200 lands 400 pixels from x0.
PixelPoint gun_art_mark(std::int32_t x0, std::int32_t y0, std::uint32_t art_x, std::uint32_t art_y,
                        std::uint8_t preset) {
  const ui2d::Screen screen(preset);
  return {clamp_screen(x0 + scale_art(art_x, screen.width(), 640)),
          clamp_screen(y0 + scale_art(art_y, screen.height(), 480))};
}

// Marks four points per gun: amber for the muzzle in the cockpit art, red for the muzzle from
// geometry, cyan for the start point and green for the first step. The line from amber to red
// shows the mismatch between art and geometry. An error ends the drawing at once, before the
// report is printed.
PresentResult draw_gun_calibration(const ViewFrameContext& frame, const DiagLineSink& sink, OnceLatch& latch) {
  const ForwardViewOverlay& overlay = frame.forward_overlay;
  // These tests come before the canvas is touched, so a frame without a chosen overlay or with the
  // setting off leaves its state alone.
  if (!overlay.chosen() || overlay.aircraft == nullptr) return {};
  if (!frame.settings->pov_gun_calibration_debug) return {};
  ui2d::Canvas2D& canvas = *frame.canvas;
  const auto saved = canvas.blend_mode();
  if (!saved) return std::unexpected(saved.error());
  if (auto r = canvas.set_blend_mode(SDL_BLENDMODE_BLEND); !r) return r;

  const AircraftFrame a = aircraft_frame(*overlay.aircraft);
  const ViewProjection& view = frame.projection;
  // Distance along the view direction, not straight-line distance; it is negative for a point
  // behind the eye.
  const auto depth = [&](const Vec3& p) { return vdot(view.forward, vsub(p, view.eye)); };
  const std::int32_t k = kMarkHalf[ui2d::screen_preset_index(overlay.preset)];
  std::vector<GunDepth> depths;
  // Pairs each side with its own offset and art position, so that one loop body serves both guns.
  const struct {
    GunSide side;
    float offset;
    std::uint32_t art_x, art_y;
  } guns[2] = {{GunSide::Left, -kGunSide, overlay.left_muzzle_x, overlay.left_muzzle_y},
               {GunSide::Right, kGunSide, overlay.right_muzzle_x, overlay.right_muzzle_y}};
  for (const auto& gun : guns) {
    const PixelPoint art = gun_art_mark(frame.viewport.x, frame.viewport.y, gun.art_x, gun.art_y, overlay.preset);
    // The muzzle sits 1600 mm forward, 303 mm up and 329 mm to one side of the aircraft's
    // position, measured along its own axes so that it follows pitch and roll.
    const Vec3 muzzle =
        vadd(vadd(vadd(a.position, vscale(a.forward, 1600.0f)), vscale(a.up, 303.0f)), vscale(a.right, gun.offset));
    const PixelPoint m = project_at_near(view, muzzle);
    const float muzzle_depth = depth(muzzle);
    // The amount by which the muzzle falls short of 1600 mm depth, or zero if it is already that
    // deep. A muzzle at depth 1200 gets a pad of 400, which brings the start point to 1600 when
    // the aircraft and the view face the same way.
    const float pad = 1600.0f - muzzle_depth > 0.0f ? 1600.0f - muzzle_depth : 0.0f;
    const Vec3 start = vadd(muzzle, vscale(a.forward, pad));
    const Vec3 step = vadd(muzzle, vscale(a.forward, kFirstStep));

    if (auto r = canvas.set_draw_color({255, 188, 64, 230}); !r) return r;
    if (auto r = draw_cross(canvas, art, k); !r) return r;
    if (auto r = canvas.set_draw_color({255, 80, 80, 220}); !r) return r;
    if (auto r = draw_cross(canvas, m, k); !r) return r;
    if (auto r = canvas.line(art.x, art.y, m.x, m.y); !r) return r;
    // Unlike the red mark, the cyan and green ones use the real projection and may have no
    // position. Each is then left out alone.
    const auto s = project_overlay_point(view, start);
    if (s) {
      if (auto r = canvas.set_draw_color({64, 224, 255, 220}); !r) return r;
      if (auto r = draw_cross(canvas, *s, k); !r) return r;
    }
    if (const auto t = project_overlay_point(view, step)) {
      if (auto r = canvas.set_draw_color({100, 255, 100, 220}); !r) return r;
      if (auto r = draw_cross(canvas, *t, k); !r) return r;
      // The joining line needs both ends, so it is drawn only when the start point was projected
      // too; it takes the green colour set just above.
      if (s) {
        if (auto r = canvas.line(s->x, s->y, t->x, t->y); !r) return r;
      }
    }
    // Collected for each gun even if its cyan or green mark was left out, so the report covers
    // both sides.
    depths.push_back({gun.side, muzzle_depth});
  }
  // Runs after the loop because the report needs both depths in a single list.
  print_gun_calibration_once(overlay.profile_id, overlay.overlay_key, overlay.digest, depths, kFirstStep, sink, latch);
  return canvas.set_blend_mode(*saved);
}

// Returns the first band with a triangle crossing the horizon or on its sky side; it does not look
// for the largest count. The order is solid, boundary, guard, far, so indices 1 and 2 are
// deliberately tested out of numeric order. One boundary triangle outranks 500 guard triangles.
const char* dominant_skyline_band(const RenderStats& s) {
  const auto& cross = s.horizon_cross_tris;
  const auto& sky = s.sky_side_tris;
  if (cross[0] != 0 || sky[0] != 0) return "solid_raw";
  if (cross[2] != 0 || sky[2] != 0) return "boundary_raw";
  if (cross[1] != 0 || sky[1] != 0) return "guard_raw";
  if (cross[3] != 0 || sky[3] != 0) return "far_lod";
  return "none";
}

// Returns two summary lines followed by one line per offender, so an empty span still gives two
// lines.
std::vector<std::string> skyline_diag_lines(const RenderStats& s, std::span<const SkylineDiagSample> offenders) {
  std::vector<std::string> lines;
  // Values are matched to labels by position alone. Two swapped arguments of the same type would
  // still format and put numbers under the wrong names, so edit the text and the list together.
  lines.push_back(fmt::format(
      "terrain_skyline_diag dominant_band={} agl_mm={:.0f} visible_radius_mm={:.0f} solid_radius_mm={:.0f} "
      "horizon_clip={} far_lod={} raw_solid_cells={} raw_guard_cells={} raw_boundary_cells={} "
      "horizon_cross_solid_tris={} horizon_cross_guard_tris={} horizon_cross_boundary_tris={} "
      "horizon_cross_far_lod_tris={} sky_side_solid_tris={} sky_side_guard_tris={} sky_side_boundary_tris={} "
      "sky_side_far_lod_tris={}",
      dominant_skyline_band(s), s.agl_mm, s.visible_radius_mm, s.solid_radius_mm, s.horizon_clip, s.far_lod,
      s.raw_solid_cells, s.raw_guard_cells, s.raw_boundary_cells, s.horizon_cross_tris[0], s.horizon_cross_tris[1],
      s.horizon_cross_tris[2], s.horizon_cross_tris[3], s.sky_side_tris[0], s.sky_side_tris[1], s.sky_side_tris[2],
      s.sky_side_tris[3]));
  // The row and write counts are taken per band in index order 0 to 3, matching the solid, guard,
  // boundary and far_lod labels.
  lines.push_back(
      fmt::format("terrain_clip_diag default_tris={} preserve_tris={} preserved_sky_side_tris={} rows_default={} "
                  "rows_preserve={} rows_solid={} rows_guard={} rows_boundary={} rows_far_lod={} writes_solid={} "
                  "writes_guard={} writes_boundary={} writes_far_lod={}",
                  s.default_tris, s.preserve_tris, s.preserved_sky_side_tris, s.rows_default, s.rows_preserve,
                  s.band_rows[0], s.band_rows[1], s.band_rows[2], s.band_rows[3], s.band_writes[0], s.band_writes[1],
                  s.band_writes[2], s.band_writes[3]));
  // Ranks start at 1 and follow the span's order. Nothing is sorted here, so the caller must pass
  // the offenders worst first if rank is to mean that.
  std::size_t rank = 0;
  for (const SkylineDiagSample& o : offenders) {
    ++rank;
    const TerrainTriangleDiag& d = o.diag;
    // Several printed keys differ from their fields: y_pre is first_row to last_row, y_post is
    // first_drawn_row to last_drawn_row, state comes from skyline_class and sort_id from tag.
    // Flags print as 1 or 0, and the palette values as at least two hex digits.
    lines.push_back(fmt::format(
        "terrain_clip_offender rank={} band={} cell=({}, {}) tri={} policy={} state={} bbox={}..{},{}..{} "
        "y_pre={}..{} y_post={}..{} rows_skipped={} spans_skipped={} spans_clipped={} writes={} touches_sky={} "
        "crosses_horizon={} authored_palette=0x{:02x} base_palette=0x{:02x} sort_id={}",
        rank, band_word(d.patch_kind), d.patch_column, d.patch_row, d.triangle_index,
        o.terrain_flag ? "preserve_sky_side" : "default", state_word(o.skyline_class), o.x_min, o.x_max, o.y_min,
        o.y_max, o.first_row, o.last_row, o.first_drawn_row, o.last_drawn_row, o.rows_skipped, o.spans_skipped,
        o.spans_clipped, o.pixel_writes, d.above_horizon ? 1 : 0, d.straddle ? 1 : 0, d.authored_class, d.base_class,
        d.tag));
  }
  return lines;
}

// Builds one long line of key=value pairs: first the counters, then the timings, both in table
// order. Zero values are printed too, so the set of keys is the same for every frame.
std::string render_stats_line(const RenderStats& s) {
  // The key is the text that appears in the line and is separate from the member's name, so
  // renaming a member does not change the output. The terrain depth totals and the blit counts
  // come from method calls, not from plain fields.
  const std::pair<const char*, std::uint32_t> counters[] = {
      {"submitted", s.submitted},
      {"inside", s.inside},
      {"outside", s.outside},
      {"straddle", s.straddle},
      {"terrain_cells", s.terrain_cells},
      {"terrain_footprint_culled", s.terrain_footprint_culled},
      {"terrain_raw_cells", s.terrain_raw_cells},
      {"terrain_far_lod_cells", s.terrain_far_lod_cells},
      {"terrain_distant_visual_cells", s.terrain_distant_visual_cells},
      {"terrain_ring1_cells", s.terrain_ring1_cells},
      {"terrain_ring1_pinned_cells", s.terrain_ring1_pinned_cells},
      {"ring1_block_builds", s.ring1_block_builds},
      {"ring_stitched_quads", s.ring_stitched_quads},
      {"ring_fine_adds", s.ring_fine_adds},
      {"ring_fine_removes", s.ring_fine_removes},
      {"ring_skyline_max_delta_px", s.ring_skyline_max_delta_px},
      {"ring_skyline_columns", s.ring_skyline_columns},
      {"ring_skyline_hole_px", s.ring_skyline_hole_px},
      {"terrain_skyline_cache_hits", s.terrain_skyline_cache_hits},
      {"terrain_skyline_cache_misses", s.terrain_skyline_cache_misses},
      {"terrain_skyline_edge_blend_pixels", s.terrain_skyline_edge_blend_pixels},
      {"aircraft_edge_blend_pixels", s.aircraft_edge_blend_pixels},
      {"terrain_distant_visual_pixels", s.terrain_distant_visual_pixels},
      {"terrain_quads_culled", s.terrain_quads_culled},
      {"terrain_projected", s.terrain_projected},
      {"terrain_distant_visual_projected", s.terrain_distant_visual_projected},
      {"terrain_horizon_rows_skipped", s.terrain_horizon_rows_skipped},
      {"terrain_horizon_spans_skipped", s.terrain_horizon_spans_skipped},
      {"terrain_horizon_spans_clipped", s.terrain_horizon_spans_clipped},
      {"terrain_depth_fast_spans", s.terrain_depth_fast_spans},
      {"terrain_depth_fast_pixels", s.terrain_depth_fast_pixels},
      {"terrain_depth_fast_eligible_spans", s.terrain_depth_fast_eligible_spans},
      {"terrain_depth_fast_eligible_pixels", s.terrain_depth_fast_eligible_pixels},
      {"terrain_depth_slow_existing_depth_spans", s.terrain_depth_slow_existing_depth_spans},
      {"terrain_depth_slow_existing_depth_pixels", s.terrain_depth_slow_existing_depth_pixels},
      {"terrain_depth_slow_color_plane_spans", s.terrain_depth_slow_color_plane_spans},
      {"terrain_depth_slow_color_plane_pixels", s.terrain_depth_slow_color_plane_pixels},
      {"world_instances_considered", s.world_instances_considered},
      {"world_instances_culled", s.world_instances_culled},
      {"world_instances_mesh", s.world_instances_mesh},
      {"world_instances_impostor", s.world_instances_impostor},
      {"world_instances_point", s.world_instances_point},
      {"backface_culled", s.backface_culled},
      {"rasterized", s.rasterized},
      {"depth_spans", s.depth_spans},
      {"depth_pixel_tests", s.depth_pixel_tests},
      {"depth_pixel_writes", s.depth_pixel_writes},
      {"terrain_depth_spans", s.terrain_depth_spans()},
      {"terrain_depth_pixel_tests", s.terrain_depth_pixel_tests()},
      {"terrain_depth_pixel_writes", s.terrain_depth_pixel_writes()},
      {"framebuffer_blits", s.framebuffer_blits},
      {"horizon_sky_spans", s.horizon_sky_spans},
      {"horizon_sky_pixels", s.horizon_sky_pixels},
      {"horizon_sky_direct_rows", s.horizon_sky_direct_rows},
      {"horizon_sky_direct_pixels", s.horizon_sky_direct_pixels},
      {"horizon_sky_banded_spans", s.horizon_sky_banded_spans},
      {"horizon_sky_banded_pixels", s.horizon_sky_banded_pixels},
      {"horizon_ground_spans", s.horizon_ground_spans},
      {"horizon_band_columns", s.horizon_band_columns},
      {"blit_horizon", s.blit(RenderPhase::Horizon)},
      {"blit_terrain", s.blit(RenderPhase::Terrain)},
      {"blit_shadow", s.blit(RenderPhase::Shadow)},
      {"blit_world", s.blit(RenderPhase::World)},
      {"blit_trail", s.blit(RenderPhase::Trail)},
      {"blit_aircraft", s.blit(RenderPhase::Aircraft)},
      {"blit_smoke", s.blit(RenderPhase::Smoke)},
      {"blit_projectile", s.blit(RenderPhase::Projectile)},
      {"blit_debug", s.blit(RenderPhase::Debug)},
      {"blit_other", s.blit(RenderPhase::Other)},
  };
  // The phase's enum value is the index into phase_ms, so the array needs a slot for every phase
  // asked for below.
  const auto phase = [&](RenderPhase p) { return s.phase_ms[static_cast<std::size_t>(p)]; };
  const std::pair<const char*, TimeSpan> spans[] = {
      {"horizon_ms", phase(RenderPhase::Horizon)},
      {"horizon_sky_ms", s.horizon_sky_ms},
      {"horizon_ground_ms", s.horizon_ground_ms},
      {"horizon_band_ms", s.horizon_band_ms},
      {"terrain_ms", phase(RenderPhase::Terrain)},
      {"terrain_build_ms", s.terrain_build_ms},
      {"terrain_cell_build_ms", s.terrain_cell_build_ms},
      {"terrain_distant_visual_build_ms", s.terrain_distant_visual_build_ms},
      {"terrain_ring1_build_ms", s.terrain_ring1_build_ms},
      {"terrain_raster_ms", s.terrain_raster_ms},
      {"terrain_base_raster_ms", s.terrain_base_raster_ms},
      {"terrain_distant_visual_raster_ms", s.terrain_distant_visual_raster_ms},
      {"terrain_skyline_edge_blend_ms", s.terrain_skyline_edge_blend_ms},
      {"aircraft_edge_blend_ms", s.aircraft_edge_blend_ms},
      {"terrain_blit_ms", s.terrain_blit_ms},
      {"shadow_ms", phase(RenderPhase::Shadow)},
      {"world_ms", phase(RenderPhase::World)},
      {"trail_ms", phase(RenderPhase::Trail)},
      {"aircraft_ms", phase(RenderPhase::Aircraft)},
      {"smoke_ms", phase(RenderPhase::Smoke)},
      {"projectile_ms", phase(RenderPhase::Projectile)},
      {"debug_ms", phase(RenderPhase::Debug)},
      {"other_ms", phase(RenderPhase::Other)},
  };
  // Pins the sizes of both tables. Adding or removing an entry stops the build until the number
  // here is changed as well, which keeps the line's layout from changing unnoticed.
  static_assert(std::size(counters) == 69 && std::size(spans) == 23);
  std::string line = "view3d stats:";
  for (const auto& [key, value] : counters) fmt::format_to(std::back_inserter(line), " {}={}", key, value);
  // Timings are converted to milliseconds and printed with two decimals, so a terrain phase of
  // 16.5 ms appears as " terrain_ms=16.50".
  for (const auto& [key, value] : spans) fmt::format_to(std::back_inserter(line), " {}={:.2f}", key, span_ms(value));
  return line;
}

}  // namespace tavu::view3d
