/*
 * Places the own aircraft at a fixed pose, puts others around it by range and angles, and builds
 * the cockpit frame context that overlay tests draw with. The aircraft id "own" ties the steps
 * together: overlay_state creates it, and the other two functions look it up with at(), which
 * throws if it is missing. Aircraft have to be added before cockpit_frame, which builds the scene
 * and its aircraft list from the state at that moment.
 */
#include "tests/view3d/support/overlay_scenes.h"

#include <cmath>

#include "client/view3d/scene/frame_aircraft.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/scene/view_settings.h"
#include "tests/common/first_screen.h"

namespace tavu::view3d::testing {

state::ClientState overlay_state() {
  state::ClientState s = scene_state();
  add_flown_aircraft(s, {"own", kOwnX, kOwnY, kOwnZ});
  make_local(s, "own");
  s.session.tick = 100;
  s.fleet.ignition_on_since_tick = 0;
  return s;
}

void add_aircraft_at(state::ClientState& state, const std::string& id, float range, float bearing_deg,
                     float elevation_deg, std::string callsign) {
  const AircraftFrame own = aircraft_frame(state.fleet.aircraft.at("own"));
  const float b = bearing_deg * 0.017453292f;
  const float e = elevation_deg * 0.017453292f;
  // With bearing 90 and elevation 0 only the right term remains, so range 1000 lands 1000 mm to
  // the right. Elevation 90 leaves only the up term.
  const Vec3 dir =
      vadd(vadd(vscale(own.forward, std::cos(b) * std::cos(e)), vscale(own.right, std::sin(b) * std::cos(e))),
           vscale(own.up, std::sin(e)));
  const Vec3 p = vadd(own.position, vscale(dir, range));
  add_flown_aircraft(state,
                     {id, static_cast<std::int32_t>(std::lround(p[0])), static_cast<std::int32_t>(std::lround(p[1])),
                      static_cast<std::int32_t>(std::lround(p[2]))});
  // add_flown_aircraft has already made this member with the aircraft id as callsign, which stays
  // when none is given.
  if (!callsign.empty()) state.session.members["p_" + id].callsign = std::move(callsign);
}

ViewFrameContext cockpit_frame(ui2d::Canvas2D& canvas, const state::ClientState& state, std::uint32_t width,
                               std::uint32_t height) {
  ViewFrameContext f;
  f.canvas = &canvas;
  f.scene = &kept_scene(state);
  // Static because the frame context keeps only a pointer to it.
  static const ViewSettings kDefaults = read_view_settings(testing_env::lookup_of({}));
  f.settings = &kDefaults;
  f.assets = &builtin_assets();
  f.viewport = {0, 0, width, height, testing_screen::screen_of_size(width, height)};
  f.options = cockpit_options();
  f.effective_kind = CameraKind::Pov;
  const AircraftFrame own = aircraft_frame(state.fleet.aircraft.at("own"));
  ViewProjection& p = f.projection;
  p.viewport_width = width;
  p.viewport_height = height;
  p.eye = own.position;
  p.forward = own.forward;
  p.right = own.right;
  p.up = own.up;
  // Focal lengths grow with the viewport, so the angle of view stays the same: a width of 1280
  // gives 700.
  p.focal_x = 350.0f * static_cast<float>(width) / 640.0f;
  p.focal_y = 317.0f * static_cast<float>(height) / 480.0f;
  f.pose = {p.eye, p.forward, p.right, p.up};
  f.local_aircraft_id = f.scene->local_aircraft_id;
  // Needs the scene and the eye set above, so it comes after both.
  f.aircraft = collect_aircraft_markers(f.effective_kind, false, *f.scene, p.eye);
  sort_far_first(f.aircraft);
  return f;
}

}  // namespace tavu::view3d::testing
