/*
 * Turns one terrain patch into coloured screen triangles appended to the target's list, or drops
 * it when it lies outside the view. The four corners go to camera space once; the cull test and
 * the per-triangle work share that result, so they must come from the same view and patch. Each
 * half of the patch then passes through optional skyline smoothing, class choice, optional
 * replacement triangles, classification against the view, colouring and emission. Colour runs from
 * palette entry by distance, through slope shade, to fog. Counters, the ground height memo and the
 * clip scratch are shared across calls and are written along the way.
 */
#include "client/view3d/terrain/terrain_patch_shader.h"

#include <emmintrin.h>

#include <cmath>

#include "assets/canonical_world.h"
#include "assets/terrain_queries.h"
#include "client/view3d/raster/byte_lanes.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/round_half_away.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/terrain/skyline_smoothing.h"
#include "client/view3d/terrain/terrain_draw_scratch.h"
#include "client/view3d/terrain/terrain_emission.h"
#include "client/view3d/terrain/terrain_fog.h"
#include "support/text.h"

namespace tavu::view3d {
namespace {

// Round half away from zero and clamp to a byte; NaN gives 0.
std::uint32_t channel_byte(float v) {
  // The range tests come before the cast because converting a negative, NaN or too large float to
  // an unsigned integer is undefined. For example, 254.5 rounds to 255 and is caught by the second
  // test, and -3 gives 0.
  const float r = round_half_away(v);
  if (!(r > 0.0f)) return 0;
  if (r >= 255.0f) return 255;
  return static_cast<std::uint32_t>(r);
}

// Height is left out, so climbing straight up changes neither the horizontal variant distance nor
// the distance given to the fade.
float horizontal_distance(const Vec3& eye, const Vec3& p) {
  const float dx = p[0] - eye[0], dy = p[1] - eye[1];
  return std::sqrt(dx * dx + dy * dy);
}

// Ground under the camera: one query per camera position, not per patch.
float ground_under(GroundUnderMemo& memo, const assets::CanonicalWorld& world, const Vec3& eye) {
  // The key is the world's address and the exact bits of the eye's x and y. Comparing bits lets a
  // NaN position match itself, where a float compare would repeat the query for every patch. The
  // eye's height is not in the key because the ground does not depend on it.
  const std::uint32_t bx = float_bits(eye[0]), by = float_bits(eye[1]);
  if (memo.world != &world || bx != memo.x || by != memo.y) {
    memo.height = assets::terrain_height_flattened(world, eye[0], eye[1]).height;
    memo.world = &world;
    memo.x = bx;
    memo.y = by;
  }
  return memo.height;
}

}  // namespace

// Only the exact lower-case word "view", after trimming, selects view depth; an unset variable or
// any other text gives the horizontal distance.
VariantDepthMode read_variant_depth_mode(const support::EnvLookup& lookup) {
  const auto value = support::env_text(lookup, "TAVU_TERRAIN_VARIANT_DEPTH");
  if (value && support::trim_unicode_white_space(*value) == "view") return VariantDepthMode::View;
  return VariantDepthMode::Horizontal;
}

float terrain_variant_level(float d, bool low_camera) {
  // A low camera holds level 0 out to 11.8 cells, then climbs within 0.4 of a cell. The second
  // factor is the value the ordinary ramp has at 12.2, about 1.70, so the two curves meet there
  // without a jump. Changing 12.2 or the 11.25 ramp in one place only would open a visible step.
  if (low_camera && d < 12.2f) {
    if (d <= 11.8f) return 0.0f;
    const float divisor = 12.2f - 11.8f;
    return smoothstep((d - 11.8f) / divisor) * (1.0f + smoothstep((12.2f - 11.25f) / 1.5f));
  }
  if (d < 5.25f) return 0.0f;
  if (d < 6.75f) return smoothstep((d - 5.25f) / 1.5f);
  if (d < 11.25f) return 1.0f;
  if (d < 12.75f) return 1.0f + smoothstep((d - 11.25f) / 1.5f);
  if (d < 23.25f) return 2.0f;
  if (d < 24.75f) return 2.0f + smoothstep((d - 23.25f) / 1.5f);
  if (d < 47.25f) return 3.0f;
  if (d < 48.75f) return 3.0f + smoothstep((d - 47.25f) / 1.5f);
  if (d >= 48.75f) return 4.0f;
  return 0.0f;  // NaN
}

// Blends the two entries on either side of a fractional level, counted upwards from class c. With
// c = 10 and level 1.25 it mixes entries 11 and 12 by 0.25. Both indices stop at the last entry,
// so a class near the end of the palette simply stays on it. The palette must not be empty, or n -
// 1 wraps; the caller here tests for that first.
std::uint32_t palette_variant_colour(const std::vector<assets::PaletteEntry>& palette, std::uint8_t c, float level) {
  const std::size_t n = palette.size();
  float lc = fclamp(level, 0.0f, 4.0f);
  if (std::isnan(lc)) lc = 0.0f;
  const std::size_t last = n - 1;
  const std::size_t hi = std::min<std::size_t>(c + static_cast<std::size_t>(std::ceil(lc)), last);
  const std::size_t lo = std::min<std::size_t>(c + static_cast<std::size_t>(std::floor(lc)), last);
  const float t = fclamp(lc - std::floor(lc), 0.0f, 1.0f);
  const auto mix = [t](std::uint8_t a, std::uint8_t b) {
    return channel_byte(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
  };
  const assets::PaletteEntry& p = palette[lo];
  const assets::PaletteEntry& q = palette[hi];
  // A whole level (every vertex away from a variant's edge) is the entry
  // itself: the blend by 0 gives back each byte exactly.
  if (t == 0.0f) return colour_word(p.red, p.green, p.blue, 255);
  if (t >= 0.0f && t <= 1.0f) {
    // Alpha 255 at both ends blends to 255.
    return lerp_bytes_unit(colour_word(p.red, p.green, p.blue, 255), colour_word(q.red, q.green, q.blue, 255), t);
  }
  return colour_word(mix(p.red, q.red), mix(p.green, q.green), mix(p.blue, q.blue), 255);
}

// Colour for a world without a palette, worked out from the triangle's three heights in mm. Mean
// height brightens it and relief darkens it, green the most. Heights 60000, 60000 and 77000 give a
// mean near 65667, so h = 11, and a relief of 17000, so k = 10; the result is (83, 115, 73) with
// alpha 222. Ground averaging below -25000 takes one fixed colour instead.
std::uint32_t empty_palette_colour(const std::array<float, 3>& z) {
  const float zc = (z[0] + z[1] + z[2]) / 3.0f;
  const float relief = std::fabs(fmax_ign(fmax_ign(z[0], z[1]), z[2]) - fmin_ign(fmin_ign(z[0], z[1]), z[2]));
  if (zc < -25000.0f) return colour_word(54, 88, 132, 214);
  const auto whole = [](float v, float high) {
    float r = round_half_away(v);
    // Written as a negated test so that NaN also becomes 0 before the integer cast.
    if (!(r > 0.0f)) r = 0.0f;
    return static_cast<std::int32_t>(r > high ? high : r);
  };
  const std::int32_t h = whole(fmax_ign(zc, 0.0f) / 6000.0f, 28.0f);
  const std::int32_t k = whole(relief / 1700.0f, 34.0f);
  const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
  return colour_word(u(84 + h / 4 - k / 3), u(114 + h - k), u(74 + h / 5 - k / 3), 222);
}

// Averages each byte, alpha included, to the nearest whole number: adding 1 before dividing by 3
// turns 10, 10, 11 into 10 and 10, 11, 11 into 11. The largest sum is 766, which still gives 255,
// so no byte spills into the next.
std::uint32_t flat_terrain_colour(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sum = ((c0 >> shift) & 0xFFu) + ((c1 >> shift) & 0xFFu) + ((c2 >> shift) & 0xFFu) + 1;
    out |= (sum / 3) << shift;
  }
  return out;
}

// Scales red, green and blue and keeps alpha as it was. The bounded path handles all the bytes
// together, so alpha is masked out and put back. A negative or NaN factor fails the range test and
// goes byte by byte through channel_byte, which gives 0; a factor above the bound saturates there.
std::uint32_t shade_colour(std::uint32_t colour, float factor) {
  if (factor >= 0.0f && factor <= 1048576.0f) {
    return (scale_bytes_bounded(colour, factor) & 0x00FFFFFFu) | (colour & 0xFF000000u);
  }
  const auto scale = [factor](std::uint32_t byte) { return channel_byte(static_cast<float>(byte) * factor); };
  return colour_word(scale(colour & 0xFFu), scale((colour >> 8) & 0xFFu), scale((colour >> 16) & 0xFFu), colour >> 24);
}

// The order of the additions matters: float sums change with grouping, and a triangle may mix
// these corners with vertices from to_camera_space, so both must give the same bits for the same
// point.
std::array<Vec3, 4> corners_to_camera_space(const ViewProjection& view, const std::array<Vec3, 4>& points) {
  // One lane per point: x, y and z of the four points in three registers.
  const __m128 px = _mm_setr_ps(points[0][0], points[1][0], points[2][0], points[3][0]);
  const __m128 py = _mm_setr_ps(points[0][1], points[1][1], points[2][1], points[3][1]);
  const __m128 pz = _mm_setr_ps(points[0][2], points[1][2], points[2][2], points[3][2]);
  const __m128 dx = _mm_sub_ps(px, _mm_set1_ps(view.eye[0]));
  const __m128 dy = _mm_sub_ps(py, _mm_set1_ps(view.eye[1]));
  const __m128 dz = _mm_sub_ps(pz, _mm_set1_ps(view.eye[2]));
  // (a0 d0 + a1 d1) + a2 d2, as to_camera_space adds them.
  const auto dot = [&](const Vec3& a) {
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(a[0]), dx), _mm_mul_ps(_mm_set1_ps(a[1]), dy));
    return _mm_add_ps(xy, _mm_mul_ps(_mm_set1_ps(a[2]), dz));
  };
  // _mm_store_ps needs 16-byte aligned memory, hence the alignas.
  alignas(16) float x[4], y[4], z[4];
  _mm_store_ps(x, dot(view.right));
  _mm_store_ps(y, dot(view.up));
  _mm_store_ps(z, dot(view.forward));
  return {Vec3{x[0], y[0], z[0]}, Vec3{x[1], y[1], z[1]}, Vec3{x[2], y[2], z[2]}, Vec3{x[3], y[3], z[3]}};
}

// Whole path for one patch. A caller that runs the two steps itself must keep this order and pass
// the same corners to both, since the second step does not repeat the quad test.
void shade_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target, const TerrainPatch& patch,
                         const TerrainPatchCall& call) {
  const std::array<Vec3, 4> corners = corners_to_camera_space(*target.view, patch.corners);
  if (!cull_terrain_patch(stats, target, corners)) shade_visible_terrain_patch(stats, target, patch, call, corners);
}

bool cull_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target, const std::array<Vec3, 4>& corners) {
  // 1. Corner test: the quad test of classify_polygon_frustum (outside when
  // every corner is behind the near plane or outside one side plane), the
  // four corners side by side, each plane value summed in the same order.
  const ViewProjection& view = *target.view;
  const __m128 x = _mm_setr_ps(corners[0][0], corners[1][0], corners[2][0], corners[3][0]);
  const __m128 y = _mm_setr_ps(corners[0][1], corners[1][1], corners[2][1], corners[3][1]);
  const __m128 z = _mm_setr_ps(corners[0][2], corners[1][2], corners[2][2], corners[3][2]);
  // Each mask holds one bit per corner that passes the plane, so zero means all four fail the same
  // plane. A quad whose corners fail different planes is kept and left to the per-triangle
  // classification.
  bool outside = _mm_movemask_ps(_mm_cmpge_ps(z, _mm_set1_ps(kNearDepth))) == 0;
  const float tx = frustum_half_slope(target.target->viewport_width, view.focal_x);
  const float ty = frustum_half_slope(target.target->viewport_height, view.focal_y);
  // Each row gives a plane as a x + b y + c z >= 0 in camera space. With tx = 0.5 and depth 10000,
  // the first two rows accept x from -5000 to 5000.
  const float planes[4][3] = {{1, 0, tx}, {-1, 0, tx}, {0, 1, ty}, {0, -1, ty}};
  for (const auto& pl : planes) {
    if (outside) break;
    const __m128 xy = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(pl[0]), x), _mm_mul_ps(_mm_set1_ps(pl[1]), y));
    const __m128 value = _mm_add_ps(xy, _mm_mul_ps(_mm_set1_ps(pl[2]), z));
    outside = _mm_movemask_ps(_mm_cmpge_ps(value, _mm_setzero_ps())) == 0;
  }
  if (outside) add_count(stats, &RenderStats::terrain_quads_culled, 1);
  return outside;
}

void shade_visible_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target, const TerrainPatch& patch,
                                 const TerrainPatchCall& call, const std::array<Vec3, 4>& corners) {
  const ViewProjection& view = *target.view;
  const assets::CanonicalWorld& world = *target.world;
  // 2. Grid water gives way to the river lines, and never shows in the distant layer.
  const bool suppress_water =
      call.kind == kPatchDistantVisual || (call.river_mode == kRiverOff && target.rivers_present);
  // 3. Kind statistics.
  if (target.skyline_diag) {
    if (call.kind == kPatchFineInner) add_count(stats, &RenderStats::raw_solid_cells, 1);
    if (call.kind == kPatchFineBand) add_count(stats, &RenderStats::raw_guard_cells, 1);
    if (call.kind == kPatchFineEdge) add_count(stats, &RenderStats::raw_boundary_cells, 1);
  }
  // Kinds up to kPatchFineEdge are taken as the fine ones, here and for smoothing below, so the
  // numeric order of the kinds matters.
  if (call.kind <= kPatchFineEdge) add_count(stats, &RenderStats::terrain_raw_cells, 1);
  if (call.kind == kPatchDistantVisual) add_count(stats, &RenderStats::terrain_distant_visual_cells, 1);
  if (call.kind == kPatchRingCoarse) add_count(stats, &RenderStats::terrain_ring1_cells, 1);
  // 4. Classes.
  std::array<std::uint8_t, 2> authored = {static_cast<std::uint8_t>(patch.colour & 0xFFu),
                                          static_cast<std::uint8_t>(patch.colour >> 8)};
  // When exactly one half is water, the other half takes its class, so the river fills the whole
  // cell. Only the local copy changes; the patch keeps its own classes.
  if (call.river_mode == kRiverCellFill) {
    if (is_water_class(authored[1]) && !is_water_class(authored[0]))
      authored[0] = authored[1];
    else if (is_water_class(authored[0]) && !is_water_class(authored[1]))
      authored[1] = authored[0];
  }
  // 5. Distances.
  const float cell = static_cast<float>(std::max(world.terrain_grid.cell_size_mm, 1));
  // An eye below the ground counts as height 0 and so as a low camera. With 1000 mm cells, the
  // camera is low up to 2000 mm above the ground.
  const float above = fmax_ign(view.eye[2] - ground_under(target.scratch->ground, world, view.eye), 0.0f);
  const bool low_camera = above <= 2.0f * cell;
  const bool smoothing =
      call.kind <= kPatchFineEdge && target.draw->skyline.enabled && target.draw->skyline.maximum > 0;
  const std::vector<assets::PaletteEntry>& palette = world.palette;
  // A vertex on a corner takes the corner's camera position, plane code and
  // screen row (the same functions of the same bits) instead of working
  // them out again for every triangle that shares it.
  const float tx = frustum_half_slope(target.target->viewport_width, view.focal_x);
  const float ty = frustum_half_slope(target.target->viewport_height, view.focal_y);
  std::array<std::array<std::uint32_t, 3>, 4> corner_bits;
  for (std::size_t k = 0; k < 4; ++k) {
    for (std::size_t j = 0; j < 3; ++j) corner_bits[k][j] = float_bits(patch.corners[k][j]);
  }
  const TerrainCornerMarks marks = terrain_corner_marks(view, corners, tx, ty);
  const std::array<std::uint8_t, 4>& corner_codes = marks.codes;
  // Returns the corner with exactly the same bits, or -1. A vertex that smoothing has moved, or a
  // replacement vertex away from the corners, gets -1 and is transformed on its own.
  const auto corner_of = [&](const Vec3& v) -> int {
    const std::uint32_t x = float_bits(v[0]), y = float_bits(v[1]), z = float_bits(v[2]);
    for (int k = 0; k < 4; ++k) {
      if (corner_bits[k][0] == x && corner_bits[k][1] == y && corner_bits[k][2] == z) return k;
    }
    return -1;
  };
  // k must be a real corner; the callers check all_corners first, since -1 would index far outside
  // the array.
  const auto corner_row = [&](int k) { return marks.rows[static_cast<std::size_t>(k)]; };

  for (std::size_t half = 0; half < 2; ++half) {
    // 6.1 Vertices.
    const std::size_t base = half * 3;
    TerrainTriangle vertices = {patch.vertices[base], patch.vertices[base + 1], patch.vertices[base + 2]};
    // Smoothing works on the local copy, so the stored patch is unchanged for other views.
    if (smoothing) {
      for (std::size_t i = 0; i < 3; ++i) {
        const SampleIndex s = patch.samples[base + i];
        vertices[i] = smooth_skyline_vertex(world, view, vertices[i], s.column, s.row, call.reach, call.kind,
                                            target.draw->skyline, target.draw->skyline_cache,
                                            target.draw->cache_first_column, target.draw->cache_first_row);
      }
    }
    // 6.2 Skyline diagnostics.
    if (target.skyline_diag) {
      const bool crossing = triangle_crosses_horizon(view, vertices);
      const bool rising = triangle_rises_above_horizon(view, vertices);
      if (crossing || rising) record_terrain_patch_stats(stats, call.kind, crossing, rising);
    }
    // 6.3 Class drawn.
    std::uint8_t c = authored[half];
    // `water` is read after this swap, so shading follows the class drawn and not the authored
    // one.
    if (is_water_class(c) && suppress_water) c = kSuppressedWaterClass;
    const bool water = is_water_class(c);
    // 6.4 Triangle list.
    ShaderTriangle stored{vertices,
                          {patch.shade[base], patch.shade[base + 1], patch.shade[base + 2]},
                          {patch.water[base], patch.water[base + 1], patch.water[base + 2]}};
    const ShaderTriangle* first = &stored;
    const ShaderTriangle* last = first + 1;
    // A non-empty replacement list for this half takes the place of the stored triangle entirely,
    // smoothed vertices included. Its triangles share the half's id and class but carry their own
    // shade.
    if (call.replacements != nullptr && !(*call.replacements)[half].empty()) {
      first = (*call.replacements)[half].data();
      last = first + (*call.replacements)[half].size();
    }
    const std::uint64_t id = half == 0 ? patch.id_a : patch.id_b;
    for (const ShaderTriangle* t = first; t != last; ++t) {
      // Its place in the view first: a triangle outside it needs no colours.
      const std::array<int, 3> on = {corner_of(t->vertices[0]), corner_of(t->vertices[1]), corner_of(t->vertices[2])};
      const bool all_corners = on[0] >= 0 && on[1] >= 0 && on[2] >= 0;
      TerrainTriangleClass placed;
      // With three known corners the class follows from their plane codes alone. The slopes are
      // filled in by hand because this route skips the classifier that otherwise returns the whole
      // record.
      if (all_corners) {
        placed.camera = {corners[on[0]], corners[on[1]], corners[on[2]]};
        placed.tx = tx;
        placed.ty = ty;
        placed.kind = terrain_triangle_class(corner_codes[on[0]], corner_codes[on[1]], corner_codes[on[2]]);
      } else {
        for (std::size_t i = 0; i < 3; ++i) {
          placed.camera[i] = on[i] >= 0 ? corners[on[i]] : to_camera_space(view, t->vertices[i]);
        }
        placed = classify_terrain_camera_triangle(view, *target.target, placed.camera);
      }
      // Counted before any skip, so triangles outside the view are in the statistics too.
      count_terrain_triangle(stats, placed);
      if (placed.kind == FrustumClass::Outside) continue;
      // Inside the view but flat on one pixel row: emission would make nothing of it.
      if (all_corners && placed.kind == FrustumClass::Inside &&
          terrain_rows_on_one_row(corner_row(on[0]), corner_row(on[1]), corner_row(on[2]))) {
        continue;
      }
      std::array<std::uint32_t, 3> colours;
      std::uint32_t flat = 0;
      const auto paint = [&] {
        // Vertex colours.
        if (palette.empty()) {
          const std::uint32_t fallback =
              empty_palette_colour({t->vertices[0][2], t->vertices[1][2], t->vertices[2][2]});
          colours = {fallback, fallback, fallback};
        } else {
          for (std::size_t i = 0; i < 3; ++i) {
            const float distance = target.variant == VariantDepthMode::View
                                       ? placed.camera[i][2]
                                       : horizontal_distance(view.eye, t->vertices[i]);
            // Distance becomes a number of cells, and a vertex behind the eye in View mode, with
            // negative depth, counts as 0. With 1000 mm cells, 6000 mm gives d = 6: halfway
            // between entries c and c + 1, or plain c for a low camera.
            const float d = fmax_ign(distance / cell, 0.0f);
            colours[i] = palette_variant_colour(palette, c, terrain_variant_level(d, low_camera));
          }
        }
        if (!water) {
          for (std::size_t i = 0; i < 3; ++i) colours[i] = shade_colour(colours[i], t->shade[i]);
        }
        // Taken after shading, and again after the fade, so the flat colour always matches the
        // vertex colours stored with it.
        flat = flat_terrain_colour(colours[0], colours[1], colours[2]);
        // 7. Fade.
        const Vec3 centroid = {(t->vertices[0][0] + t->vertices[1][0] + t->vertices[2][0]) / 3.0f,
                               (t->vertices[0][1] + t->vertices[1][1] + t->vertices[2][1]) / 3.0f,
                               (t->vertices[0][2] + t->vertices[1][2] + t->vertices[2][2]) / 3.0f};
        // One fade amount serves the whole triangle, measured at its centroid, while the fog
        // colour it moves towards is found at each vertex.
        const float f =
            terrain_fade_amount(call.ring, c, call.kind, call.reach, call.fade, horizontal_distance(view.eye, centroid),
                                t->vertices, view, target.terrain.fade);
        if (f > 0.0f) {
          for (std::size_t i = 0; i < 3; ++i) {
            colours[i] =
                target.fog != nullptr
                    ? blend_towards_fog(colours[i], target.fog->target(view, target.ground_fill, t->vertices[i]), f)
                    : blend_terrain_fog(view, target.ground_fill, t->vertices[i], colours[i], f);
          }
          flat = flat_terrain_colour(colours[0], colours[1], colours[2]);
        }
      };
      // 8. Emission, then the terrain stamps. A triangle inside the view
      // becomes at most one item, and most far ones cover no pixel centre
      // and become none: its colours are worked out only once it is kept
      // (they do not decide whether it is). A clipped triangle carries its
      // colours into the crossings, so it is painted first.
      std::vector<ScreenTriangle>& list = *target.list;
      // Items from this index onwards belong to this triangle; an unchanged size means that
      // emission made nothing.
      const std::size_t before = list.size();
      if (placed.kind == FrustumClass::Inside) {
        // Emitted with zero colours as placeholders; both colour fields are overwritten below
        // before the item is used.
        emit_classified_terrain_triangle(list, view, *target.target, placed, {0, 0, 0}, 0, id, target.scratch->clip);
        if (list.size() == before) continue;
        paint();
        list[before].vertex_colours = colours;
        list[before].colour = flat;
      } else {
        paint();
        emit_classified_terrain_triangle(list, view, *target.target, placed, colours, flat, id, target.scratch->clip);
        if (list.size() == before) continue;
      }
      // Built once for every piece of the triangle, and only after something was emitted. It holds
      // the class before and after water suppression, the former already including any river fill.
      std::optional<TerrainTriangleDiag> diag;
      if (target.skyline_diag) {
        diag = TerrainTriangleDiag{call.column,
                                   call.row,
                                   half,
                                   call.kind,
                                   id,
                                   authored[half],
                                   c,
                                   triangle_rises_above_horizon(view, t->vertices),
                                   triangle_crosses_horizon(view, t->vertices)};
      }
      // A clipped triangle can leave several items, and each needs the stamp. Starting at `before`
      // leaves the items of earlier triangles alone; with diagnostics off the stamp is an empty
      // optional.
      for (std::size_t i = before; i < list.size(); ++i) {
        list[i].terrain_flag = true;
        list[i].terrain_diag = diag;
      }
    }
  }
}

}  // namespace tavu::view3d
