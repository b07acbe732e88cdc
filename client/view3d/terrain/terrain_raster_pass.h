#pragma once
// The terrain raster pass: the distant-visual triangles against a depth
// buffer of their own, then the terrain draw list against the frame's depth
// scratch behind the horizon clip, the optional skyline edge blend, and the
// layer's presentation. Around it sit the skyline diagnostics: the class of
// every base triangle under the clip, the transition lines between frames,
// and the 32-column skyline profile whose movement the stage tracks.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "client/ui2d/canvas.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/raster/view_projection.h"
#include "client/view3d/terrain/terrain_settings.h"

namespace tavu::view3d {

class Renderer;

class RenderPool;

// Classes of a base triangle under the horizon clip.
enum class SkylineClass : std::uint8_t {
  Drawn = 0,
  RowSkipped = 1,
  SpanSkipped = 2,
  SpanClipped = 3,
  PreservedSkySide = 4,
  CulledNoWrites = 5,
};
const char* skyline_class_name(std::uint8_t c);
// "solid_raw", "guard_raw", "boundary_raw", "distant_visual", "ring1"; "unknown" otherwise.
const char* terrain_band_name(std::uint8_t kind);

// The skyline diagnostics' class of every triangle seen, by identity
// (patch column, patch row, triangle index, patch kind), kept for the run.
using SkylineTransitionKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint8_t>;
using SkylineTransitions = std::map<SkylineTransitionKey, std::uint8_t>;

// What the pass keeps between frames: its working lists, for their
// capacity, and the skyline diagnostics' classes.
struct TerrainRasterState {
  std::vector<float> distant_depth;  // the distant layer's own depth
  std::vector<std::optional<TerrainHorizonClip>> clips;
  std::vector<RowFillStats> stats;
  SkylineTransitions transitions;
};

struct TerrainRasterLists {
  std::span<const ScreenTriangle> distant;  // drawn first, against their own depth
  std::span<const ScreenTriangle> base;     // the terrain draw list
  std::optional<TerrainHorizonClip> clip;
  bool skyline_diag = false;
  RenderPool* pool = nullptr;  // the threads that draw the bands; none: this one
};

// The whole pass into `layer` (width x height) with `depth` the frame's
// depth scratch; the result is the presentation's.
PresentResult run_terrain_raster_pass(Renderer& renderer, TerrainRasterState& state, PixelLayer& layer,
                                      std::uint32_t width, std::uint32_t height, const TerrainRasterLists& lists,
                                      const ViewportRect& viewport, std::span<float> depth, ui2d::Canvas2D& canvas,
                                      OverlayTextureCache& cache, const SkylineEdgeBlendSettings& edge_blend);

// The clip one triangle is drawn with: none for a terrain triangle reaching past the horizon.
std::optional<TerrainHorizonClip> terrain_triangle_clip(const ScreenTriangle& triangle,
                                                        const std::optional<TerrainHorizonClip>& clip);

// Number of pixels changed. With a pool its threads take strips of columns.
std::uint32_t blend_skyline_edges(PixelLayer& layer, std::uint32_t width, std::uint32_t height,
                                  std::span<const float> depth, const SkylineEdgeBlendSettings& settings,
                                  RenderPool* pool = nullptr);

std::uint8_t classify_skyline_sample(const ScreenTriangle& triangle, bool drawn_without_clip,
                                     const RowFillStats& stats);
// Counts the triangle's class into `stats`, offers it to the frame's
// offender list when the clip cut rows or spans, and logs its transitions.
void record_skyline_diag_sample(RenderStats& stats, SkylineSamples& samples, SkylineTransitions& transitions,
                                const ScreenTriangle& triangle, const std::optional<TerrainHorizonClip>& clip,
                                const RowFillStats& fill);
// The transition log: keeps the class per triangle identity in `transitions`
// and writes one "terrain_clip_transition" line when a class changes to or
// from one of the clip classes (1 to 4).
void classify_skyline_span_diag(SkylineTransitions& transitions, const ScreenTriangle& triangle, std::uint8_t new_class,
                                const SkylineDiagSample& sample);

using SkylineProfile = std::array<std::int32_t, 32>;
// Fills `profile` (all -1 on entry) from the depth values; gaps of 1 to 4
// pixels below a column's skyline add to `holes`.
void measure_skyline_profile(std::span<const float> depth, std::uint32_t width, std::uint32_t height,
                             SkylineProfile& profile, std::uint32_t& holes, float depth_limit);
// The previous frame's profile; empty until a first one is kept.
struct KeptSkylineProfile {
  bool present = false;
  SkylineProfile profile{};
  std::uint32_t width = 0, height = 0;
  Vec3 forward{};
};
// Compares with the kept profile (same viewport size, forward axis within
// the stability gate), updates the ring skyline counters and keeps this one.
void track_skyline_profile_change(RenderStats& stats, KeptSkylineProfile& kept, const SkylineProfile& profile,
                                  const Vec3& forward, std::uint32_t width, std::uint32_t height, std::uint32_t holes);

}  // namespace tavu::view3d
