#include "client/view3d/passes/aircraft_edge_blend.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/tuning/view_float_text.h"

namespace tavu::view3d {

namespace {

using Update = EdgeBlendScratch::Update;
using ScanShare = EdgeBlendScratch::ScanShare;

// Covered pixels one share of a pooled scan takes at least: fewer are
// scanned sooner than another thread wakes.
constexpr std::size_t kShareItems = 16384;

std::optional<float> finite_value(const support::EnvLookup& lookup, std::string_view name) {
  const auto text = support::env_text(lookup, name);
  if (!text) return std::nullopt;
  const auto v = parse_view_float(*text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

float strength(const support::EnvLookup& lookup, std::string_view name, float fallback) {
  const auto v = finite_value(lookup, name);
  if (!v) return fallback;
  return std::min(std::max(*v, 0.0f), 1.0f);
}

bool is_sky(float depth) { return std::isinf(depth); }

// Rounded per-channel average of k words.
std::uint32_t average(const std::uint32_t* colours, std::uint32_t k) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < k; ++i) sum += (colours[i] >> shift) & 0xFFu;
    out |= ((sum + k / 2) / k) << shift;
  }
  return out;
}

// Up, left, right, down; never wrapping to another row.
template <class F>
void for_each_neighbour(std::size_t i, std::uint32_t width, std::uint32_t height, F&& f) {
  const std::size_t x = i % width;
  const std::size_t y = i / width;
  if (y > 0) f(i - width);
  if (x > 0) f(i - 1);
  if (x + 1 < width) f(i + 1);
  if (y + 1 < height) f(i + width);
}

// A pixel of the silhouette that gives its colour to the sky beside it.
bool is_silhouette(std::size_t i, const CoverageSet& mask, const float* d) {
  return i < mask.flags.size() && mask.flags[i] != 0 && std::isfinite(d[i]);
}

// Covered pixels of the silhouette and their sky neighbours: the blends go
// to the share's updates. A sky pixel is blended by the first of its
// silhouette neighbours (up, left, right, down), so each exactly once,
// whichever share scans that neighbour.
void scan_covered(ScanShare& share, std::span<const std::size_t> covered, const CoverageSet& mask,
                  const std::uint32_t* px, const float* d, std::uint32_t width, std::uint32_t height,
                  float edge_strength, float sky_strength) {
  const std::size_t n = std::size_t{width} * height;
  const std::uint8_t* flags = mask.flags.data();
  const auto blend_sky = [&](std::size_t j, std::size_t from) {
    std::uint32_t colours[4];
    std::uint32_t c = 0;
    bool first = true;
    for_each_neighbour(j, width, height, [&](std::size_t a) {
      if (!is_silhouette(a, mask, d)) return;
      if (c == 0 && a != from) first = false;
      colours[c++] = px[a];
    });
    if (!first) return;
    const std::uint32_t blended = lerp_argb(px[j], average(colours, c), sky_strength);
    if (blended != px[j]) share.updates.push_back({j, blended});
  };
  for (const std::size_t i : covered) {
    if (i >= n || flags[i] == 0 || !std::isfinite(d[i])) continue;
    // Most silhouette pixels are inside it: when no pixel at index +-1 or
    // +-width is sky, no true neighbour is (they are a subset), so the exact
    // neighbour walk below can be skipped.
    if ((i < width || !is_sky(d[i - width])) && (i + width >= n || !is_sky(d[i + width])) &&
        (i == 0 || !is_sky(d[i - 1])) && (i + 1 >= n || !is_sky(d[i + 1]))) {
      continue;
    }
    std::uint32_t colours[4];
    std::uint32_t k = 0;
    for_each_neighbour(i, width, height, [&](std::size_t j) {
      if (!is_sky(d[j])) return;
      colours[k++] = px[j];
      if (sky_strength > 0.0f) blend_sky(j, i);
    });
    if (k == 0 || !(edge_strength > 0.0f)) continue;
    const std::uint32_t blended = lerp_argb(px[i], average(colours, k), edge_strength);
    if (blended != px[i]) share.updates.push_back({i, blended});
  }
}

}  // namespace

AircraftEdgeBlendSettings read_aircraft_edge_blend_settings(const support::EnvLookup& lookup) {
  AircraftEdgeBlendSettings s;
  s.edge_strength = strength(lookup, "TAVU_AIRCRAFT_EDGE_BLEND_STRENGTH", 0.35f);
  s.sky_strength = strength(lookup, "TAVU_AIRCRAFT_EDGE_SKY_BLEND_STRENGTH", 0.15f);
  if (const auto v = finite_value(lookup, "TAVU_AIRCRAFT_EDGE_BLEND_MIN_SILHOUETTE_PIXELS")) {
    const float clamped = std::min(std::max(*v, 1.0f), 1000000.0f);
    s.min_silhouette_pixels = static_cast<std::uint64_t>(std::round(clamped));
  }
  return s;
}

std::uint32_t blend_aircraft_silhouette_edges(PixelLayer& layer, const CoverageSet& mask, std::span<const float> depths,
                                              std::uint32_t width, std::uint32_t height, float edge_strength,
                                              float sky_strength, RenderPool* pool, EdgeBlendScratch* kept) {
  EdgeBlendScratch own;
  EdgeBlendScratch& scratch = kept != nullptr ? *kept : own;
  // The scan only reads the layer; every update is applied after it. An
  // update's pixel is either a covered pixel (each listed once) or a sky
  // pixel (never covered with a finite depth, blended once by its first
  // silhouette neighbour), so no two updates share a pixel and neither the
  // covered list's order nor the shares matter.
  const std::size_t shares = chunk_count(pool, mask.touched.size(), kShareItems, 4);
  if (scratch.shares.size() < shares) scratch.shares.resize(shares);
  const std::uint32_t* px = layer.pixels.data();
  const float* d = depths.data();
  run_chunks(pool, shares, mask.touched.size(), [&](std::size_t k, std::size_t first, std::size_t end) {
    scratch.shares[k].updates.clear();
    scan_covered(scratch.shares[k], std::span(mask.touched).subspan(first, end - first), mask, px, d, width, height,
                 edge_strength, sky_strength);
  });
  run_chunks(pool, shares, shares, [&](std::size_t k, std::size_t, std::size_t) {
    for (const Update& u : scratch.shares[k].updates) layer.pixels[u.index] = u.colour;
  });
  std::size_t changed = 0;
  for (std::size_t k = 0; k < shares; ++k) changed += scratch.shares[k].updates.size();
  return core::clamp_u32(changed);
}

std::uint32_t run_aircraft_edge_blend(PixelLayer& layer, std::uint32_t width, std::uint32_t height,
                                      std::span<const float> depths, const CoverageSet& mask,
                                      const AircraftEdgeBlendSettings& settings, RenderPool* pool,
                                      EdgeBlendScratch* scratch) {
  const std::uint64_t n = std::uint64_t{width} * height;
  const bool strengths = settings.edge_strength > 0.0f || settings.sky_strength > 0.0f;
  if (!strengths || layer.width != width || layer.height != height || n < 1 || depths.size() < n ||
      layer.pixels.size() < n || mask.flags.size() < n || mask.touched.size() < settings.min_silhouette_pixels) {
    return 0;
  }
  return blend_aircraft_silhouette_edges(layer, mask, depths, width, height, settings.edge_strength,
                                         settings.sky_strength, pool, scratch);
}

std::uint32_t run_aircraft_edge_blend_on_frame(Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                               const AircraftEdgeBlendSettings& settings, RenderPool* pool) {
  auto mask_hold = renderer.hold_shared(ScratchBuffer::AircraftSilhouetteMask);
  if (!mask_hold) return 0;
  auto depth_hold = renderer.hold_shared(ScratchBuffer::DepthScratch);
  if (!depth_hold) return 0;
  auto blend_hold = renderer.hold_exclusive(ScratchBuffer::EdgeBlendScratch);
  if (!blend_hold) return 0;
  std::uint32_t changed = 0;
  (void)with_pass_layer(renderer, width, height, false, [&](PixelLayer& layer) -> PresentResult {
    changed = run_aircraft_edge_blend(layer, width, height, renderer.depth(), renderer.silhouette_mask(), settings,
                                      pool, &renderer.edge_blend_scratch());
    return {};
  });
  return changed;
}

}  // namespace tavu::view3d
