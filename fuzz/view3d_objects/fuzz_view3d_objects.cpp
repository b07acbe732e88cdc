// An asset set and a view scene built from the bytes: aircraft meshes,
// the bomb body and placed structures with hostile vertices (not-a-number,
// infinite, 1e30), scales of 0 or huge, empty meshes; runtime fields and
// slots; aircraft at extreme positions and attitudes; smoke puffs, rounds of
// every kind and state, and decals; a small world or none. One 64x48 frame
// is drawn through the recording canvas with the program's object phases.
// Nothing may crash; the frame leaves single-layer mode clear and every
// finite depth it wrote is at least the minimum depth.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/assets/client_asset_set.h"
#include "client/scene/view_scene.h"
#include "client/ui2d/canvas.h"
#include "fuzz/fuzz_bytes.h"
#include "fuzz/view3d_frame_harness.h"
#include "tests/common/recording_canvas.h"

namespace {

using namespace tavu;
using namespace tavu::view3d;
using fuzzing::check;

class Reader : public fuzzing::FuzzBytes {
 public:
  using FuzzBytes::FuzzBytes;
  // Five of the eight cases give a fixed extreme or zero. The other three give a signed 16-bit
  // number times scale, so a scale of 0.01 spans about -327.68 to 327.67.
  float real(float scale) {
    switch (byte() % 8) {
      case 0: return std::numeric_limits<float>::quiet_NaN();
      case 1: return std::numeric_limits<float>::infinity();
      case 2: return -std::numeric_limits<float>::infinity();
      case 3: return 1e30f;
      case 4: return 0.0f;
      // The low 16 bits are read as signed: 0xFFFF becomes -1, which a scale of 0.01 turns into
      // -0.01.
      default: return static_cast<float>(static_cast<std::int16_t>(word() & 0xFFFF)) * scale;
    }
  }
  // The braces fix the order of evaluation, so the coordinates take their bytes as x, y, z. Each
  // is drawn alone, and one vertex can mix ordinary and infinite values.
  client_assets::ModelPosition point() { return {real(0.01f), real(0.01f), real(0.01f)}; }
  client_assets::Rgba8 colour() { return {byte(), byte(), byte(), byte()}; }
  // Builds up to five triangles and three edges. Both counts may be 0, which gives the empty mesh.
  client_assets::ScaledMesh mesh() {
    client_assets::ScaledMesh m;
    const std::size_t triangles = byte() % 6, edges = byte() % 4;
    for (std::size_t i = 0; i < triangles; ++i) m.mesh.triangles.push_back({point(), point(), point(), colour()});
    for (std::size_t i = 0; i < edges; ++i) m.mesh.edges.push_back({point(), point(), colour()});
    // The bounds are drawn apart from the vertices, so they may contradict the geometry or not be
    // numbers at all.
    m.mesh.extent = real(0.01f);
    m.mesh.radius = real(0.01f);
    m.mesh.min_z = real(0.01f);
    // Three byte values in four keep the scale at 1000. The rest may make it zero, negative, huge
    // or not a number.
    m.scale = byte() % 4 == 0 ? real(1000.0f) : 1000.0f;
    return m;
  }
  // The list must not be empty, since its size is the divisor. The chosen word is copied into the
  // returned string, so nothing refers to the list afterwards.
  std::string pick(std::initializer_list<const char*> words) {
    const std::size_t i = byte() % words.size();
    return *(words.begin() + static_cast<std::ptrdiff_t>(i));
  }
};

assets::CanonicalWorld small_world(Reader& in) {
  assets::CanonicalWorld w;
  auto& t = w.definition.terrain;
  // Sides run from 2 to 5 samples, so there are at least two samples each way and at most 25 in
  // the whole grid. Cells measure 1000 to 100000 mm.
  t.width = 2 + in.byte() % 4;
  t.height = 2 + in.byte() % 4;
  t.cell_size_mm = 1000 * (1 + in.byte() % 100);
  t.world_x_bias_mm = in.coord(100);
  t.world_y_bias_mm = in.coord(100);
  w.definition.world_id = "fuzz";
  // The grid is derived from the terrain definition, so this must follow the assignments to t
  // above. The sample arrays are filled afterwards.
  w.terrain_grid = assets::terrain_grid_of(t);
  const std::size_t n = std::size_t{t.width} * t.height;
  auto& g = w.terrain_grid;
  for (std::size_t i = 0; i < n; ++i) g.height_samples.push_back(in.coord(100));
  // Heights vary from sample to sample, but each of these arrays repeats one value. All of them
  // get n entries, to match width times height.
  g.tri_byte_a.assign(n, in.byte());
  g.tri_byte_b.assign(n, in.byte());
  g.diagonal_selector.assign(n, 0);
  // The palette has either the full 256 colours or 0 to 39, so short and empty palettes are drawn
  // too.
  const std::size_t palette = in.byte() % 3 == 0 ? 256 : in.byte() % 40;
  for (std::size_t i = 0; i < palette; ++i) w.palette.push_back({in.byte(), in.byte(), in.byte()});
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  testing_env::Vars env;
  if (in.byte() % 2) env["TAVU_POV_CAMERA_DEBUG"] = "1";
  if (in.byte() % 2) env["TAVU_WORLD_TRAILS"] = "yes";
  if (in.byte() % 2) env["TAVU_SMOKE_RENDER"] = "0";
  if (in.byte() % 2) env["TAVU_AIRCRAFT_WIREFRAME"] = "1";
  // The eye stays at a fixed point and only the target's first coordinate comes from the input, so
  // this text is well formed each time.
  if (in.byte() % 2) env["TAVU_DEBUG_CAMERA"] = "eye=0,0,3000;target=" + std::to_string(in.coord(10)) + ",0,0";

  client_assets::ClientAssetSet assets;
  // The scene borrows what it draws; these hold it for the frame.
  protocol::WorldRuntimeSnapshot world;
  // These vectors, like world above, are declared ahead of the scene and live until the function
  // returns, which covers the draw call.
  std::vector<protocol::AircraftSnapshot> records;
  std::vector<std::vector<protocol::FixedVec3>> trails;
  std::vector<scene::SmokePuff> smoke;
  std::vector<scene::LocalShotVisual> rounds;
  std::vector<scene::BombImpactMarker> markers;
  scene::ViewScene s;
  s.world = &world;
  if (in.byte() % 2) {
    // The runtime world gets the same id, "fuzz", that small_world gives the loaded one. When this
    // branch is skipped, the scene still points to a runtime world, but no terrain is loaded.
    assets.world = client_assets::LoadedWorld{small_world(in), std::nullopt};
    world.world_id = "fuzz";
    world.terrain_enabled = true;
  }
  for (const char* id : {"aircraft/type_a", "aircraft/type_b"}) {
    // A skipped profile has no meshes, though aircraft below may still name it.
    if (in.byte() % 3 == 0) continue;
    auto& set = assets.aircraft[id];
    set.mesh_near = in.mesh();
    set.mesh_mid = in.mesh();
    set.mesh_shadow = in.mesh();
  }
  if (in.byte() % 2) assets.bomb_body = in.mesh();

  const std::size_t fields = in.byte() % 3;
  for (std::size_t i = 0; i < fields; ++i) {
    protocol::WorldRuntimeFieldSnapshot f;
    // Two fields can draw the same id, and one can have an empty id, so lookups by id meet
    // duplicates and misses.
    f.field_id = in.pick({"f0", "f1", ""});
    f.center_mm = {in.coord(100), in.coord(100)};
    // The rectangle's corner and size are set independently, so a field may have both, one or
    // neither.
    if (in.byte() % 2) f.rectangle_min_mm = protocol::GroundPairMm{in.coord(100), in.coord(100)};
    if (in.byte() % 2) f.rectangle_size_mm = protocol::GroundPairMm{in.coord(100), in.coord(100)};
    const std::size_t slots = in.byte() % 3;
    for (std::size_t k = 0; k < slots; ++k) {
      protocol::WorldRuntimeServiceSlotSnapshot slot;
      slot.slot_id = in.pick({"s0", "s1"});
      slot.current = static_cast<std::uint16_t>(in.word());
      slot.disabled = in.byte() % 3 == 0;
      f.service_slots.push_back(slot);
    }
    if (in.byte() % 2) {
      protocol::WorldRuntimeSpawnSlotSnapshot spawn;
      spawn.offset_mm = {in.coord(100), in.coord(100), in.coord(100)};
      f.spawn_slots.push_back(spawn);
    }
    world.fields.push_back(f);
  }
  const std::size_t placements = in.byte() % 5;
  for (std::size_t i = 0; i < placements; ++i) {
    client_assets::WorldObjectPlacement p;
    p.mesh = in.mesh();
    if (in.byte() % 2) p.shadow = in.mesh();
    if (in.byte() % 2) {
      // The ids come from the same words as the fields and slots above. A placement may therefore
      // name a slot that exists, one that is disabled, or one that was not created.
      p.source = client_assets::ServiceSlotSource{
          in.pick({"f0", "f1"}), in.pick({"s0", "s1"}),
          in.pick({"world/airfield_structure_a", "world/airfield_structure_c", "world/taxi_strip"})};
    } else {
      client_assets::ConstructSource c;
      c.group = static_cast<client_assets::WorldObjectGroup>(in.byte() % 5);
      c.confidence = static_cast<client_assets::WorldObjectConfidence>(in.byte() % 4);
      p.source = c;
    }
    // Placements use real, so a position, height or yaw can be infinite or not a number.
    p.position = {in.real(100.0f), in.real(100.0f)};
    p.z = in.real(100.0f);
    p.yaw = in.real(0.001f);
    assets.world_objects.push_back(std::move(p));
  }

  const std::size_t count = in.byte() % 6;
  // The scene entries below keep pointers to elements of records. Reserving room for all count
  // entries keeps emplace_back from moving them, which would leave those pointers dangling.
  records.reserve(count);
  trails.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    protocol::AircraftSnapshot a;
    a.aircraft_id = "a" + std::to_string(i);
    // No meshes are loaded for "aircraft/none", so the draw also meets an aircraft whose profile
    // is unknown.
    a.aircraft_profile_id = in.pick({"aircraft/type_a", "aircraft/type_b", "aircraft/none"});
    a.is_spawned = true;
    a.position = {in.coord(100), in.coord(100), in.coord(10)};
    a.attitude = {in.coord(100), in.coord(100), in.coord(100)};
    // The trail starts at the aircraft's own position and adds one more point. It is built before
    // the next line moves a into records.
    trails.push_back({a.position, {in.coord(100), in.coord(100), in.coord(10)}});
    const protocol::AircraftSnapshot& record = records.emplace_back(std::move(a));
    s.aircraft.push_back({record.aircraft_id, &record, &record, trails.back(), std::nullopt, std::nullopt, false});
  }
  // The count is tested first because front needs at least one element. With no aircraft, or on an
  // even byte, the scene has no local aircraft.
  if (count > 0 && in.byte() % 2) {
    s.aircraft.front().local = true;
    s.local_aircraft_id = s.aircraft.front().id;
    s.own = s.own_record = s.viewed = &records.front();
  }
  const std::size_t puffs = in.byte() % 6;
  for (std::size_t i = 0; i < puffs; ++i) {
    scene::SmokePuff p;
    p.position = {in.coord(10), in.coord(10), in.coord(10)};
    p.size = static_cast<std::uint16_t>(in.word());
    p.shade = in.byte();
    smoke.push_back(p);
  }
  const std::size_t shots = in.byte() % 6;
  for (std::size_t i = 0; i < shots; ++i) {
    scene::LocalShotVisual v;
    // The owner may be unset, may be "ghost", which no aircraft is called, or may be a0 or a1,
    // which exist only if count is large enough.
    if (in.byte() % 2) v.owner_aircraft_id = in.pick({"a0", "a1", "ghost"});
    // The presented origin, presented velocity and shot id are each set or left out on their own,
    // so a round can carry one without the others.
    if (in.byte() % 2) v.presented_origin = protocol::FixedVec3{in.coord(10), in.coord(10), in.coord(10)};
    if (in.byte() % 2) v.presented_velocity = protocol::FixedVec3{in.coord(100), in.coord(100), in.coord(100)};
    if (in.byte() % 2) v.client_shot_id = in.word();
    v.origin = {in.coord(10), in.coord(10), in.coord(10)};
    v.previous = {in.coord(10), in.coord(10), in.coord(10)};
    v.current = {in.coord(10), in.coord(10), in.coord(10)};
    // One byte value in four allows an age of any word, and the rest keep it from 0 to 7.
    v.age = in.byte() % 4 == 0 ? in.word() : in.byte() % 8;
    v.weapon = in.byte() % 2 ? protocol::WeaponSlot::Secondary : protocol::WeaponSlot::Primary;
    v.flight_state = static_cast<scene::ShotFlightState>(in.byte() % 3);
    v.linger = in.byte() % 10;
    rounds.push_back(v);
  }
  const std::size_t decals = in.byte() % 4;
  for (std::size_t i = 0; i < decals; ++i) {
    markers.push_back({{in.coord(10), in.coord(10), in.coord(10)}, in.byte()});
  }
  // The vectors are handed over only once they are full, since a later push_back could move the
  // elements that the scene borrows.
  s.smoke_puffs = smoke;
  s.local_shot_visuals = rounds;
  s.bomb_impact_markers = markers;

  ui2d::RecordingCanvas canvas;
  OverlayTextureCache cache = new_overlay_texture_cache(canvas);
  ReticleCueState reticle;
  // The phases are built once and kept for later inputs. The services hold pointers to them and to
  // the renderer, so both must outlive the draw call.
  static const ViewPhases kPhases = default_view_phases();
  Renderer renderer;
  const ViewFrameServices services = fuzzing::small_frame_services(renderer, kPhases, env);
  ViewOptions options = fuzzing::frame_options(env);
  // Families run from 0 to 3 and look directions from 0 to 5.
  options.camera_family = in.byte() % 4;
  options.look_direction = in.byte() % 6;
  // A single frame is drawn, so there is no transition record to pass and the time step is left
  // empty.
  const auto result =
      render_3d_view_frame(cache, canvas, s, assets, {0, 0, 64, 48}, options, nullptr, reticle, {}, services);
  // No canvas failure is injected here, so the frame must succeed however broken the meshes and
  // positions are.
  check(result.has_value());
  fuzzing::check_frame_left_clean(renderer);
  return 0;
}
