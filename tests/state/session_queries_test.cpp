// Every query against one small session, then the tick windows and the
// prompt rules as tables.
#include <functional>

#include "client/state/session_queries.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// ac-2 is the local aircraft (member p1); ac-1 belongs to p2; ac-3 is named by
// p0 (no side) and p3 (side_a), and has a presented record and an empty
// presented trail.
class SessionQueries : public StateTest {
 protected:
  // Positions identify the record a query returned: (n, n, n) is the fleet's ac-n, and ten times
  // that is its presented record. ac-2 has a presented record as well, so a query that wrongly
  // used it for the local aircraft would show. The table tests call this again by hand after
  // replacing state_.
  void SetUp() override {
    put(state_, aircraft("ac-1", {1, 1, 1}));
    put(state_, aircraft("ac-2", {2, 2, 2}));
    put(state_, aircraft("ac-3", {3, 3, 3}));
    put(state_, member("p1", "ac-2", "side_a"));
    put(state_, member("p2", "ac-1", "side_b"));
    put(state_, member("p0", "ac-3"));
    put(state_, member("p3", "ac-3", "side_a"));
    state_.session.local_player_id = "p1";
    auto presented = aircraft("ac-3", {30, 30, 30});
    state_.presentation.aircraft["ac-3"] = presented;
    state_.presentation.aircraft["ac-2"] = aircraft("ac-2", {20, 20, 20});
    state_.fleet.aircraft_trails["ac-1"] = {{1, 1, 1}, {1, 1, 2}};
    state_.fleet.aircraft_trails["ac-3"] = {{3, 3, 3}};
    state_.presentation.trails["ac-3"] = {};
    state_.session.tick = 1000;
  }
  // The collectors return references to records, so comparing positions checks both which record
  // was chosen and the order of the list.
  static std::vector<protocol::FixedVec3> positions(const std::vector<AircraftRef>& list) {
    std::vector<protocol::FixedVec3> out;
    for (auto* a : list) out.push_back(a->position);
    return out;
  }
};

// Many checks compare addresses, not values, because the point is which stored record is handed
// out: fleet, presented or predicted. The steps build on each other, as the focus and the
// prediction are added to the same session later on.
TEST_F(SessionQueries, AnswersOfOneSession) {
  EXPECT_EQ(local_aircraft_id(state_.session), "ac-2");
  ASSERT_NE(local_aircraft_from_maps(state_.session, state_.fleet), nullptr);
  EXPECT_EQ(local_aircraft_from_maps(state_.session, state_.fleet)->position, (protocol::FixedVec3{2, 2, 2}));
  // While the aircraft is live and nothing is predicted, the grace and view queries return the
  // same fleet record as the plain lookup.
  EXPECT_EQ(local_aircraft_with_grace(state_.session, state_.fleet),
            local_aircraft_from_maps(state_.session, state_.fleet));
  EXPECT_EQ(local_aircraft_for_view(state_.session, state_.fleet, state_.ownship),
            local_aircraft_from_maps(state_.session, state_.fleet));
  EXPECT_TRUE(has_local_aircraft(state_.session, state_.fleet));
  EXPECT_EQ(local_member_state_label(state_.session, state_.fleet), "spawned");
  // The local aircraft is never drawn from its presented record; a remote one is.
  EXPECT_EQ(&aircraft_for_view(state_.session, state_.ownship, state_.presentation, state_.fleet.aircraft.at("ac-2")),
            &state_.fleet.aircraft.at("ac-2"));
  EXPECT_EQ(&aircraft_for_view(state_.session, state_.ownship, state_.presentation, state_.fleet.aircraft.at("ac-3")),
            &state_.presentation.aircraft.at("ac-3"));
  EXPECT_EQ(&aircraft_for_view(state_.session, state_.ownship, state_.presentation, state_.fleet.aircraft.at("ac-1")),
            &state_.fleet.aircraft.at("ac-1"));
  // The first member in key order decides the side, even without one.
  EXPECT_EQ(side_id_for_aircraft(state_.session, "ac-1"), "side_b");
  EXPECT_EQ(side_id_for_aircraft(state_.session, "ac-3"), std::nullopt);
  // An aircraft that no member names gives the same empty answer as one whose first member has no
  // side, so a caller cannot tell the two apart.
  EXPECT_EQ(side_id_for_aircraft(state_.session, "ac-9"), std::nullopt);
  // The presented trail wins, even an empty one.
  ASSERT_NE(trail_points_for_aircraft(state_.fleet, state_.presentation, "ac-3"), nullptr);
  EXPECT_TRUE(trail_points_for_aircraft(state_.fleet, state_.presentation, "ac-3")->empty());
  // ac-1 has no presented trail and falls back to the fleet's two points. ac-2 has neither, which
  // gives null and not an empty list.
  EXPECT_EQ(trail_points_for_aircraft(state_.fleet, state_.presentation, "ac-1")->size(), 2u);
  EXPECT_EQ(trail_points_for_aircraft(state_.fleet, state_.presentation, "ac-2"), nullptr);
  // Collectors keep key order and leave out the own or focused aircraft.
  EXPECT_EQ(positions(collect_other_aircraft_local(state_.session, state_.fleet, state_.ownship, state_.presentation)),
            (std::vector<protocol::FixedVec3>{{1, 1, 1}, {30, 30, 30}}));
  // With no focus set nothing is left out, so the local ac-2 is listed too, at its fleet position
  // (2, 2, 2) and not its presented (20, 20, 20).
  EXPECT_EQ(positions(collect_other_aircraft_focus(state_.session, state_.fleet, state_.ownship, state_.presentation)),
            (std::vector<protocol::FixedVec3>{{1, 1, 1}, {2, 2, 2}, {30, 30, 30}}));
  EXPECT_EQ(focused_aircraft(state_.session, state_.fleet, state_.ownship, state_.presentation), nullptr);
  // Focusing ac-3 makes it the focused aircraft, returned as its presented record, and takes it
  // out of the list of others.
  state_.session.focus_aircraft_id = "ac-3";
  EXPECT_EQ(focused_aircraft(state_.session, state_.fleet, state_.ownship, state_.presentation),
            &state_.presentation.aircraft.at("ac-3"));
  EXPECT_EQ(positions(collect_other_aircraft_focus(state_.session, state_.fleet, state_.ownship, state_.presentation)),
            (std::vector<protocol::FixedVec3>{{1, 1, 1}, {2, 2, 2}}));

  // A prediction replaces the local aircraft in every view query.
  state_.ownship.predicted_ownship = aircraft("ac-2", {99, 99, 99});
  EXPECT_EQ(local_aircraft_for_view(state_.session, state_.fleet, state_.ownship), &*state_.ownship.predicted_ownship);
  EXPECT_EQ(&aircraft_for_view(state_.session, state_.ownship, state_.presentation, state_.fleet.aircraft.at("ac-2")),
            &*state_.ownship.predicted_ownship);
  // The grace query ignores the prediction and still returns the fleet record, so code that needs
  // the server's data can rely on it while a prediction is active.
  EXPECT_EQ(local_aircraft_with_grace(state_.session, state_.fleet), &state_.fleet.aircraft.at("ac-2"));
}

// The grace copy and the prediction are stored apart from the member table, so they can be found
// even though no local id can be resolved. Tick 1000 is five ticks after the grace start at 995,
// inside the window.
TEST_F(SessionQueries, WithoutLocalPlayerOnlyGraceAndPredictionRemain) {
  state_.session.local_player_id.reset();
  state_.fleet.local_grace_copy = aircraft("ac-2", {7, 7, 7});
  state_.fleet.grace_started_tick = 995;
  // "joining" belongs to a session with no local player id. An id that is set but matches no
  // member gives "ready" instead, as the label table below shows.
  EXPECT_EQ(local_member_state_label(state_.session, state_.fleet), "joining");
  EXPECT_EQ(local_aircraft_id(state_.session), std::nullopt);
  EXPECT_EQ(local_aircraft_from_maps(state_.session, state_.fleet), nullptr);
  EXPECT_EQ(local_aircraft_with_grace(state_.session, state_.fleet), &*state_.fleet.local_grace_copy);
  EXPECT_TRUE(has_local_aircraft(state_.session, state_.fleet));
  state_.ownship.predicted_ownship = aircraft("ac-2", {9, 9, 9});
  // The prediction comes before the grace copy, which is also available here.
  EXPECT_EQ(local_aircraft_for_view(state_.session, state_.fleet, state_.ownship), &*state_.ownship.predicted_ownship);
  // Without a local aircraft id no record is drawn from the prediction.
  EXPECT_EQ(&aircraft_for_view(state_.session, state_.ownship, state_.presentation, state_.fleet.aircraft.at("ac-2")),
            &state_.presentation.aircraft.at("ac-2"));
  // Every aircraft is "other" then.
  EXPECT_EQ(collect_other_aircraft_local(state_.session, state_.fleet, state_.ownship, state_.presentation).size(), 3u);
}

// The label is decided in steps: no aircraft found gives "ready", then a crash outranks a fatal
// status, and what remains is "spawned". The is_spawned flag has no influence on it.
TEST_F(SessionQueries, StateLabels) {
  struct Case {
    const char* name;
    std::function<void(ClientState&)> setup;
    std::string_view label;
  };
  const std::vector<Case> cases = {
      {"member without aircraft", [](ClientState& s) { s.session.members.at("p1").aircraft_id.reset(); }, "ready"},
      {"aircraft not in map", [](ClientState& s) { s.fleet.aircraft.erase("ac-2"); }, "ready"},
      {"unknown player", [](ClientState& s) { s.session.local_player_id = "p9"; }, "ready"},
      {"crashed and fatal",
       [](ClientState& s) {
         s.fleet.aircraft.at("ac-2").status.crashed = s.fleet.aircraft.at("ac-2").status.fatal = true;
       },
       "crashed"},
      {"fatal", [](ClientState& s) { s.fleet.aircraft.at("ac-2").status.fatal = true; }, "fatal"},
      {"not spawned still spawned", [](ClientState& s) { s.fleet.aircraft.at("ac-2").is_spawned = false; }, "spawned"},
  };
  for (const auto& c : cases) {
    // Each case needs its own starting point, because setup functions erase aircraft and unbind
    // members. The framework runs SetUp once per test, so it is called here again, after state_ is
    // replaced; the other way round its records would be lost.
    state_ = make_state();
    services_ = make_services(env_);
    SetUp();
    c.setup(state_);
    EXPECT_EQ(local_member_state_label(state_.session, state_.fleet), c.label) << c.name;
  }
}

// Member p1 stays bound to ac-2 while the aircraft leaves the map, which is the situation the
// grace copy covers.
TEST_F(SessionQueries, GraceWindowAndRespawnPrompt) {
  state_.fleet.aircraft.erase("ac-2");
  state_.fleet.local_grace_copy = aircraft("ac-2");
  state_.fleet.grace_started_tick = 100;
  struct Grace {
    std::uint32_t tick;
    bool usable;
  };
  // The window is 30 ticks inclusive: 130 - 100 = 30 still counts and 131 does not. Tick 90 lies
  // before the start and counts as no time elapsed, so the copy stays usable.
  for (const Grace g : {Grace{130, true}, Grace{131, false}, Grace{90, true}}) {
    state_.session.tick = g.tick;
    EXPECT_EQ(local_aircraft_with_grace(state_.session, state_.fleet) != nullptr, g.usable) << g.tick;
    EXPECT_EQ(has_local_aircraft(state_.session, state_.fleet), g.usable) << g.tick;
    EXPECT_EQ(local_aircraft_for_view(state_.session, state_.fleet, state_.ownship) != nullptr, g.usable) << g.tick;
    // The plain lookup does not consult the grace copy, whatever the tick.
    EXPECT_EQ(local_aircraft_from_maps(state_.session, state_.fleet), nullptr);
  }

  // Respawn: 240 ticks after the crash was first seen, live aircraft only.
  state_.session.tick = 100;
  auto wreck = aircraft("ac-2");
  wreck.status.crashed = true;
  // Tick 100 is inside the grace window, so the copy can be found, yet it does not make a respawn
  // possible.
  EXPECT_FALSE(local_crash_respawn_ready(state_.session, state_.fleet));  // only the grace copy
  put(state_, wreck);
  EXPECT_FALSE(local_crash_respawn_ready(state_.session, state_.fleet));  // crash tick absent
  state_.fleet.local_crash_seen_tick = 1000;
  // 1239 is 239 ticks after the crash and one short; 1240 is exactly 240 and ready. Tick 900
  // precedes the crash, where a plain unsigned difference would wrap to 4294967196 and look long
  // overdue.
  for (auto [tick, ready] : {std::pair{1239u, false}, std::pair{1240u, true}, std::pair{900u, false}}) {
    state_.session.tick = tick;
    EXPECT_EQ(local_crash_respawn_ready(state_.session, state_.fleet), ready) << tick;
  }
}

TEST_F(SessionQueries, IgnitionPrompt) {
  struct Case {
    const char* name;
    std::function<void(ClientState&)> setup;
    bool needed;
  };
  // Each case changes one thing from the "waiting" state. The aircraft must exist, be spawned,
  // have fuel above 0, have its ignition off and be neither crashed nor fatal. The member table
  // can only veto: a binding to another aircraft suppresses the prompt, while no binding or no
  // local player leaves it on.
  const std::vector<Case> cases = {
      {"waiting", [](ClientState&) {}, true},
      {"no prompt id", [](ClientState& s) { s.fleet.ignition_prompt_aircraft_id.reset(); }, false},
      {"no fuel", [](ClientState& s) { s.fleet.aircraft.at("ac-2").fuel_remaining_milli = 0; }, false},
      {"negative fuel", [](ClientState& s) { s.fleet.aircraft.at("ac-2").fuel_remaining_milli = -1; }, false},
      {"not spawned", [](ClientState& s) { s.fleet.aircraft.at("ac-2").is_spawned = false; }, false},
      {"ignition on", [](ClientState& s) { s.fleet.aircraft.at("ac-2").ignition_on = true; }, false},
      {"crashed", [](ClientState& s) { s.fleet.aircraft.at("ac-2").status.crashed = true; }, false},
      {"fatal", [](ClientState& s) { s.fleet.aircraft.at("ac-2").status.fatal = true; }, false},
      {"member bound elsewhere", [](ClientState& s) { s.session.members.at("p1").aircraft_id = "ac-1"; }, false},
      {"member without aircraft", [](ClientState& s) { s.session.members.at("p1").aircraft_id.reset(); }, true},
      {"no local player", [](ClientState& s) { s.session.local_player_id.reset(); }, true},
      {"aircraft gone", [](ClientState& s) { s.fleet.aircraft.erase("ac-2"); }, false},
  };
  for (const auto& c : cases) {
    state_ = make_state();
    services_ = make_services(env_);
    SetUp();
    // Set after SetUp, since the fresh state has replaced the old one, and before the case's
    // setup, because one case removes it again.
    state_.fleet.ignition_prompt_aircraft_id = "ac-2";
    c.setup(state_);
    EXPECT_EQ(ignition_prompt_needed(state_.session, state_.fleet), c.needed) << c.name;
  }
}

}  // namespace
}  // namespace tavu::state::testing
