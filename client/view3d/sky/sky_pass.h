#pragma once
// The sky and horizon pass, the first content pass of a 3D frame: a 32-colour
// sky gradient on the sky side of the camera's true horizon (the pixels whose
// view ray points upwards), the ground beyond it and a thin haze along it.
// The horizon follows pitch and roll and may cross the viewport at any angle
// or lie outside it. With a world the sky is filled row by row as constant
// runs (banded, or exact with probing); without one the exact gradient
// fills everything and the ground is painted in striped columns.
//
// Pixels are written in window coordinates minus the viewport origin; every
// colour is opaque, so every write replaces the pixel.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "assets/default_sky_colours.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/view_projection.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::assets {
struct CanonicalWorld;
}

namespace tavu::view3d {

class Renderer;

// The horizon plane of a view (centre, slopes and forward z).
HorizonPlane horizon_plane(const ViewProjection& view);

// 32 opaque ARGB colours, deepest sky first, palest (at the horizon) last.
using SkyTable = std::array<std::uint32_t, 32>;
// 64 opaque ARGB colours of the banded fill; entry 63 at the horizon.
using BandedSky = std::array<std::uint32_t, 64>;

// The default table, written also into the built-in palette at 224..255.
using assets::kDefaultSkyColours;

// Palette entries 224 + k where the palette holds them, the defaults otherwise.
SkyTable sky_colour_table(const assets::CanonicalWorld* world);
// Palette entry 249 where present, else (188, 204, 230); opaque ARGB.
std::uint32_t sky_haze_colour(const assets::CanonicalWorld* world);

// M: the largest plane value at the viewport corners and c, at least 2^-23.
float sky_gradient_scale(const HorizonPlane& plane, const ViewportRect& viewport);
std::uint32_t exact_sky_colour(const SkyTable& table, float v, float m);
BandedSky banded_sky_lookup(const SkyTable& table);
std::uint32_t banded_sky_index(float v, float m);

// The sky pixels of window row y: the columns where the plane value is
// positive, a prefix or suffix of [first, last] (the plane is linear in x).
std::optional<std::pair<std::int64_t, std::int64_t>> sky_span_of_row(const HorizonPlane& plane, std::int64_t first,
                                                                     std::int64_t last, std::int64_t y);

// The ground knobs, read once at the view's start.
struct GroundFillSettings {
  std::array<std::uint8_t, 3> bottom{64, 96, 70};
  float gradient_height = 220.0f;
  bool operator==(const GroundFillSettings&) const = default;
};
GroundFillSettings read_ground_fill_settings(const support::EnvLookup& lookup);

// The sky pass's knobs for one frame.
struct SkySettings {
  bool banded = true;              // TAVU_FAST_HORIZON_SKY, read every frame
  GroundFillSettings ground_fill;  // read once at the view's start
  bool operator==(const SkySettings&) const = default;
};

// Ground colour of the span [xl, xr] of window row y: the horizon ground
// colour for the first 25 rows from the horizon, fading to the bottom colour
// over the gradient height.
std::uint32_t horizon_ground_row_color(const HorizonPlane& plane, std::int64_t y, std::int64_t xl, std::int64_t xr,
                                       const GroundFillSettings& settings);

// One row's sky span [xs, xe] (window columns), banded when a lookup is
// given, exact otherwise.
void fill_sky_rows(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const BandedSky* banded,
                   const HorizonPlane& plane, const ViewportRect& viewport, float m, std::int64_t y, std::int64_t xs,
                   std::int64_t xe);
// With a world: the sky side of every row, banded or exact.
// With a pool its threads fill bands of rows.
void fast_horizon_sky_pass(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const HorizonPlane& plane,
                           const ViewportRect& viewport, bool banded, RenderPool* pool = nullptr);
// With a world: the ground side of every row, one span each.
void fill_sky_ground_rows(RenderStats& stats, PixelLayer& layer, const HorizonPlane& plane,
                          const ViewportRect& viewport, const GroundFillSettings& settings, RenderPool* pool = nullptr);
// Without a world: the exact gradient over every row.
void fill_sky_band(RenderStats& stats, PixelLayer& layer, const SkyTable& table, const HorizonPlane& plane,
                   const ViewportRect& viewport);
// Without a world: striped ground on every second column.
void fill_ground_gradient_columns(RenderStats& stats, PixelLayer& layer, const ViewProjection& view,
                                  const ViewportRect& viewport);

using HazeColours = std::array<std::uint32_t, 7>;
void fill_haze_column_bands(PixelLayer& layer, std::int64_t column, std::int64_t horizon_row, std::int64_t y0,
                            std::int64_t y1, std::int64_t band_height, bool upwards, const HazeColours& colours);
// With a pool its threads take bands of columns.
void draw_horizon_haze_bands(RenderStats& stats, PixelLayer& layer, const assets::CanonicalWorld* world,
                             const ViewProjection& view, const HorizonPlane& plane, const ViewportRect& viewport,
                             RenderPool* pool = nullptr);

// Sky fill, ground fill and haze with their timings, then the layer's
// presentation, whose result is the pass's.
PresentResult run_sky_pass(Renderer& renderer, PixelLayer& layer, const assets::CanonicalWorld* world,
                           const SkyTable& table, const HorizonPlane& plane, const ViewportRect& viewport,
                           const ViewProjection& view, ui2d::Canvas2D& canvas, OverlayTextureCache& cache,
                           const SkySettings& settings, RenderPool* pool = nullptr);

// The horizon phase's body: sizes `layer` to the viewport and clears it,
// builds the table and plane, and runs the pass.
PresentResult draw_sky_layer(Renderer& renderer, PixelLayer& layer, ui2d::Canvas2D& canvas, OverlayTextureCache& cache,
                             const assets::CanonicalWorld* world, const ViewProjection& view,
                             const ViewportRect& viewport, const SkySettings& settings);
// The same on a layer that is already the viewport's size and all 0 (a pass
// layer taken with its clear): a large frame is not cleared twice.
PresentResult draw_sky_on_cleared_layer(Renderer& renderer, PixelLayer& layer, ui2d::Canvas2D& canvas,
                                        OverlayTextureCache& cache, const assets::CanonicalWorld* world,
                                        const ViewProjection& view, const ViewportRect& viewport,
                                        const SkySettings& settings, RenderPool* pool = nullptr);

}  // namespace tavu::view3d
