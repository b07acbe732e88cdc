/*
 * Supplies object-pass tests with something to draw and somewhere to draw it. A test draws through
 * FrameLayerScope::target and reads the outcome with pixel or drawn, which look at the same frame
 * layer. Meshes from box_mesh go into tied or free placements, and runtime_with_slot makes the
 * field state to set beside a tied placement, with the field and slot ids as their common key.
 */
#include "tests/view3d/support/object_scenes.h"

#include <algorithm>
#include <cmath>

namespace tavu::view3d::testing {

FrameLayerScope::FrameLayerScope(std::uint32_t width, std::uint32_t height) {
  // Layer and depth buffer get the same size, so each pixel has its depth entry.
  renderer.reset_frame_layer(width, height);
  renderer.reset_frame_depth(width, height);
  renderer.set_single_layer(true);
}

std::uint32_t FrameLayerScope::pixel(std::int32_t x, std::int32_t y) {
  const PixelLayer& l = layer();
  // Outside the layer the answer is 0, the same as for an untouched pixel, so a test cannot tell
  // the two apart.
  if (x < 0 || y < 0 || static_cast<std::size_t>(x) >= l.width || static_cast<std::size_t>(y) >= l.height) return 0;
  // Rows are stored one after another: in a layer 640 wide, (3, 2) is entry 2 * 640 + 3 = 1283.
  return l.pixels[static_cast<std::size_t>(y) * l.width + static_cast<std::size_t>(x)];
}

std::size_t FrameLayerScope::drawn() {
  const auto& p = layer().pixels;
  // A pixel drawn several times counts once, and one drawn with the value 0 does not count.
  return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [](std::uint32_t v) { return v != 0; }));
}

ViewProjection axis_view(Vec3 eye, float focal, std::uint32_t width, std::uint32_t height) {
  ViewProjection v;
  v.viewport_width = width;
  v.viewport_height = height;
  v.eye = eye;
  v.forward = {1, 0, 0};
  // Right is forward cross up, x cross z, which is -y. Changing one axis means changing the others
  // to match.
  v.right = {0, -1, 0};
  v.up = {0, 0, 1};
  v.focal_x = focal;
  v.focal_y = focal;
  return v;
}

client_assets::MeshAsset box_mesh(float hx, float hy, float hz, client_assets::Rgba8 colour) {
  using client_assets::ModelPosition;
  // Corners 0 to 3 go round the bottom and 4 to 7 round the top in the same order, so corner i + 4
  // is straight above corner i. The face and edge tables below depend on this numbering.
  const ModelPosition c[8] = {{-hx, -hy, -hz}, {hx, -hy, -hz}, {hx, hy, -hz}, {-hx, hy, -hz},
                              {-hx, -hy, hz},  {hx, -hy, hz},  {hx, hy, hz},  {-hx, hy, hz}};
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  client_assets::MeshAsset m;
  for (const auto& f : faces) {
    // Each face lists its corners in order round the rim, so a cut from the first to the third
    // gives two triangles that cover it: 0, 1, 5, 4 becomes 0-1-5 and 0-5-4.
    m.triangles.push_back({c[f[0]], c[f[1]], c[f[2]], colour});
    m.triangles.push_back({c[f[0]], c[f[2]], c[f[3]], colour});
  }
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                            {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges) m.edges.push_back({c[e[0]], c[e[1]], colour});
  // The longest full side, never below 1. Half sizes 2, 3 and 1 give sides 4, 6 and 2, so an
  // extent of 6 and a radius of sqrt(14), about 3.74.
  m.extent = std::max({2 * hx, 2 * hy, 2 * hz, 1.0f});
  m.radius = std::sqrt(hx * hx + hy * hy + hz * hz);
  m.min_z = -hz;
  return m;
}

client_assets::WorldObjectPlacement tied_placement(const std::string& field, const std::string& slot,
                                                   const std::string& key, client_assets::MeshAsset mesh, float scale,
                                                   float x, float y) {
  client_assets::WorldObjectPlacement p;
  p.mesh = {std::move(mesh), scale};
  p.source = client_assets::ServiceSlotSource{field, slot, key};
  p.position = {x, y};
  return p;
}

client_assets::WorldObjectPlacement free_placement(client_assets::WorldObjectGroup group,
                                                   client_assets::WorldObjectConfidence tier,
                                                   client_assets::MeshAsset mesh, float scale, float x, float y) {
  client_assets::WorldObjectPlacement p;
  p.mesh = {std::move(mesh), scale};
  client_assets::ConstructSource source;
  // Both ids are the same for all free placements, so tests must tell them apart by group, tier,
  // mesh or position.
  source.construct_id = "c";
  source.asset_id = "world/thing";
  source.group = group;
  source.confidence = tier;
  p.source = source;
  p.position = {x, y};
  return p;
}

protocol::WorldRuntimeSnapshot runtime_with_slot(const std::string& field, const std::string& slot,
                                                 std::uint16_t current, bool disabled, std::int32_t cx, std::int32_t cy,
                                                 std::int32_t size) {
  protocol::WorldRuntimeSnapshot r;
  protocol::WorldRuntimeFieldSnapshot f;
  f.field_id = field;
  f.center_mm = {cx, cy};
  // The lower corner is the centre less half the size: centre 0 and size 100000 give -50000. An
  // odd size loses half a millimetre in the integer division.
  f.rectangle_min_mm = protocol::GroundPairMm{cx - size / 2, cy - size / 2};
  f.rectangle_size_mm = protocol::GroundPairMm{size, size};
  protocol::WorldRuntimeServiceSlotSnapshot s;
  s.slot_id = slot;
  s.current = current;
  s.disabled = disabled;
  f.service_slots.push_back(s);
  r.fields.push_back(f);
  return r;
}

}  // namespace tavu::view3d::testing
