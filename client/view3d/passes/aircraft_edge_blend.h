#pragma once
// Softens the aircraft outlines after the aircraft phase: every aircraft
// pixel that touches sky moves toward the average sky colour beside it, and
// every sky pixel that touches the aircraft moves toward the aircraft colour
// beside it. Sky is a pixel whose depth is infinite; terrain or buildings
// next to an aircraft keep a hard outline. Only the silhouette's covered
// list and its sky neighbours are visited.

#include <cstdint>
#include <span>
#include <vector>

#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/raster/polygon_rows.h"
#include "client/view3d/raster/render_pool.h"
#include "support/env.h"

namespace tavu::view3d {

class Renderer;

// What the blend reuses from call to call: one record per share of its scan.
struct EdgeBlendScratch {
  struct Update {
    std::size_t index;
    std::uint32_t colour;
  };
  // What one share of the scan found: the blends of its covered pixels and
  // of the sky pixels it owns.
  struct ScanShare {
    std::vector<Update> updates;
  };
  std::vector<ScanShare> shares;
};

struct AircraftEdgeBlendSettings {
  std::uint64_t min_silhouette_pixels = 48;
  float edge_strength = 0.35f;
  float sky_strength = 0.15f;
  bool operator==(const AircraftEdgeBlendSettings&) const = default;
};

// TAVU_AIRCRAFT_EDGE_BLEND_STRENGTH, TAVU_AIRCRAFT_EDGE_SKY_BLEND_STRENGTH
// (0..1) and TAVU_AIRCRAFT_EDGE_BLEND_MIN_SILHOUETTE_PIXELS (1..1,000,000,
// rounded): untrimmed decimal text; absent, unparsable or non-finite text
// gives the default, a finite value is clamped.
AircraftEdgeBlendSettings read_aircraft_edge_blend_settings(const support::EnvLookup& lookup);

// The blend itself on a layer of width x height; n = width x height. Returns
// the number of changed pixels (saturating). With a pool the scans are
// shared among its threads: the same pixels and count, whatever the order
// of the mask's covered list. Without a scratch record the call makes its own.
std::uint32_t blend_aircraft_silhouette_edges(PixelLayer& layer, const CoverageSet& mask, std::span<const float> depths,
                                              std::uint32_t width, std::uint32_t height, float edge_strength,
                                              float sky_strength, RenderPool* pool = nullptr,
                                              EdgeBlendScratch* scratch = nullptr);

// Runs the blend only when a strength is above 0, the layer is the view's
// size, n >= 1, depth, layer and mask hold n entries and the silhouette has
// at least the minimum pixel count; otherwise 0 and nothing changes.
std::uint32_t run_aircraft_edge_blend(PixelLayer& layer, std::uint32_t width, std::uint32_t height,
                                      std::span<const float> depths, const CoverageSet& mask,
                                      const AircraftEdgeBlendSettings& settings, RenderPool* pool = nullptr,
                                      EdgeBlendScratch* scratch = nullptr);

// The frame's step: holds the renderer's silhouette mask and depth buffer
// shared and blends the frame layer (scratch layer outside single-layer
// mode). 0 when skipped or when a buffer is held elsewhere.
std::uint32_t run_aircraft_edge_blend_on_frame(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                               const AircraftEdgeBlendSettings& settings, RenderPool* pool);

}  // namespace tavu::view3d
