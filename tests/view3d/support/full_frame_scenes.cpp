/*
 * Turns a scene name into a finished session state and draws it as one complete frame on a
 * software canvas. full_frame_scene starts the state, puts the runtime copy of the built-in world
 * into it and passes it by value to the builder for that name, which adds the own aircraft and
 * picks the camera. render_full_frame_scene wires renderer, overlays and canvas around the result,
 * draws once and copies the buffers out before those locals are destroyed. Failures come back as
 * text in std::expected, so a caller has to test the result before using the frame.
 */
#include "tests/view3d/support/full_frame_scenes.h"

#include <algorithm>
#include <cmath>

#include "assets/terrain_queries.h"
#include "client/ui2d/screen.h"
#include "tests/common/first_screen.h"
#include "client/view3d/camera/camera_pose.h"
#include "client/view3d/passes/scratch_buffers.h"
#include "client/view3d/raster/vec3_ops.h"
#include "client/view3d/frame/view_frame.h"
#include "tests/common/software_canvas.h"
#include "tests/view3d/support/frame_scenes.h"
#include "tests/view3d/support/terrain_scenes.h"

namespace tavu::view3d::testing {
namespace {

constexpr std::string_view kAmanty = "field/amanty";
// Measured along the slot's yaw. It is longer than the 12.4 m hangar pair is deep, so the
// aircraft's position ends up outside wherever in the pair the slot lies.
constexpr double kRollOutMm = 16000.0;

const assets::CanonicalWorld* builtin_world() {
  const auto& assets = builtin_assets();
  // The pointer leads into the static set behind builtin_assets, so it stays valid after this
  // function returns.
  return assets.world ? &assets.world->canonical_world : nullptr;
}

// The session's view of the built-in world as a server would send it: the
// world named with terrain on, every field with its slots, none damaged.
protocol::WorldRuntimeSnapshot runtime_of(const assets::CanonicalWorld& world) {
  protocol::WorldRuntimeSnapshot r;
  r.world_id = world.definition.world_id;
  r.terrain_enabled = true;
  r.default_spawn_field_id = world.definition.default_spawn_field_id;
  for (const auto& side : world.definition.sides) r.sides.push_back({side.side_id, side.display_name});
  for (const assets::WorldFieldDefinition& def : world.definition.fields) {
    protocol::WorldRuntimeFieldSnapshot f;
    f.field_id = def.field_id;
    f.display_name = def.display_name;
    f.side_id = def.side_id;
    f.center_mm = {def.center_mm[0], def.center_mm[1]};
    // Corner and size are copied only where the definition has them, so a field without a
    // rectangle stays without one instead of getting an empty one at the origin.
    if (def.rectangle_min_mm)
      f.rectangle_min_mm = protocol::GroundPairMm{(*def.rectangle_min_mm)[0], (*def.rectangle_min_mm)[1]};
    if (def.rectangle_size_mm)
      f.rectangle_size_mm = protocol::GroundPairMm{(*def.rectangle_size_mm)[0], (*def.rectangle_size_mm)[1]};
    for (const auto& slot : def.service_slots) {
      std::optional<std::uint16_t> index;
      // A missing index stays missing; writing 0 would make it look like a numbered slot.
      if (slot.slot_index) index = *slot.slot_index;
      f.service_slots.push_back({slot.slot_id, index, 0, false});
    }
    for (const auto& slot : def.spawn_slots) f.spawn_slots.push_back({slot.slot_id, slot.offset_mm, slot.yaw_degrees});
    // The counts come from the lists just filled, so they must follow both loops. A field with 4
    // spawn slots reports a capacity of 4 and 4 available.
    f.spawn_slot_capacity = static_cast<std::uint32_t>(f.spawn_slots.size());
    f.available_spawn_slot_count = f.spawn_slot_capacity;
    f.service_slot_capacity = static_cast<std::uint32_t>(f.service_slots.size());
    f.available_service_slot_count = f.service_slot_capacity;
    r.fields.push_back(std::move(f));
  }
  return r;
}

// Gives a pointer into the world's own list, valid only as long as that world, or null when no id
// matches. Both scene builders turn null into an error text.
const assets::WorldFieldDefinition* find_field(const assets::CanonicalWorld& world, std::string_view id) {
  for (const auto& f : world.definition.fields) {
    if (f.field_id == id) return &f;
  }
  return nullptr;
}

std::int32_t ground_mm(const assets::CanonicalWorld& world, std::int32_t x, std::int32_t y) {
  const float g = assets::terrain_height_flattened(world, static_cast<float>(x), static_cast<float>(y)).height;
  // Rounds to the nearest millimetre instead of cutting off, so 1200.6 becomes 1201.
  return static_cast<std::int32_t>(std::lround(g));
}

// The switches are left at their defaults here because render_full_frame_scene fills them from the
// scene's environment just before drawing.
ViewOptions looking_forward(CameraKind kind) {
  ViewOptions options;
  options.camera_family = static_cast<std::uint8_t>(kind);
  options.look_direction = kLookForward;
  return options;
}

// Moves a point by `distance` millimetres along a unit direction, rounding each axis by itself: x
// 1000 with direction 0.5 and distance 300 gives 1150. Starting from a zero point yields a plain
// vector, which is how the shot's velocity is made.
protocol::FixedVec3 offset_point(const protocol::FixedVec3& from, const Vec3& direction, float distance) {
  return {from.x + static_cast<std::int32_t>(std::lround(direction[0] * distance)),
          from.y + static_cast<std::int32_t>(std::lround(direction[1] * distance)),
          from.z + static_cast<std::int32_t>(std::lround(direction[2] * distance))};
}

std::expected<FullFrameScene, std::string> takeoff_amanty(const assets::CanonicalWorld& world, FullFrameScene scene) {
  const assets::WorldFieldDefinition* field = find_field(world, kAmanty);
  if (field == nullptr || field->spawn_slots.empty()) return std::unexpected("Amanty has no spawn slot");
  const assets::WorldSpawnSlotDefinition& slot = field->spawn_slots.front();
  // The slot lies inside its closed hangar pair (12.4 m deep), facing the
  // door: the aircraft stands on the slot's line, rolled 16 m out through
  // the door, where the chase camera can see it.
  const double slot_yaw = static_cast<double>(slot.yaw_degrees) * 3.141592653589793 / 180.0;
  // Slot offsets are relative to the field's centre, and the roll-out is added along the slot's
  // yaw. At yaw 0 x grows by 16000 and y is unchanged; at 90 degrees it is the other way round.
  const std::int32_t x =
      field->center_mm[0] + slot.offset_mm[0] + static_cast<std::int32_t>(std::lround(std::cos(slot_yaw) * kRollOutMm));
  const std::int32_t y =
      field->center_mm[1] + slot.offset_mm[1] + static_cast<std::int32_t>(std::lround(std::sin(slot_yaw) * kRollOutMm));
  const auto* type_a = client_assets::find_aircraft_assets(builtin_assets(), "aircraft/type_a");
  if (type_a == nullptr) return std::unexpected("the built-in bundle has no type_a");
  // Standing on its lowest point.
  const float lowest = type_a->mesh_near.mesh.min_z * type_a->mesh_near.scale;
  // The model origin is lifted by the depth of the mesh below it: min_z -1.5 at scale 1000 gives a
  // lowest point of -1500, so the origin stands 1500 mm above the ground. A mesh lying wholly
  // above its origin would give a negative lift, which the max holds at 0.
  const std::int32_t z = ground_mm(world, x, y) + static_cast<std::int32_t>(std::lround(std::max(-lowest, 0.0f)));
  // Turned east along the row: its own hangar pair with the doors on the
  // right, the row's other pairs ahead and the far row across the field.
  const AircraftPlacement own{"own", x, y, z, 0};
  add_flown_aircraft(scene.state, own, field->side_id);
  make_local(scene.state, "own");
  // make_aircraft does not set this height, so it is written here once the aircraft is in the map;
  // at() throws if the id is absent.
  scene.state.fleet.aircraft.at("own").height_above_ground_mm = 0;
  scene.options = looking_forward(CameraKind::Chase);
  return scene;
}

std::expected<FullFrameScene, std::string> cockpit_forward(const assets::CanonicalWorld& world, FullFrameScene scene) {
  const assets::WorldFieldDefinition* field = find_field(world, kAmanty);
  if (field == nullptr) return std::unexpected("the built-in world has no Amanty");
  // 1.5 km west of the field, 450 m above the ground, heading east towards it.
  const std::int32_t x = field->center_mm[0] - 1500000;
  // Sharing the centre's y puts the field straight ahead at yaw 0.
  const std::int32_t y = field->center_mm[1];
  const std::int32_t agl = 450000;
  // After the position come yaw 0, pitch -6000 (-6 degrees), roll 0, the profile and a velocity of
  // 60 m/s along world x. The velocity is given in world axes and does not follow the pitch.
  AircraftPlacement own{"own", x, y, ground_mm(world, x, y) + agl, 0, -6000, 0, "aircraft/type_a", 60000, 0, 0};
  add_flown_aircraft(scene.state, own, field->side_id);
  make_local(scene.state, "own");
  protocol::AircraftSnapshot& a = scene.state.fleet.aircraft.at("own");
  // Has to be the same value that was added to the ground height for z, or position and height
  // above ground disagree.
  a.height_above_ground_mm = agl;
  a.fuel_remaining_milli = 72000;
  a.primary_ammo_remaining = 480;
  a.bombs_remaining = 3;
  // Ignition on long enough for the panel's whole power-up.
  scene.state.fleet.ignition_on_since_tick = 100;
  // Counted from ignition at tick 100, this leaves 300 ticks of power.
  scene.state.session.tick = 400;

  // One round of the left gun, one tick out of the barrel.
  const AircraftFrame f = aircraft_frame(a);
  state::LocalShotVisual shot;
  shot.owner_aircraft_id = "own";
  // The muzzle lies 1.6 m ahead of the aircraft's position, 303 mm above it and 0.9 m to the left,
  // since `right` is taken negative. The offsets use the aircraft's own axes and so turn with its
  // attitude.
  shot.origin =
      offset_point(offset_point(offset_point(a.position, f.forward, 1600.0f), f.up, 303.0f), f.right, -900.0f);
  // The round moves from 6 m to 21 m in its latest tick. Those 15 m agree with the 900 m/s below
  // at 60 ticks a second, so the three distances should be changed together.
  shot.previous = offset_point(shot.origin, f.forward, 6000.0f);
  shot.current = offset_point(shot.origin, f.forward, 21000.0f);
  shot.velocity = offset_point({}, f.forward, 900000.0f);
  shot.age = 1;
  scene.state.weapons.local_shot_visuals.push_back(shot);
  scene.options = looking_forward(CameraKind::Pov);
  return scene;
}

}  // namespace

// These names must match the comparisons in full_frame_scene; a new scene needs an entry in both
// places.
std::vector<std::string> full_frame_scene_names() { return {"takeoff_amanty", "cockpit_forward"}; }

std::expected<FullFrameScene, std::string> full_frame_scene(std::string_view name, const testing_env::Vars& extra) {
  const assets::CanonicalWorld* world = builtin_world();
  if (world == nullptr) return std::unexpected("the built-in world did not load");
  // The options stay at their defaults until a builder sets them, and `extra` becomes the scene's
  // environment as it is.
  FullFrameScene scene{std::string(name), scene_state(), {}, extra};
  scene.state.session.world = runtime_of(*world);
  if (name == "takeoff_amanty") return takeoff_amanty(*world, std::move(scene));
  if (name == "cockpit_forward") return cockpit_forward(*world, std::move(scene));
  return std::unexpected("unknown scene \"" + std::string(name) + "\"");
}

std::expected<FullFrame, std::string> render_full_frame_scene(std::string_view name, std::uint32_t width,
                                                              std::uint32_t height, const testing_env::Vars& extra,
                                                              RenderPool* pool, TerrainCaches* terrain) {
  if (width == 0 || height == 0) return std::unexpected("empty target");
  auto scene = full_frame_scene(name, extra);
  if (!scene) return std::unexpected(scene.error());
  testing_canvas::SoftwareCanvas sw(static_cast<int>(width), static_cast<int>(height));
  sw.clear_black();
  OverlayTextureCache cache = new_overlay_texture_cache(sw.canvas());
  static const ViewOverlayServices kCockpit = cockpit_overlay_services();
  ReticleCueState reticle;
  // Log, latch and reticle state are new for each call, so one render cannot carry them over into
  // the next.
  ReticleCueLog cue_log;
  OnceLatch latch;
  // The shared set is built once and stays const. Each call changes its own copy, because that
  // copy points at locals which end with the call.
  ViewOverlayServices overlays = kCockpit;
  overlays.diag_lines = [](std::string_view) {};
  overlays.cue_log = &cue_log;
  overlays.calibration_latch = &latch;
  overlays.skyline_diag_enabled = [] { return false; };
  Renderer renderer;
  ViewFrameServices services = scene_services(renderer, scene->env);
  services.overlays = &overlays;
  services.diag_lines = [](std::string_view) {};
  services.pool = pool;
  services.terrain = terrain;
  const ViewportRect viewport{0, 0, width, height, testing_screen::screen_of_size(width, height)};
  ViewOptions options = scene->options;
  options.switches = read_view_switches(testing_env::lookup_of(scene->env));
  // The view scene borrows scene->state, which stays alive and unchanged in this function until
  // the frame is drawn, so kept_scene is not needed.
  const scene::ViewScene view_scene = state::build_view_scene(scene->state, builtin_world());
  auto drawn = render_3d_view_frame(cache, sw.canvas(), view_scene, builtin_assets(), viewport, options, nullptr,
                                    reticle, {}, services);
  FullFrame frame;
  // Copies are taken because the renderer ends with this function.
  frame.stats = renderer.stats();
  frame.layer = renderer.frame_layer().pixels;
  frame.depths = renderer.depth();
  if (!drawn) return std::unexpected(drawn.error());
  frame.width = width;
  frame.height = height;
  // Read from the canvas after the whole frame, so overlays are included here, while `layer` holds
  // only what the 3D phases drew.
  frame.pixels = sw.pixels();
  return frame;
}

}  // namespace tavu::view3d::testing
