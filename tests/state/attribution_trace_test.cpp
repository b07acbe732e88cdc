// The trace switch and token rules, damage indicators and impact sounds,
// strike keys and forgetting an aircraft.
#include "client/state/attribution_trace.h"
#include "client/state/combat_signals.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// Feeds hand-made events to the client's state functions and checks the state, the sound cues and
// the trace lines that result. The StateTest fixture supplies state_, services_ and env_: the
// trace switch is read from env_->values, and trace lines written through services_ arrive in
// env_->lines. damage() builds an event and hit() applies it with "me" as the local aircraft,
// changing the weapons and session state and queueing cues in services_. A test that checks
// several situations makes fresh state and services between them, because indicators and cues
// otherwise pile up.
class AttributionTrace : public StateTest {
 protected:
  // Tracing is off while the variable is unset, so a test that expects lines has to call this
  // first.
  void trace_on() { env_->values["TAVU_ATTRIBUTION_TRACE"] = "1"; }

  static protocol::DamageAppliedEvent damage(std::optional<std::string> source, std::string target,
                                             std::uint32_t amount) {
    protocol::DamageAppliedEvent e;
    // No source id means that the world did the damage; an id is taken as an aircraft's.
    if (source) {
      e.source = protocol::DamageSourceAircraft{*source};
    } else {
      e.source = protocol::DamageSourceWorld{};
    }
    e.target_aircraft_id = std::move(target);
    e.amount = amount;
    return e;
  }

  void hit(const protocol::DamageAppliedEvent& e) {
    // Fresh flags make each hit() an update of its own, so two hits can queue two cues.
    // OneImpactCuePerKindAndUpdate keeps one pair of flags across its calls instead.
    bool in = false, out = false;
    apply_damage_applied_event(state_.weapons, state_.session, services_, e, std::string_view("me"), in, out,
                               "damage_applied");
  }
};

TEST_F(AttributionTrace, SwitchWords) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  // The words match exactly: "on" and "ON" count but "On" does not, and a space on either side of
  // the 1 spoils it. An empty value, or a byte that is not valid UTF-8, leaves tracing off.
  const std::vector<Case> cases = {{std::nullopt, false}, {"0", false},   {"On", false},  {" 1", false},  {"1 ", false},
                                   {"", false},           {"1", true},    {"on", true},   {"ON", true},   {"yes", true},
                                   {"YES", true},         {"true", true}, {"TRUE", true}, {"\xFF", false}};
  for (const Case& c : cases) {
    // Erased for each case, so an unset case stays unset wherever it stands in the list. The same
    // services_ serves all cases, so the switch has to be read again at each write.
    env_->values.erase("TAVU_ATTRIBUTION_TRACE");
    if (c.value) env_->values["TAVU_ATTRIBUTION_TRACE"] = *c.value;
    env_->lines.clear();
    write_attribution_trace(services_, "phase", {{"tick", "1"}});
    EXPECT_EQ(env_->lines.size(), c.on ? 1u : 0u) << (c.value ? *c.value : "unset");
  }
}

TEST_F(AttributionTrace, TokenRules) {
  trace_on();
  SessionMemberSnapshot m = member("p/1", "ac-1");
  m.callsign = "  Red Baron\xC3\xA9! ";
  m.account_id = 42;
  trace_member_event(services_, "member_joined", 9, m);
  write_attribution_trace(services_, " ", {{"empty", ""}, {" ", "x"}});
  ASSERT_EQ(env_->lines.size(), 2u);
  // The callsign loses its outer spaces; then the inner space, the two-byte letter and the '!'
  // become one underscore each, which gives Red_Baron__. The slash in p/1 is replaced the same
  // way, and missing ids print as none.
  EXPECT_EQ(env_->lines[0],
            "client_attribution_trace phase=member_joined tick=9 player_id=p_1 account_id=42 callsign=Red_Baron__ "
            "aircraft_id=ac-1 side_id=none spawn_field_id=none");
  // A phase, key or value with nothing left after trimming prints as none, so each pair keeps its
  // key=value form.
  EXPECT_EQ(env_->lines[1], "client_attribution_trace phase=none empty=none none=x");
  EXPECT_EQ(id_text(std::nullopt), "none");
  EXPECT_EQ(sanitize_trace_token("a.b:c-d_e\t"), "a.b:c-d_e");
}

TEST_F(AttributionTrace, DamageIndicatorsMergeWithin30Ticks) {
  trace_on();
  state_.session.tick = 100;
  hit(damage("foe", "me", 10));
  EXPECT_EQ(state_.session.status_text, "foe damaged me");
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{10, 100, 0, false}));
  EXPECT_EQ(state_.weapons.hit_flash_countdown, 12u);
  state_.session.tick = 130;
  hit(damage("foe", "me", 5));
  // 130 - 100 = 30 ticks is still close enough to merge: 10 + 5 = 15, and the indicator's tick
  // moves on to 130.
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{15, 130, 0, false}));
  state_.session.tick = 161;
  hit(damage("foe", "me", 4));
  // 161 - 130 = 31 is one tick too many, so the sum starts again at 4.
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{4, 161, 0, false}));
  EXPECT_EQ(services_.audio_cues.size(), 3u);  // one per update here
  ASSERT_EQ(env_->lines.size(), 3u);
  // No member is bound to either aircraft here, so both account ids print as none.
  EXPECT_EQ(env_->lines[0],
            "client_attribution_trace phase=damage_applied tick=100 source_aircraft_id=foe source_account_id=none "
            "target_aircraft_id=me target_account_id=none amount=10 local_aircraft_id=me");

  // Outgoing hits, held while the kill marker shows.
  state_.weapons.kill_marker_tick = 150;
  hit(damage("me", "foe", 7));
  // With a kill marker set, the outgoing indicator has a later tick in its third field and true in
  // its last, where the incoming ones had 0 and false.
  EXPECT_EQ(state_.weapons.hit_out_indicator, (DamageIndicator{7, 161, 169, true}));
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{4, 161, 0, false}));
}

TEST_F(AttributionTrace, WorldSelfAndZeroDamage) {
  state_.session.tick = 10;
  hit(damage(std::nullopt, "me", 3));
  EXPECT_EQ(state_.session.status_text, "world damaged me");
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{3, 10, 0, false}));
  EXPECT_EQ(state_.weapons.hit_flash_countdown, 12u);
  // World damage sets the indicator and the flash but queues no impact cue.
  EXPECT_TRUE(services_.audio_cues.empty());

  state_ = make_state();

  services_ = make_services(env_);
  // A hit by oneself counts as incoming and not as outgoing, so it queues one cue and not two.
  hit(damage("me", "me", 6));
  EXPECT_TRUE(state_.weapons.damage_in_indicator);
  EXPECT_FALSE(state_.weapons.hit_out_indicator);
  EXPECT_EQ(services_.audio_cues.size(), 1u);

  state_ = make_state();

  services_ = make_services(env_);
  // Five ticks apart would be close enough to merge. The unchanged indicator shows that zero
  // damage does not even refresh its tick, while the flash and the cue still come.
  state_.weapons.damage_in_indicator = DamageIndicator{9, 0, 0, false};
  state_.session.tick = 5;
  hit(damage("foe", "me", 0));
  EXPECT_EQ(state_.weapons.damage_in_indicator, (DamageIndicator{9, 0, 0, false}));
  EXPECT_EQ(state_.weapons.hit_flash_countdown, 12u);
  EXPECT_EQ(services_.audio_cues.size(), 1u);

  // Without a local aircraft only the status changes.
  state_ = make_state();
  services_ = make_services(env_);
  bool in = false, out = false;
  apply_damage_applied_event(state_.weapons, state_.session, services_, damage("foe", "me", 5), std::nullopt, in, out,
                             "damage_applied");
  EXPECT_EQ(state_.session.status_text, "foe damaged me");
  EXPECT_FALSE(state_.weapons.damage_in_indicator);
  EXPECT_EQ(state_.weapons.hit_flash_countdown, 0u);
}

TEST_F(AttributionTrace, OneImpactCuePerKindAndUpdate) {
  // One pair of flags lives across the four calls, as within a single update. The first hit in
  // each direction queues a cue and its repeat does not, so four hits give two cues.
  bool in = false, out = false;
  for (int i = 0; i < 2; ++i) {
    apply_damage_applied_event(state_.weapons, state_.session, services_, damage("foe", "me", 1),
                               std::string_view("me"), in, out, "damage_applied");
    apply_damage_applied_event(state_.weapons, state_.session, services_, damage("me", "foe", 1),
                               std::string_view("me"), in, out, "damage_applied");
  }
  EXPECT_EQ(services_.audio_cues, (std::vector<AudioCue>{{kCueImpact, 0}, {kCueImpact, 0}}));
}

TEST_F(AttributionTrace, StrikeKeys) {
  protocol::StructuralStrikeEvent e;
  e.aircraft_id = "b-2";
  e.kind = protocol::StrikeTargetKind::Aircraft;
  e.other_aircraft_id = "a-1";
  EXPECT_EQ(structural_strike_key(e), "aircraft:a-1:b-2");
  // The key holds the two ids in sorted order, so one collision reported from either side gives
  // the same key and can be recognised as a repeat.
  std::swap(e.aircraft_id, *e.other_aircraft_id);
  EXPECT_EQ(structural_strike_key(e), "aircraft:a-1:b-2");
  e.aircraft_id = "ab";
  e.other_aircraft_id = "a";
  EXPECT_EQ(structural_strike_key(e), "aircraft:a:ab");
  e.other_aircraft_id.reset();
  // Without the other aircraft's id there is no pair to name, so there is no key.
  EXPECT_EQ(structural_strike_key(e), std::nullopt);
  e.kind = protocol::StrikeTargetKind::StaticObject;
  // A static object without an id still gets a key, with the word unknown in its place.
  EXPECT_EQ(structural_strike_key(e), "static:ab:unknown");
  e.object_id = "hangar";
  EXPECT_EQ(structural_strike_key(e), "static:ab:hangar");
  e.kind = protocol::StrikeTargetKind::Terrain;
  // Terrain gives no key, even though object_id is still set from the case above.
  EXPECT_EQ(structural_strike_key(e), std::nullopt);
}

TEST_F(AttributionTrace, ClearingABindingEmptiesEveryTable) {
  trace_on();
  state_.session.tick = 3;
  // Two members share ac-1, so both must be unbound; p3 and ac-2 are there to show that nothing
  // else is touched.
  put(state_, member("p1", "ac-1"));
  put(state_, member("p2", "ac-1"));
  put(state_, member("p3", "ac-2"));
  // Each table gets one entry per aircraft, so it must hold exactly one after ac-1 is cleared. The
  // deferred presentation events are the exception, with two per aircraft.
  for (const std::string id : {"ac-1", "ac-2"}) {
    put(state_, aircraft(id));
    state_.fleet.aircraft_update_ticks[id] = 1;
    state_.fleet.aircraft_trails[id] = {};
    state_.presentation.aircraft[id] = aircraft(id);
    state_.presentation.trails[id] = {};
    state_.fleet.remote_weapon_counts[id] = {1, 1};
    state_.fleet.ground_contact_latches[id] = {};
    state_.effects.smoke_emission_counters[id] = 1;
    state_.effects.deferred_weapon_events.push_back(DeferredWeaponEvent{id, 1, 1, 0, protocol::WeaponSlot::Primary});
    state_.effects.deferred_presentation_events.push_back(AircraftCrash{id, 1});
    state_.effects.deferred_presentation_events.push_back(SmokeEmission{id, 2, 0, false});
    state_.presentation.store.tracks[id] = {};
  }
  const std::string id = "ac-1";
  EXPECT_TRUE(
      clear_member_aircraft_binding(state_.session, state_.fleet, state_.presentation, state_.effects, services_, id));
  EXPECT_FALSE(state_.session.members.at("p1").aircraft_id);
  EXPECT_FALSE(state_.session.members.at("p2").aircraft_id);
  EXPECT_EQ(state_.session.members.at("p3").aircraft_id, "ac-2");
  for (std::size_t n : {state_.fleet.aircraft.size(), state_.fleet.aircraft_update_ticks.size(),
                        state_.fleet.aircraft_trails.size(), state_.presentation.aircraft.size(),
                        state_.presentation.trails.size(), state_.fleet.remote_weapon_counts.size(),
                        state_.fleet.ground_contact_latches.size(), state_.effects.smoke_emission_counters.size(),
                        state_.effects.deferred_weapon_events.size(), state_.presentation.store.tracks.size()}) {
    EXPECT_EQ(n, 1u);
  }
  // Of the four queued events the crash and the smoke of ac-2 remain, in the order they were
  // queued.
  ASSERT_EQ(state_.effects.deferred_presentation_events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<AircraftCrash>(state_.effects.deferred_presentation_events[0]));
  EXPECT_EQ(deferred_event_aircraft_id(state_.effects.deferred_presentation_events[1]), "ac-2");
  // One line for each member that was unbound, still naming the aircraft it had before the
  // clearing.
  EXPECT_EQ(env_->lines, (std::vector<std::string>{
                             "client_attribution_trace phase=clear_member_aircraft_binding tick=3 player_id=p1 "
                             "callsign=cs-p1 aircraft_id=ac-1",
                             "client_attribution_trace phase=clear_member_aircraft_binding tick=3 player_id=p2 "
                             "callsign=cs-p2 aircraft_id=ac-1"}));
  // No member bound: no line, but the state still goes; no track left.
  env_->lines.clear();
  // A second clearing of ac-1 finds neither a bound member nor any state, so it returns false.
  EXPECT_FALSE(clear_member_aircraft_binding(state_.session, state_.fleet, state_.presentation, state_.effects,
                                             services_, "ac-1"));
  state_.session.members.at("p3").aircraft_id.reset();
  // No member is bound to ac-2 any more, yet the result is true: removing state counts as much as
  // unbinding a member.
  EXPECT_TRUE(clear_member_aircraft_binding(state_.session, state_.fleet, state_.presentation, state_.effects,
                                            services_, "ac-2"));
  EXPECT_TRUE(env_->lines.empty());
  EXPECT_TRUE(state_.fleet.aircraft.empty() && state_.effects.deferred_presentation_events.empty());
}

}  // namespace
}  // namespace tavu::state::testing
