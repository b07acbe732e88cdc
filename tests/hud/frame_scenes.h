/*
 * Builds one fixed, crowded game session, the terrain under it, a replay status and a plain 3D
 * view, with no clock or random input, so each run gives the same data. Some helpers return a
 * snapshot for the caller to adjust, others write straight into the ClientState by key;
 * fill_busy_session joins them after emptying what an earlier call left in the fleet and the feed.
 * Ground positions are in millimetres, and the world id and bounds must agree between the terrain
 * and the session. The frame tests rely on the order of sides and fields and on exact ticks and
 * names.
 */
#pragma once
// Busy sessions for pictures and benchmarks: fields of every kind, pilots
// of both sides, aircraft of each map class with trails and smoke, feed
// lines, on a small synthetic world. Header-only, no test framework.

#include <string>
#include <vector>

#include "assets/canonical_world.h"
#include "client/hud/frame_seams.h"
#include "client/hud/ready_room.h"
#include "client/input/flight_control_state.h"
#include "client/state/client_state.h"
#include "client/ui2d/palette.h"
#include "support/try.h"

namespace tavu::hud::scenes {

// Four slots, two of them available; callers set afterwards what tells one field from another,
// such as the rectangle, the active count or is_operational.
inline protocol::WorldRuntimeFieldSnapshot make_field(std::string id, std::string name, std::optional<std::string> side,
                                                      std::int32_t x, std::int32_t y) {
  protocol::WorldRuntimeFieldSnapshot f;
  f.field_id = std::move(id);
  f.display_name = std::move(name);
  f.side_id = std::move(side);
  f.center_mm = {x, y};
  f.spawn_slots.resize(4);
  f.spawn_slot_capacity = 4;
  f.available_spawn_slot_count = 2;
  return f;
}

// Yaw is in thousandths of a degree and runs against the compass: the 30'000 of "own" reads as
// heading 060. The height of 900'000 is also the one add_trail uses, so a trail ends on its
// aircraft.
inline protocol::AircraftSnapshot make_aircraft(std::string id, std::int32_t x, std::int32_t y, std::int32_t yaw) {
  protocol::AircraftSnapshot a;
  a.aircraft_id = std::move(id);
  a.pilot_id = "pilot";
  a.is_spawned = true;
  a.position = {x, y, 900'000};
  a.attitude.yaw = yaw;
  a.linear_velocity = {60'000, 20'000, -1'500};
  a.fuel_remaining_milli = 64'000;
  a.height_above_ground_mm = 742'000;
  a.bombs_remaining = 2;
  a.controls.throttle = 190;
  return a;
}

inline void add_member(state::ClientState& s, std::string player, std::optional<std::string> aircraft,
                       std::optional<std::string> side, std::string callsign) {
  protocol::SessionMemberSnapshot m;
  // Copied, not moved, because player is still needed as the map key below.
  m.player_id = player;
  m.callsign = std::move(callsign);
  m.aircraft_id = std::move(aircraft);
  m.side_id = std::move(side);
  // Replaces a member of the same id whole, so changes to single fields of a member must come
  // after this call.
  s.session.members.insert_or_assign(std::move(player), std::move(m));
}

inline void add_trail(state::ClientState& s, const std::string& id, std::int32_t x, std::int32_t y, std::int32_t dx,
                      std::int32_t dy) {
  std::vector<protocol::FixedVec3> trail;
  // Thirty points, oldest first, the last exactly at (x, y). For "own" the first lies at
  // (-4'000'000 - 29 * 90'000, 3'000'000 - 29 * 50'000) = (-6'610'000, 1'550'000).
  for (int k = 29; k >= 0; --k) trail.push_back({x - k * dx, y - k * dy, 900'000});
  s.fleet.aircraft_trails.insert_or_assign(id, std::move(trail));
}

// The world the scenes stand on: 41 x 31 one-kilometre cells around the
// origin, with a river, hills and a band of high ground.
inline assets::CanonicalWorld scene_world() {
  assets::CanonicalWorld w;
  w.definition.world_id = "scene-world";
  auto& t = w.definition.terrain;
  t.width = 41;
  t.height = 31;
  t.cell_size_mm = 1'000'000;
  // Half of the 40 steps between 41 samples, which puts the origin in the middle; 31 rows give
  // 15'000'000 the same way.
  t.world_x_bias_mm = 20'000'000;
  t.world_y_bias_mm = 15'000'000;
  // The grid holds its own copy of size and biases, so a change to the definition reaches it only
  // through these lines.
  w.terrain_grid.width = t.width;
  w.terrain_grid.height = t.height;
  w.terrain_grid.cell_size_mm = t.cell_size_mm;
  w.terrain_grid.world_x_bias_mm = t.world_x_bias_mm;
  w.terrain_grid.world_y_bias_mm = t.world_y_bias_mm;
  const std::size_t n = std::size_t{t.width} * t.height;
  auto& g = w.terrain_grid;
  g.tri_byte_a.resize(n);
  g.tri_byte_b.resize(n);
  g.diagonal_selector.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int col = static_cast<int>(i % t.width), row = static_cast<int>(i / t.width);
    // The river is two cells wide and repeats every nine rows: row % 9 folds to 0 1 2 3 4 4 3 2 1
    // and is halved, so the left column stays within 18 to 20. Row 4 has water in columns 20 and
    // 21.
    const int river = 18 + (row % 9 < 5 ? row % 9 : 9 - row % 9) / 2;
    std::uint8_t m = static_cast<std::uint8_t>((col * 5 + row * 3) % 7 < 4 ? 0 : 1);
    if (row > 24) m = 2;
    // Must follow the test above, as the later one wins: rows 25 to 27 keep 2, rows 28 to 30
    // become 3.
    if (row > 27 || (col < 4 && row < 6)) m = 3;
    const bool water = col == river || col == river + 1;
    g.tri_byte_a[i] = water ? 120 : m;
    // Some cells of material 0 get a second triangle of 1. Column 10 of row 0: 50 % 7 = 1 gives m
    // = 0, and 10 % 5 == 0 gives the pair 0 and 1.
    g.tri_byte_b[i] = water ? 120 : static_cast<std::uint8_t>(m == 0 && (col + row) % 5 == 0 ? 1 : m);
    g.diagonal_selector[i] = static_cast<std::uint8_t>((col + row) & 1);
  }
  w.palette = {{58, 92, 52}, {76, 108, 60}, {112, 104, 84}, {150, 148, 140}};
  return w;
}

// A session on the scene world; the local player "p1" flies "own" for
// side_a unless `in_ready_room`.
inline void fill_busy_session(state::ClientState& s, bool in_ready_room) {
  // A state may be filled twice, first flying and then in the ready room; without these resets
  // "own", its trail and its ignition prompt would survive the second fill. Members need no
  // clearing, since p1 to p5 are replaced below.
  s.fleet.aircraft.clear();
  s.fleet.aircraft_trails.clear();
  s.feed.entries.clear();
  s.fleet.ignition_prompt_aircraft_id.reset();
  s.session.local_player_id = "p1";
  s.session.session_id = "session-7f3a";
  s.session.tick = 12'400;
  s.session.status_text = "spawn accepted at North Ridge";
  s.session.status_tick = 12'380;
  s.session.session_reset_count = 1;
  auto& w = s.session.world;
  w.world_id = "scene-world";
  // The same extent as the biases of scene_world, 20 km and 15 km to either side of the origin.
  w.terrain_bounds_min_mm = {-20'000'000, -15'000'000};
  w.terrain_bounds_max_mm = {20'000'000, 15'000'000};
  w.sides = {protocol::WorldRuntimeSideSnapshot{"side_a", "Crimson Wing", 6, 2, 4, 11},
             protocol::WorldRuntimeSideSnapshot{"side_b", "Slate Group", 5, 1, 3, 8}};
  auto north = make_field("f-north", "North Ridge", "side_a", -9'000'000, 8'000'000);
  north.rectangle_size_mm = protocol::GroundPairMm{1'200'000, 400'000};
  auto harbour = make_field("f-harbour", "Harbour", "side_b", 8'000'000, -6'000'000);
  harbour.rectangle_size_mm = protocol::GroundPairMm{400'000, 1'400'000};
  harbour.active_aircraft_count = 9;
  auto east = make_field("f-east", "East Mesa", "side_b", 11'000'000, 7'000'000);
  east.active_aircraft_count = 3;
  // "side_n" is missing from w.sides, so this field names an unlisted side, while the farm field
  // names none.
  auto neutral = make_field("f-island", "Island Strip", "side_n", -2'000'000, -9'000'000);
  auto open = make_field("f-farm", "Farm Field", std::nullopt, 2'000'000, 2'000'000);
  auto closed = make_field("f-old", "Old Quarry", "side_a", -13'000'000, -4'000'000);
  closed.is_operational = false;
  w.fields = {north, harbour, east, neutral, open, closed};
  w.default_spawn_field_id = "f-north";

  add_member(s, "p1", in_ready_room ? std::nullopt : std::optional<std::string>("own"), "side_a", "Kestrel");
  add_member(s, "p2", "wing", "side_a", "Osprey");
  add_member(s, "p3", "bandit", "side_b", "Grey Fox");
  add_member(s, "p4", "wreck", "side_b", "Heron");
  add_member(s, "p5", std::nullopt, "side_b", "Shrike");
  // Has to follow add_member, which would overwrite it.
  s.session.members["p1"].selected_spawn_field_id = "f-north";

  if (!in_ready_room) {
    auto own = make_aircraft("own", -4'000'000, 3'000'000, 30'000);
    own.ignition_on = false;
    s.fleet.aircraft.insert_or_assign(std::string("own"), own);
    s.fleet.ignition_prompt_aircraft_id = "own";
    add_trail(s, "own", -4'000'000, 3'000'000, 90'000, 50'000);
  }
  auto wing = make_aircraft("wing", -6'000'000, 1'000'000, 60'000);
  s.fleet.aircraft.insert_or_assign(std::string("wing"), wing);
  add_trail(s, "wing", -6'000'000, 1'000'000, 50'000, 80'000);
  auto bandit = make_aircraft("bandit", 1'000'000, 4'000'000, 200'000);
  bandit.status.smoke_present = true;
  s.fleet.aircraft.insert_or_assign(std::string("bandit"), bandit);
  add_trail(s, "bandit", 1'000'000, 4'000'000, -90'000, 10'000);
  auto wreck = make_aircraft("wreck", 4'000'000, -1'000'000, 0);
  wreck.status.fatal = true;
  wreck.status.smoke_present = true;
  s.fleet.aircraft.insert_or_assign(std::string("wreck"), wreck);
  // No member names this aircraft, so no side can be found for it through the members.
  auto stray = make_aircraft("stray", -1'000'000, -4'000'000, -45'000);
  s.fleet.aircraft.insert_or_assign(std::string("stray"), stray);
  add_trail(s, "stray", -1'000'000, -4'000'000, 40'000, -60'000);

  const char* lines[] = {"Kestrel joined Crimson Wing", "Grey Fox shot down Heron", "Osprey: cover the ridge"};
  std::uint8_t kind = 2;
  for (const char* line : lines) {
    s.feed.entries.push_back({std::string("k") + line, line, s.session.tick - 10, state::kFeedChannelNone,
                              static_cast<state::FeedEntryKind>(kind)});
    // Alternates the kinds 2, 0, 2 over the three lines.
    kind = kind == 2 ? 0 : 2;
  }
  s.feed.last_push_tick = s.session.tick - 10;
}

inline ReplayStatusView scene_replay_status() {
  ReplayStatusView r;
  r.label = "demo";
  r.playing = true;
  r.current_tick = 12'400;
  r.first_tick = 10'000;
  r.last_tick = 18'000;
  r.speed_label = "1x";
  r.focus_name = "Kestrel";
  r.warning_count = 2;
  return r;
}

// The stand-in 3D view of the pictures: sky over ground at a horizon.
class HorizonView final : public View3dRenderer {
 public:
  std::expected<ViewRenderStats, std::string> render_3d_view_frame(ui2d::Canvas2D& canvas, const state::ClientState&,
                                                                   const SDL_Rect& rect, ui2d::Screen,
                                                                   const View3dOptions&,
                                                                   const FrameViewState&) override {
    const int horizon = rect.h * 9 / 16;
    TAVU_TRY(canvas.set_draw_color({96, 132, 168, 255}));
    TAVU_TRY(canvas.fill_rect({0, 0, rect.w, horizon}));
    TAVU_TRY(canvas.set_draw_color({70, 88, 58, 255}));
    // The remainder, not 7/16 of the height, so rounding leaves no gap: 480 rows split into 270
    // and 210.
    TAVU_TRY(canvas.fill_rect({0, horizon, rect.w, rect.h - horizon}));
    return ViewRenderStats{1};
  }
};

}  // namespace tavu::hud::scenes
