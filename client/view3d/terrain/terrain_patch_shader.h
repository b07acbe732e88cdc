#pragma once
// The terrain patch shader: one TerrainPatch into coloured screen triangles
// on a draw list. Every terrain drawer calls it once per patch. It rejects a
// patch wholly outside the view, counts the patch by kind, picks each half's
// palette class (the river mode decides how water spreads), optionally pulls
// far vertices towards the smoothed skyline, colours the vertices from the
// palette's distance variants scaled by the vertex shade, fades them
// towards the horizon colours and emits the triangles stamped as terrain.
//
// Colours are 0xAABBGGRR (red in the lowest byte).

#include <array>
#include <cstdint>
#include <vector>

#include "client/view3d/raster/render_stats.h"
#include "client/view3d/raster/screen_triangle.h"
#include "client/view3d/terrain/terrain_frame.h"
#include "client/view3d/terrain/terrain_patch_grids.h"
#include "client/view3d/raster/view_projection.h"
#include "client/view3d/tuning/view_switches.h"

namespace tavu::assets {
struct CanonicalWorld;
struct PaletteEntry;
}  // namespace tavu::assets

namespace tavu::view3d {

// Palette classes the shader treats specially.
inline constexpr std::uint8_t kWaterClassA = 121;
inline constexpr std::uint8_t kWaterClassB = 122;
inline constexpr std::uint8_t kSuppressedWaterClass = 181;
inline bool is_water_class(std::uint8_t c) { return c == kWaterClassA || c == kWaterClassB; }

// How a vertex's distance picks its palette variant: along the ground, or
// as camera-space depth.
enum class VariantDepthMode : std::uint8_t { Horizontal, View };
// "view" (trimmed, exactly lower case) selects View; anything else Horizontal.
VariantDepthMode read_variant_depth_mode(const support::EnvLookup& lookup);

// The working unit of the shader and the element of a replacement list.
struct ShaderTriangle {
  std::array<Vec3, 3> vertices{};
  std::array<float, 3> shade{};
  std::array<float, 3> water{};
  bool operator==(const ShaderTriangle&) const = default;
};
using ShaderTriangles = std::vector<ShaderTriangle>;
// One list per patch half (A, B); an empty list draws that half as stored.
using ReplacementTriangles = std::array<ShaderTriangles, 2>;

// What stays the same for every patch of one drawer in one frame.
class FogTargetCache;
struct TerrainDrawScratch;
class TerrainChunks;

struct TerrainShadeTarget {
  std::vector<ScreenTriangle>* list = nullptr;
  const assets::CanonicalWorld* world = nullptr;
  bool rivers_present = false;  // river polylines loaded and not empty
  const ViewProjection* view = nullptr;
  const ViewProjection* target = nullptr;  // only its viewport is used
  const TerrainDrawContext* draw = nullptr;
  bool skyline_diag = false;
  VariantDepthMode variant = VariantDepthMode::Horizontal;
  TerrainSettings terrain;         // the frame's knobs (fades, height scale, windows)
  GroundFillSettings ground_fill;  // the ground the fog fades towards below the horizon
  FogTargetCache* fog = nullptr;   // when set, begun for this view: the fog's horizon colours found once per vertex
  TerrainDrawScratch* scratch = nullptr;  // required: the drawer's own buffers
  TerrainChunks* chunks = nullptr;        // when set, a drawer may draw in chunks on its pool
};

// What changes from patch to patch.
struct TerrainPatchCall {
  std::uint64_t column = 0;
  std::uint64_t row = 0;
  std::uint8_t river_mode = kRiverGridWater;
  float reach = 0;
  float fade = 0;
  std::uint8_t kind = kPatchFineInner;
  const TerrainRingFrame* ring = nullptr;
  const ReplacementTriangles* replacements = nullptr;
};

// Counts go to `stats`, the drawer's own record.
void shade_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target, const TerrainPatch& patch,
                         const TerrainPatchCall& call);
// to_camera_space of each of the four points, the four worked side by side
// with the same steps in the same order, so the bits are the same.
std::array<Vec3, 4> corners_to_camera_space(const ViewProjection& view, const std::array<Vec3, 4>& points);
// The same as shade_terrain_patch in two steps, with the patch's corners
// already in camera space (corners_to_camera_space of patch.corners), for
// drawers that move each shared grid point once: the corner test, which
// counts a culled patch and returns true, then the shading of a patch that
// passed it.
bool cull_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target,
                        const std::array<Vec3, 4>& camera_corners);
void shade_visible_terrain_patch(RenderStats& stats, const TerrainShadeTarget& target, const TerrainPatch& patch,
                                 const TerrainPatchCall& call, const std::array<Vec3, 4>& camera_corners);

// --- the colour rules, for the drawers' tests.
// Variant level 0..4 of a vertex `cells` cells away; `low_camera` is a
// camera within two cells of the ground.
float terrain_variant_level(float cells, bool low_camera);
// The palette colour of class `c` at level `level` (alpha 255); the palette must not be empty.
std::uint32_t palette_variant_colour(const std::vector<assets::PaletteEntry>& palette, std::uint8_t c, float level);
// The colour of a triangle with these vertex heights when the palette is empty.
std::uint32_t empty_palette_colour(const std::array<float, 3>& heights);
// Per channel (c0 + c1 + c2 + 1) / 3.
std::uint32_t flat_terrain_colour(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2);
// Red, green and blue times `factor`, rounded and clamped; alpha kept.
std::uint32_t shade_colour(std::uint32_t colour, float factor);

}  // namespace tavu::view3d
