#pragma once
// Small scenes for the object passes: a renderer whose frame layer and depth
// buffer the passes draw into (single-layer mode, nothing presented), a camera on the
// world axes, box meshes, placed structures and a runtime field state.

#include <cstdint>
#include <string>

#include "client/assets/world_placement.h"
#include "client/protocol/world_runtime_snapshot.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/raster/pixel_layer.h"
#include "client/view3d/passes/renderer.h"
#include "client/view3d/raster/view_projection.h"

namespace tavu::view3d::testing {

// A renderer in single-layer mode over a cleared width x height frame layer
// and depth buffer; passes draw into it through target().
class FrameLayerScope {
 public:
  FrameLayerScope(std::uint32_t width, std::uint32_t height);
  FrameLayerScope(const FrameLayerScope&) = delete;
  FrameLayerScope& operator=(const FrameLayerScope&) = delete;
  PassTarget target() { return PassTarget{renderer}; }
  const PixelLayer& layer() { return renderer.frame_layer(); }
  std::uint32_t pixel(std::int32_t x, std::int32_t y);  // 0 outside
  std::size_t drawn();                                  // pixels not 0

  Renderer renderer;
};

// Eye at `eye` looking along +x (right is -y, up is +z), equal focal lengths.
ViewProjection axis_view(Vec3 eye = {0, 0, 0}, float focal = 100.0f, std::uint32_t width = 640,
                         std::uint32_t height = 480);

// A closed box of 12 triangles and its 12 edges, centred on the origin.
client_assets::MeshAsset box_mesh(float hx, float hy, float hz, client_assets::Rgba8 colour);

client_assets::WorldObjectPlacement tied_placement(const std::string& field, const std::string& slot,
                                                   const std::string& key, client_assets::MeshAsset mesh, float scale,
                                                   float x, float y);
client_assets::WorldObjectPlacement free_placement(client_assets::WorldObjectGroup group,
                                                   client_assets::WorldObjectConfidence tier,
                                                   client_assets::MeshAsset mesh, float scale, float x, float y);

// One field centred at (cx, cy), sized `size` x `size` mm, with one service slot.
protocol::WorldRuntimeSnapshot runtime_with_slot(const std::string& field, const std::string& slot,
                                                 std::uint16_t current, bool disabled, std::int32_t cx = 0,
                                                 std::int32_t cy = 0, std::int32_t size = 100000);

}  // namespace tavu::view3d::testing
