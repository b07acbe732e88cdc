// A world of up to 64 x 64 samples (any plane and palette lengths, flatten
// zones, biases and cell size), a camera and the terrain switches from the
// bytes, drawn by the terrain phase at 64 x 48 twice (the second frame
// reuses the caches). Nothing may crash, and every depth the terrain wrote
// is finite and at least the minimum depth.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "assets/canonical_world.h"
#include "client/ui2d/canvas.h"
#include "client/view3d/raster/raster_math.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/terrain/terrain_stage.h"
#include "client/view3d/scene/view_settings.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/fuzz_check.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/test_env.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;
using fuzzing::check;

// Each helper draws a selector byte before its payload, so the number of bytes a value consumes
// depends on that selector.
class Reader : public fuzzing::FuzzBytes {
 public:
  using FuzzBytes::FuzzBytes;
  std::int32_t i32() { return static_cast<std::int32_t>(word()); }
  // Mostly plausible values, sometimes extreme ones.
  std::int32_t scaled(std::int32_t scale) {
    switch (byte() % 8) {
      case 0: return std::numeric_limits<std::int32_t>::max();
      case 1: return std::numeric_limits<std::int32_t>::min();
      case 2: return i32();
      // Sign-extends 16 bits before scaling: 0xFFFF with scale 1000 gives -1000. The largest scale
      // used here, 1000, reaches at most 32,767,000 and so stays within 32 bits.
      default: return static_cast<std::int32_t>(static_cast<std::int16_t>(word() & 0xFFFF)) * scale;
    }
  }
  float f32(float scale) {
    switch (byte() % 10) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: {
        // Copying raw bits lets the input form every float pattern, such as subnormals and
        // negative infinity, which the scaled branch cannot produce.
        const std::uint32_t bits = word();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
      }
      default: return static_cast<float>(static_cast<std::int16_t>(word() & 0xFFFF)) * scale;
    }
  }
};

// Builds the grid, palette and flatten zones in a fixed reading order. Adding, removing or moving
// a read changes what all later bytes of an existing input mean.
assets::CanonicalWorld world_from(Reader& in) {
  assets::CanonicalWorld w;
  auto& g = w.terrain_grid;
  // The remainder gives 0 to 64, so a side can be zero and the grid empty.
  g.width = in.byte() % 65;
  g.height = in.byte() % 65;
  // One selector in four lets the cell size be zero, negative or extreme; otherwise it lies in
  // 1..300000.
  g.cell_size_mm = in.byte() % 4 == 0 ? in.scaled(1) : 1 + static_cast<std::int32_t>(in.word() % 300000);
  g.world_x_bias_mm = in.scaled(1000);
  g.world_y_bias_mm = in.scaled(1000);
  const std::size_t n = std::size_t{g.width} * g.height;
  // One selector in eight makes a plane disagree with the grid's sample count. The + 1 allows the
  // full length and avoids a division by zero when the grid is empty.
  const auto length = [&](std::size_t full) { return in.byte() % 8 == 0 ? in.byte() % (full + 1) : full; };
  g.height_samples.resize(length(n));
  const std::int64_t amplitude = in.byte() % 4 == 0 ? 2000000000 : 300000;
  for (auto& h : g.height_samples) {
    // Works in 64 bits because 2 * 2000000000 + 1 exceeds 32 bits. The result lies in
    // -amplitude..amplitude, so it fits the sample again: a zero word with amplitude 300000 gives
    // -300000.
    h = static_cast<std::int32_t>(std::int64_t{in.word()} % (2 * amplitude + 1) - amplitude);
  }
  g.tri_byte_a.resize(length(n));
  g.tri_byte_b.resize(length(n));
  g.diagonal_selector.resize(length(n));
  const std::uint8_t water = in.byte();
  // A quarter of the byte values select 121 and the rest share one value for the whole world, so
  // that value can fill large connected areas.
  for (std::size_t i = 0; i < g.tri_byte_a.size(); ++i) g.tri_byte_a[i] = (in.byte() & 3) == 0 ? 121 : water;
  for (std::size_t i = 0; i < g.tri_byte_b.size(); ++i) g.tri_byte_b[i] = (in.byte() & 3) == 0 ? 122 : water;
  for (auto& d : g.diagonal_selector) d = in.byte() & 1;
  // One selector in three gives a palette of 0 to 255 entries, so color indices can point past its
  // end.
  const std::size_t palette = in.byte() % 3 == 0 ? in.byte() : 256;
  for (std::size_t i = 0; i < palette; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    w.palette.push_back({v, static_cast<std::uint8_t>(v ^ 0x55), static_cast<std::uint8_t>(255 - v)});
  }
  const std::size_t zones = in.byte() % 4;
  for (std::size_t i = 0; i < zones; ++i) {
    // Braced initialisers are evaluated left to right, which keeps the order of these reads
    // defined.
    w.flatten_zones.push_back({0, 0, in.scaled(1000), in.scaled(1000), in.scaled(100), in.scaled(100), in.scaled(100)});
  }
  return w;
}

ViewProjection camera_from(Reader& in) {
  ViewProjection v;
  v.viewport_width = 64;
  v.viewport_height = 48;
  v.eye = {in.f32(1000.0f), in.f32(1000.0f), in.f32(100.0f)};
  // One camera in four gets unrelated axes, which may be zero, non-finite or not perpendicular.
  if (in.byte() % 4 == 0) {
    v.forward = {in.f32(0.01f), in.f32(0.01f), in.f32(0.01f)};
    v.right = {in.f32(0.01f), in.f32(0.01f), in.f32(0.01f)};
    v.up = {in.f32(0.01f), in.f32(0.01f), in.f32(0.01f)};
  } else {
    // Heading covers nearly a full turn, 0 to about 6.27 radians. Pitch runs from level down to 89
    // degrees, just short of vertical. With both bytes zero, forward is +x, right is -y and up is
    // +z.
    const float h = static_cast<float>(in.byte()) * 0.0246f, p = -static_cast<float>(in.byte() % 90) * 0.01745f;
    const float ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p);
    v.forward = {cp * ch, cp * sh, sp};
    v.right = {sh, -ch, 0};
    v.up = {-sp * ch, -sp * sh, cp};
  }
  v.focal_x = in.byte() % 8 == 0 ? in.f32(1.0f) : 35.0f;
  v.focal_y = in.byte() % 8 == 0 ? in.f32(1.0f) : 31.7f;
  return v;
}

// Each bit of one byte decides whether a variable is present. The value bytes are read only for
// bits that are set, so this byte also shifts everything read afterwards.
testing_env::Vars env_from(Reader& in) {
  static const char* const scales[] = {"1", "0", "1e30", "-5", "nan", "2.5"};
  static const char* const rivers[] = {"none", "fill", "literal", "x"};
  testing_env::Vars env;
  const std::uint8_t bits = in.byte();
  if (bits & 1) env["TAVU_TERRAIN_RING_LOD"] = "off";
  if (bits & 2) env["TAVU_TERRAIN_DISTANT_VISUAL"] = "on";
  if (bits & 4) env["TAVU_TERRAIN_SKYLINE_DIAG"] = "";
  if (bits & 8) env["TAVU_TERRAIN_RING_DIAG"] = "";
  if (bits & 16) env["TAVU_TERRAIN_SKYLINE_EDGE_BLEND"] = "1";
  if (bits & 32) env["TAVU_TERRAIN_VISUAL_HEIGHT_SCALE"] = scales[in.byte() % 6];
  if (bits & 64) env["TAVU_RIVER_RENDER_MODE"] = rivers[in.byte() % 4];
  if (bits & 128) {
    env["TAVU_TERRAIN_RING_STRIDE_CELLS"] = std::to_string(in.byte());
    env["TAVU_TERRAIN_RING0_RADIUS_MM"] = std::to_string(in.word());
    env["TAVU_TERRAIN_HORIZON_CLIP"] = in.byte() % 2 ? "0" : "1";
  }
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const assets::CanonicalWorld world = world_from(in);
  const ViewProjection view = camera_from(in);
  const ViewSettings settings = read_view_settings(testing_env::lookup_of(env_from(in)));
  const bool rivers = in.byte() % 2 != 0;
  // The caches live outside the loop while stats, samples, layer and depth are reset inside it, so
  // the second frame differs from the first only in what is carried over.
  TerrainCaches caches;
  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  const TerrainPhaseInput input{&world, rivers, view, view.viewport()};
  Renderer renderer;
  for (int frame = 0; frame < 2; ++frame) {
    renderer.stats() = RenderStats{};
    renderer.skyline_samples().clear();
    renderer.reset_frame_layer(64, 48);
    renderer.set_single_layer(true);
    renderer.reset_frame_depth(64, 48);
    const auto result = render_terrain_phase(renderer, caches, input, canvas, cache, settings.terrain,
                                             settings.terrain_switches, settings.sky.ground_fill);
    renderer.set_single_layer(false);
    // Even a malformed world or camera must yield a result; an error return counts as a failure.
    check(result.has_value());
    for (const float d : renderer.depth()) {
      // Positive infinity marks a pixel that no terrain covered. NaN and negative infinity fail
      // both halves of the test.
      check(d == std::numeric_limits<float>::infinity() || (std::isfinite(d) && d >= kMinDepth));
    }
  }
  return 0;
}
