#pragma once
// What one 3D frame hands to its drawing phases and overlay steps: the scene
// it draws (built by the state; the view never reads the session), the
// options, the settings, the world choice, the projection, the aircraft list, the
// forward overlay choice and the frame's muzzle-flash marks.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/cockpit/forward_overlay.h"
#include "client/view3d/scene/frame_aircraft.h"
#include "client/view3d/cockpit/muzzle_flash_mark.h"
#include "client/view3d/passes/pass_bodies.h"
#include "client/view3d/scene/view_options.h"

namespace tavu::client_assets {
struct ClientAssetSet;
}

namespace tavu::view3d {

class OnceLatch;
class ReticleCueLog;
class Renderer;
class StructureCache;
struct TerrainCaches;

struct ViewFrameContext {
  // The renderer whose frame target the phases draw into; a frame always has one.
  Renderer* renderer = nullptr;
  OverlayTextureCache* cache = nullptr;
  ui2d::Canvas2D* canvas = nullptr;
  const scene::ViewScene* scene = nullptr;  // what the frame draws; a frame always has one
  const client_assets::ClientAssetSet* assets = nullptr;
  const ViewSettings* settings = nullptr;  // the frame's switches and tuning values
  ReticleCueLog* cue_log = nullptr;        // the view's reticle cue log; none: no log
  OnceLatch* calibration_latch = nullptr;  // the view's once-only calibration line; none: once per frame

  const assets::CanonicalWorld* world = nullptr;  // none: no world this frame
  float label_distance_limit = 360000.0f;         // nameplates and lead cue, mm
  float label_distance_near = 324000.0f;          // 0.9 of the limit
  ViewportRect viewport;
  ViewOptions options;
  CameraPose pose;
  ViewProjection projection;
  CameraKind effective_kind = CameraKind::Chase;
  bool pov_debug = false;
  std::optional<std::string_view> local_aircraft_id;
  std::vector<FrameAircraftEntry> aircraft;  // far first
  ForwardViewOverlay forward_overlay;
  // Weapon visuals: the own-aircraft flag, near offset and minimum tracer length.
  bool own_aircraft_visuals = true;
  float near_offset = 25.0f;
  float min_tracer_length = 0.0f;
  std::vector<MuzzleFlashMark> muzzle_flashes;
  // The threads that draw the frame's row bands; none: the main thread alone.
  RenderPool* pool = nullptr;
  // The airfield structures placed on the world, kept by the view's owner; none: placed afresh.
  StructureCache* structures = nullptr;
  // The terrain's grids and buffers, kept by the view's owner; none: built afresh for the frame.
  TerrainCaches* terrain = nullptr;

  PassTarget pass_target() const { return {*renderer, cache, canvas, viewport, pool}; }
};

}  // namespace tavu::view3d
