// The view's scene as the state builds it: which record of each aircraft is
// drawn, its trail, side and pilot, the own and viewed aircraft, the bomb
// prediction, the world choice, and the lists handed over without a copy.
#include "client/state/view_scene.h"

#include <functional>

#include "assets/canonical_world.h"
#include "client/state/local_weapons.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// ac-2 is the local aircraft (member p1, predicted); ac-1 belongs to p2 and
// has a presented record and trail; ac-3 has no member and its pilot is no
// member either.
class ViewSceneBuild : public StateTest {
 protected:
  void SetUp() override {
    auto a1 = aircraft("ac-1", {1, 1, 1});
    a1.pilot_id = "p2";
    put(state_, a1);
    auto a2 = aircraft("ac-2", {2, 2, 2});
    a2.pilot_id = "p1";
    put(state_, a2);
    put(state_, aircraft("ac-3", {3, 3, 3}));
    put(state_, member("p1", "ac-2", "side_a"));
    put(state_, member("p2", "ac-1", "side_b"));
    state_.session.local_player_id = "p1";
    state_.session.tick = 1000;
    auto presented = aircraft("ac-1", {10, 10, 10});
    presented.pilot_id = "p2";
    state_.presentation.aircraft["ac-1"] = presented;
    state_.presentation.aircraft["ac-2"] = aircraft("ac-2", {20, 20, 20});  // never drawn: the local one
    state_.ownship.predicted_ownship = aircraft("ac-2", {200, 200, 200});
    state_.fleet.aircraft_trails["ac-1"] = {{1, 1, 1}, {1, 1, 2}};
    state_.presentation.trails["ac-1"] = {{9, 9, 9}, {9, 9, 8}, {9, 9, 7}};
    state_.fleet.aircraft_trails["ac-3"] = {{3, 3, 3}, {3, 3, 4}};
  }
  const scene::SceneAircraft& entry(const scene::ViewScene& s, std::string_view id) {
    const scene::SceneAircraft* a = scene::find_scene_aircraft(s, id);
    EXPECT_NE(a, nullptr) << id;
    return *a;
  }
};

TEST_F(ViewSceneBuild, EachAircraftAsDrawnWithItsTrailSideAndPilot) {
  const scene::ViewScene s = build_view_scene(state_, nullptr);
  ASSERT_EQ(s.aircraft.size(), 3u);
  EXPECT_EQ(s.aircraft[0].id, "ac-1");  // key order
  EXPECT_EQ(s.aircraft[2].id, "ac-3");
  EXPECT_EQ(s.local_aircraft_id, "ac-2");

  const scene::SceneAircraft& remote = entry(s, "ac-1");
  EXPECT_EQ(remote.record, &state_.fleet.aircraft.at("ac-1"));
  EXPECT_EQ(remote.shown, &state_.presentation.aircraft.at("ac-1"));
  EXPECT_EQ(remote.trail.data(), state_.presentation.trails.at("ac-1").data());  // the presented trail wins
  EXPECT_EQ(remote.trail.size(), 3u);
  EXPECT_EQ(remote.side_id, "side_b");
  EXPECT_EQ(remote.pilot_callsign, "cs-p2");
  EXPECT_FALSE(remote.local);

  const scene::SceneAircraft& own = entry(s, "ac-2");
  EXPECT_EQ(own.shown, &*state_.ownship.predicted_ownship);
  EXPECT_TRUE(own.local);
  EXPECT_EQ(own.pilot_callsign, std::nullopt);  // no plate over the own aircraft
  EXPECT_TRUE(own.trail.empty());

  const scene::SceneAircraft& lone = entry(s, "ac-3");
  EXPECT_EQ(lone.shown, lone.record);
  EXPECT_EQ(lone.trail.size(), 2u);  // the authoritative trail without a presented one
  EXPECT_EQ(lone.side_id, std::nullopt);
  EXPECT_EQ(lone.pilot_callsign, std::nullopt);  // its pilot is no member

  state_.session.members.clear();
  const scene::ViewScene without_members = build_view_scene(state_, nullptr);
  EXPECT_EQ(entry(without_members, "ac-1").pilot_callsign, std::nullopt);
  EXPECT_EQ(without_members.local_aircraft_id, std::nullopt);
}

TEST_F(ViewSceneBuild, OwnAndViewedAircraft) {
  struct Case {
    const char* name;
    std::function<void(ClientState&)> change;
    std::optional<protocol::FixedVec3> own, own_record, viewed;
  };
  const Case cases[] = {
      {"prediction", [](ClientState&) {}, {{200, 200, 200}}, {{2, 2, 2}}, {{200, 200, 200}}},
      {"record without a prediction",
       [](ClientState& s) { s.ownship.predicted_ownship.reset(); },
       {{2, 2, 2}},
       {{2, 2, 2}},
       {{2, 2, 2}}},
      {"focus as presented",
       [](ClientState& s) { s.session.focus_aircraft_id = "ac-1"; },
       {{200, 200, 200}},
       {{2, 2, 2}},
       {{10, 10, 10}}},
      {"focus on no aircraft",
       [](ClientState& s) { s.session.focus_aircraft_id = "gone"; },
       {{200, 200, 200}},
       {{2, 2, 2}},
       {{200, 200, 200}}},
      {"grace copy after the aircraft went",
       [](ClientState& s) {
         s.ownship.predicted_ownship.reset();
         s.fleet.aircraft.erase("ac-2");
         s.fleet.local_grace_copy = aircraft("ac-2", {7, 7, 7});
         s.fleet.grace_started_tick = 990;
       },
       {{7, 7, 7}},
       std::nullopt,
       {{7, 7, 7}}},
      {"no local player",
       [](ClientState& s) {
         s.ownship.predicted_ownship.reset();
         s.session.local_player_id.reset();
       },
       std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    ClientState s = make_state();
    s.session = state_.session;
    s.fleet = state_.fleet;
    s.ownship.predicted_ownship = state_.ownship.predicted_ownship;
    s.presentation.aircraft = state_.presentation.aircraft;
    c.change(s);
    const scene::ViewScene v = build_view_scene(s, nullptr);
    const auto at = [](const protocol::AircraftSnapshot* a) {
      return a != nullptr ? std::optional(a->position) : std::nullopt;
    };
    EXPECT_EQ(at(v.own), c.own) << c.name;
    EXPECT_EQ(at(v.own_record), c.own_record) << c.name;
    EXPECT_EQ(at(v.viewed), c.viewed) << c.name;
  }
}

// The prediction is made for the aircraft the cameras follow, only while it
// carries bombs, and only for a frame seen from the bomb camera.
TEST_F(ViewSceneBuild, BombImpactOfTheViewedAircraftWhileItCarriesBombs) {
  state_.ownship.predicted_ownship->position = {0, 0, 20000};
  state_.ownship.predicted_ownship->linear_velocity = {80000, 0, 0};
  state_.presentation.aircraft.at("ac-1").position = {0, 0, 30000};
  state_.presentation.aircraft.at("ac-1").linear_velocity = {0, 60000, 0};
  EXPECT_EQ(build_view_scene(state_, nullptr).bomb_impact_point, std::nullopt);  // no bombs

  state_.ownship.predicted_ownship->bombs_remaining = 2;
  const auto own_impact = predict_bomb_impact_point(*state_.ownship.predicted_ownship, nullptr);
  ASSERT_TRUE(own_impact);
  EXPECT_EQ(build_view_scene(state_, nullptr).bomb_impact_point, own_impact);
  // A frame not seen from the bomb camera, the impact's one reader, skips it.
  EXPECT_EQ(build_view_scene(state_, nullptr, false).bomb_impact_point, std::nullopt);

  state_.session.focus_aircraft_id = "ac-1";
  EXPECT_EQ(build_view_scene(state_, nullptr).bomb_impact_point, std::nullopt);  // the focused one has none
  state_.presentation.aircraft.at("ac-1").bombs_remaining = 1;
  const auto focus_impact = predict_bomb_impact_point(state_.presentation.aircraft.at("ac-1"), nullptr);
  ASSERT_TRUE(focus_impact);
  EXPECT_NE(focus_impact, own_impact);
  EXPECT_EQ(build_view_scene(state_, nullptr).bomb_impact_point, focus_impact);
}

TEST_F(ViewSceneBuild, TheLoadedWorldAppliesOnlyWhenTheSessionNamesItWithTerrainOn) {
  assets::CanonicalWorld loaded;
  loaded.definition.world_id = "w1";
  struct Case {
    std::optional<std::string> id;
    bool terrain;
    bool loaded;
    bool applies;
  };
  const Case cases[] = {{"w1", true, true, true},
                        {"w1", false, true, false},
                        {"w2", true, true, false},
                        {std::nullopt, true, true, false},
                        {"w1", true, false, false}};
  for (const Case& c : cases) {
    state_.session.world.world_id = c.id;
    state_.session.world.terrain_enabled = c.terrain;
    const scene::ViewScene s = build_view_scene(state_, nullptr);
    EXPECT_EQ(s.world, &state_.session.world);
    EXPECT_EQ(scene::scene_world(s, c.loaded ? &loaded : nullptr) != nullptr, c.applies)
        << c.id.value_or("<none>") << " terrain " << c.terrain << " loaded " << c.loaded;
  }
}

// The lists are the state's own storage, seen for the frame, not copies; the
// notices and the clock are the state's values.
TEST_F(ViewSceneBuild, ListsAreTheStatesOwnAndNoticesItsValues) {
  state_.effects.smoke_puffs.resize(3);
  state_.weapons.local_shot_visuals.resize(2);
  state_.weapons.bomb_impact_markers.resize(4);
  state_.weapons.kill_marker_tick = 990;
  state_.weapons.hit_out_indicator = DamageIndicator{7, 995, 10, true};
  state_.weapons.hit_flash_countdown = 5;
  state_.fleet.ignition_on_since_tick = 900;
  state_.session.session_id = "s1";
  const scene::ViewScene s = build_view_scene(state_, nullptr);
  EXPECT_EQ(s.smoke_puffs.data(), state_.effects.smoke_puffs.data());
  EXPECT_EQ(s.smoke_puffs.size(), 3u);
  EXPECT_EQ(s.local_shot_visuals.data(), state_.weapons.local_shot_visuals.data());
  EXPECT_EQ(s.local_shot_visuals.size(), 2u);
  EXPECT_EQ(s.bomb_impact_markers.data(), state_.weapons.bomb_impact_markers.data());
  EXPECT_EQ(s.bomb_impact_markers.size(), 4u);
  EXPECT_EQ(s.tick, 1000u);
  EXPECT_EQ(s.kill_marker_tick, 990u);
  EXPECT_EQ(s.damage_in_indicator, std::nullopt);
  EXPECT_EQ(s.hit_out_indicator, (DamageIndicator{7, 995, 10, true}));
  EXPECT_EQ(s.hit_flash_countdown, 5u);
  EXPECT_EQ(s.ignition_on_since_tick, 900u);
  EXPECT_EQ(s.ignition_off_since_tick, std::nullopt);
  EXPECT_TRUE(s.authoritative_world);
}

}  // namespace
}  // namespace tavu::state::testing
