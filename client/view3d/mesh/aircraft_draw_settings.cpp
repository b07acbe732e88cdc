/*
 * Turns two environment texts into the flat-shading weights and folds a mesh's positions into a
 * scaled bounding box; the two jobs share no state.
 */
#include "client/view3d/mesh/aircraft_draw_settings.h"

#include <cmath>
#include <limits>

#include "client/view3d/raster/raster_math.h"
#include "client/view3d/tuning/view_float_text.h"

namespace tavu::view3d {

namespace {

float unit_value(const support::EnvLookup& lookup, std::string_view name, float fallback) {
  const auto text = support::env_text(lookup, name);
  if (!text) return fallback;
  const auto v = parse_view_float(*text);
  if (!v || !std::isfinite(*v)) return fallback;
  // Finite values out of range are clamped, not refused: 1.5 gives 1 and -2 gives 0.
  return fclamp(*v, 0.0f, 1.0f);
}

}  // namespace

FlatShadeSettings read_aircraft_flat_shade_settings(const support::EnvLookup& lookup) {
  return {unit_value(lookup, "TAVU_AIRCRAFT_FLAT_SHADE_AMBIENT", 0.62f),
          unit_value(lookup, "TAVU_AIRCRAFT_FLAT_SHADE_DIFFUSE", 0.45f)};
}

std::optional<MeshBounds> mesh_bounds_scaled(const client_assets::MeshAsset& mesh, float scale) {
  if (mesh.triangles.empty() && mesh.edges.empty()) return std::nullopt;
  constexpr float kBig = std::numeric_limits<float>::max();
  // The box starts inside out, so the first number replaces both ends: x = 5 gives min 5 and max
  // 5. An axis with nothing but NaN stays inside out.
  MeshBounds b{{kBig, kBig, kBig}, {-kBig, -kBig, -kBig}};
  const auto fold = [&](const client_assets::ModelPosition& p) {
    // Scaling comes before the comparison, so a negative scale still leaves min at or below max.
    const float v[3] = {p.x * scale, p.y * scale, p.z * scale};
    for (int i = 0; i < 3; ++i) {
      b.min[i] = fmin_ign(b.min[i], v[i]);
      b.max[i] = fmax_ign(b.max[i], v[i]);
    }
  };
  for (const auto& t : mesh.triangles) {
    fold(t.a);
    fold(t.b);
    fold(t.c);
  }
  for (const auto& e : mesh.edges) {
    fold(e.a);
    fold(e.b);
  }
  return b;
}

}  // namespace tavu::view3d
