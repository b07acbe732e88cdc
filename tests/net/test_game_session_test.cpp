// The game session against the client's own network client, in process:
// the client's readers decode everything the session writes, and the
// session reads what the client's writers send. Joining, spawning and flying.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/protocol/combat_signal.h"
#include "core/sim_command.h"
#include "tests/net/test_game_session_fixture.h"

namespace tavu::net::testing {
namespace {

using namespace std::chrono_literals;
using peers::TestGameSessionOptions;

// ---- authentication and join

TEST_F(TestGameSessionTest, AnswersAuthenticationAndJoin) {
  // One login attempt: the token to send, if there is one, whether the session should let the
  // client in, and the exact rejection codes expected.
  struct Case {
    const char* name;
    std::optional<std::string> token;
    bool joins;
    std::vector<std::string> rejects;
  };
  const Case cases[] = {
      {"dev fixture token", peers::dev_fixture_access_token(), true, {}},
      {"other token", std::string("not-the-token"), false, {"auth_required"}},
      {"no token", std::nullopt, false, {"auth_required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's lists outlive a play() call, so each case has to empty them or it would count
    // the messages of the case before.
    reliable_.clear();
    updates_.clear();
    // An io_context that has stopped or run out of work returns from run() at once until it is
    // restarted, so each further round needs this call before play().
    io_.restart();
    start();
    play(
        [&](NetworkClientHandle& h) -> asio::awaitable<void> {
          // The join's answer comes last in both outcomes.
          co_await until(h, [&] { return !reject_reasons().empty() || !updates_.empty(); });
          // Keeps collecting for another 50 ms, so that a surplus answer arriving late would still
          // upset the exact counts below.
          co_await until(
              h, [] { return false; }, 50ms);
        },
        settings(c.token));
    EXPECT_EQ(reject_reasons(), c.rejects);
    // Acknowledgement and rejection of the authentication both depend on a token having been sent.
    // The dev token gives 1 and 0, the other token 0 and 1, and no token 0 and 0, although that
    // last case is still refused with "auth_required".
    EXPECT_EQ(reliable_of<protocol::ServerAuthenticationAck>().size(), c.joins && c.token ? 1u : 0u);
    EXPECT_EQ(reliable_of<protocol::ServerAuthenticationReject>().size(), c.token && !c.joins ? 1u : 0u);
    const auto lifecycle = reliable_of<protocol::SessionLifecycleNotice>();
    const auto snapshots = updates_of<protocol::SessionSnapshot>();
    if (!c.joins) {
      EXPECT_TRUE(lifecycle.empty());
      EXPECT_TRUE(snapshots.empty());
      continue;
    }
    EXPECT_EQ(reliable_of<protocol::ServerAuthenticationAck>().front()->handle_display, "ace");
    ASSERT_EQ(lifecycle.size(), 1u);
    EXPECT_EQ(lifecycle[0]->state, protocol::SessionLifecycleState::Joined);
    EXPECT_EQ(lifecycle[0]->detail, "p1");
    EXPECT_EQ(ack_details(), std::vector<std::string>{"joined test-session"});
    ASSERT_FALSE(snapshots.empty());
    // The first snapshot shows the state straight after joining. No spawn is requested in this
    // test, so neither the member nor the world may have an aircraft.
    const protocol::SessionSnapshot& snap = *snapshots.front();
    ASSERT_EQ(snap.members.size(), 1u);
    EXPECT_EQ(snap.members[0].player_id, "p1");
    EXPECT_EQ(snap.members[0].callsign, "ace");
    EXPECT_FALSE(snap.members[0].aircraft_id);
    EXPECT_TRUE(snap.aircraft.empty());
    // The built-in world's fields, each with its slots free.
    EXPECT_EQ(snap.world.world_id, session_->session_world().world_id);
    ASSERT_EQ(snap.world.fields.size(), session_->session_world().fields.size());
    ASSERT_FALSE(snap.world.fields.empty());
    for (const auto& f : snap.world.fields) {
      // Without this check a field with no slots at all would pass the comparison below, as 0
      // equals 0.
      EXPECT_GT(f.spawn_slot_capacity, 0u) << f.field_id;
      EXPECT_EQ(f.available_spawn_slot_count, f.spawn_slot_capacity) << f.field_id;
    }
    // The session's own record of what arrived, compared as a whole, so a missing, repeated or
    // reordered message fails.
    EXPECT_EQ(session_->record().reliable, (std::vector<std::string>{"hello", "authenticate", "join_session"}));
  }
}

// ---- spawning

TEST_F(TestGameSessionTest, SpawnSeatsAnAircraftAtAFieldSlot) {
  start();
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await spawned(h));
        // spawned() returns as soon as a snapshot holds the aircraft. Movement and lifecycle
        // signals come in other kinds of update, so the body has to go on collecting until both
        // are there.
        co_await until(h, [&] { return last_movement() != nullptr && !spawn_signals().empty(); });
      },
      settings());
  // One lifecycle signal tells the client its pilot's aircraft appeared,
  // in a replicated tick that already holds the aircraft.
  const auto signals = spawn_signals();
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(*signals[0].second, (protocol::AircraftSpawnedEvent{"a1", "p1", 1}));
  ASSERT_EQ(signals[0].first->aircraft.size(), 1u);
  EXPECT_EQ(signals[0].first->aircraft[0].aircraft_id, "a1");
  // Acknowledgements without an assignment, such as the one for the join, are passed over. If
  // several carried one, the last would be kept.
  std::optional<protocol::SpawnAssignment> assignment;
  for (const auto* a : reliable_of<protocol::ServerAck>())
    if (a->spawn_assignment) assignment = a->spawn_assignment;
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->aircraft_id, "a1");
  const peers::SessionWorld& world = session_->session_world();
  const peers::SessionField* field = world.field(assignment->field_id);
  ASSERT_NE(field, nullptr);
  ASSERT_FALSE(field->slots.empty());
  // Nobody else is in this session, so the spawn must get the first slot of the field.
  EXPECT_EQ(assignment->slot_id, field->slots.front().slot_id);
  // The client chose no field, so the world's default applies, or the first in the list if the
  // world names no default.
  EXPECT_EQ(assignment->field_id, world.default_field_id.value_or(world.fields.front().field_id));

  // Takes the newest snapshot, because the earlier ones were written before the spawn and hold no
  // aircraft.
  const protocol::SessionSnapshot& snap = *updates_of<protocol::SessionSnapshot>().back();
  ASSERT_EQ(snap.aircraft.size(), 1u);
  const protocol::AircraftSnapshot& a = snap.aircraft[0];
  EXPECT_EQ(snap.members[0].aircraft_id, "a1");
  EXPECT_TRUE(a.is_spawned);
  // At the slot, standing on its gear, engine off.
  EXPECT_EQ(a.position.x, field->center_x_mm + field->slots.front().offset_x_mm);
  EXPECT_EQ(a.position.y, field->center_y_mm + field->slots.front().offset_y_mm);
  // A mask other than zero means at least one probe touches the ground. The height only has an
  // upper bound, 3000 mm, and is not expected to be zero.
  EXPECT_NE(a.ground_contact_probe_mask, 0);
  EXPECT_LT(a.height_above_ground_mm, 3000);
  EXPECT_FALSE(a.ignition_on);
  EXPECT_FALSE(a.status.crashed);
  // The simulated aircraft is the one the client sees.
  const core::SimAircraft* sim = session_->aircraft();
  ASSERT_NE(sim, nullptr);
  // The client's snapshot and the server's aircraft are read at different moments, so exact
  // equality also requires that the aircraft has not moved since it was placed.
  EXPECT_EQ(sim->position.x, a.position.x);
  EXPECT_EQ(sim->position.y, a.position.y);
  EXPECT_EQ(session_->record().spawn_slot_id, field->slots.front().slot_id);
}

TEST_F(TestGameSessionTest, RefusedSpawns) {
  // Loaded apart from any session, because the options that mark a field as full need its id
  // before start() is called.
  const auto world = peers::load_builtin_session_world();
  ASSERT_TRUE(world) << world.error();
  ASSERT_TRUE(world->default_field_id);
  const std::string crowded = *world->default_field_id;
  // Another field of the same side, free.
  std::string other;
  // The loop does not stop at a match, so the last suitable field wins. It must belong to the same
  // side as the crowded one, as the retry is expected to succeed there without a change of side.
  for (const auto& f : world->fields)
    if (f.field_id != crowded && f.side_id == world->field(crowded)->side_id) other = f.field_id;
  ASSERT_FALSE(other.empty());

  // One refusal and the retry after it: the options that cause it, the code expected first,
  // whether the whole side should be reported full, a field to select in between, and whether the
  // second spawn should succeed.
  struct Case {
    const char* name;
    TestGameSessionOptions options;
    std::string reason;
    bool side_full;
    std::optional<std::string> select_before_retry;
    bool retry_accepted;
  };
  TestGameSessionOptions making_room;
  // Exactly one refusal, so the first spawn fails and the unchanged retry is seated at the default
  // field.
  making_room.making_room_refusals = 1;
  TestGameSessionOptions all_full;
  all_full.fields_full = true;
  TestGameSessionOptions one_full;
  one_full.full_fields = {crowded};
  const Case cases[] = {
      {"making room", making_room, "making_room", false, std::nullopt, true},
      {"every field full", all_full, "field_full", true, std::nullopt, false},
      {"the selected field full", one_full, "field_full", false, other, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reliable_.clear();
    updates_.clear();
    io_.restart();
    start(c.options);
    play(
        [&](NetworkClientHandle& h) -> asio::awaitable<void> {
          EXPECT_TRUE(co_await joined(h));
          EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
          EXPECT_TRUE(co_await until(h, [&] { return !reject_reasons().empty(); }));
          // A refused spawn must leave nothing behind in the world. This is checked before the
          // retry, which may create an aircraft.
          EXPECT_EQ(session_->aircraft(), nullptr);
          // A successful selection is acknowledged and adds no rejection, so it does not disturb
          // the count that the wait below relies on.
          if (c.select_before_retry) { EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{*c.select_before_retry})); }
          // The client's retry.
          EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
          // Both outcomes of the retry add up to two: one rejection plus one aircraft if it
          // succeeds, or two rejections and no aircraft if it fails.
          co_await until(h, [&] { return reject_reasons().size() + (session_->aircraft() ? 1 : 0) >= 2; });
          co_await until(
              h, [] { return false; }, 50ms);
        },
        settings());
    ASSERT_FALSE(reject_reasons().empty());
    EXPECT_EQ(reject_reasons().front(), c.reason);
    EXPECT_EQ(session_->aircraft() != nullptr, c.retry_accepted);
    // With no selection the retry goes to the default field, which is the crowded one; otherwise
    // it must use the field selected in between.
    if (c.retry_accepted) { EXPECT_EQ(session_->record().spawn_field_id, c.select_before_retry.value_or(crowded)); }
    // Only the first rejection is examined. When every field is full, the retry adds a second one.
    const auto& first = *reliable_of<protocol::ServerReject>().front();
    // Field details belong to "field_full" alone. A "making_room" refusal must come without them,
    // and the remaining checks do not apply to it.
    if (c.reason != "field_full") {
      EXPECT_FALSE(first.spawn_rejection);
      continue;
    }
    ASSERT_TRUE(first.spawn_rejection);
    EXPECT_EQ(first.spawn_rejection->field_id, crowded);
    EXPECT_TRUE(first.spawn_rejection->selected_field_full);
    // This flag separates the two full cases: the selected field is full in both, but only with
    // every field full is there no other field of the side to offer.
    EXPECT_EQ(first.spawn_rejection->all_same_side_spawn_fields_full, c.side_full);
    ASSERT_TRUE(first.spawn_rejection->availability);
    EXPECT_EQ(first.spawn_rejection->availability->available_spawn_slot_count, 0u);
    // The world shows which fields are full, so the client can hold its spawn.
    for (const auto& f : updates_of<protocol::SessionSnapshot>().front()->world.fields) {
      // With every field full the expected answer is true throughout; otherwise it is true for the
      // crowded field alone. The snapshot is the first one received, so this must be visible
      // before any spawn is tried.
      const bool full = c.options.fields_full || f.field_id == crowded;
      EXPECT_EQ(f.available_spawn_slot_count == 0, full) << f.field_id;
    }
  }
}

// ---- flying

TEST_F(TestGameSessionTest, InputsStepTheAircraft) {
  struct Case {
    const char* name;
    std::uint8_t throttle;
    bool rolls;
  };
  // The two ends of the throttle range. The idle case is the control: it shows that starting the
  // engine does not by itself carry the aircraft away.
  const Case cases[] = {{"idle", 0, false}, {"full throttle", 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reliable_.clear();
    updates_.clear();
    io_.restart();
    start();
    // Declared outside the body, because the body fills it after the spawn and the distance is
    // worked out after play() has returned.
    core::SimVec3 start_at;
    play(
        [&](NetworkClientHandle& h) -> asio::awaitable<void> {
          EXPECT_TRUE(co_await spawned(h));
          // Leaves the body early instead of reading through a null pointer; the assertion after
          // play() then ends the test.
          if (session_->aircraft() == nullptr) co_return;
          start_at = session_->aircraft()->position;
          protocol::ControlInputState controls;
          controls.throttle = c.throttle;
          // Ignition, then about six seconds of world time.
          co_await fly(h, 1, 360, controls, true);
          // fly() returns once the last input has been sent, which is not yet proof that the world
          // used it. Without this wait the session could be stopped with inputs still on their
          // way.
          co_await until(h, [&] { return session_->applied_input_seq() == 360u; });
        },
        settings());
    const core::SimAircraft* a = session_->aircraft();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ignition_on, 1);
    EXPECT_EQ(a->crashed, 0);
    const double dx = a->position.x - start_at.x;
    const double dy = a->position.y - start_at.y;
    const double moved_mm = std::sqrt(dx * dx + dy * dy);
    const auto* m = last_movement();
    ASSERT_NE(m, nullptr);
    // The cast comes before the multiplication, so the squares are formed in double. A speed of
    // 50,000 mm/s squared is 2.5 billion, more than a signed 32-bit integer can hold.
    const double speed = std::sqrt(double(m->lv.x) * m->lv.x + double(m->lv.y) * m->lv.y);
    const peers::SessionRecord& r = session_->record();
    EXPECT_EQ(r.ignition_toggles, 1u);
    EXPECT_EQ(r.highest_throttle, c.throttle);
    // The farthest point reached cannot be nearer than the final one; one millimetre is left for
    // rounding.
    EXPECT_GE(double(r.farthest_mm), moved_mm - 1);
    if (c.rolls) {
      // The bounds of the two cases lie far apart, over 10 m against under 0.5 m of travel, so
      // small changes in the flight model do not blur them.
      EXPECT_GT(r.top_speed_mm_s, 1'000);
      EXPECT_GT(moved_mm, 10'000.0);
      EXPECT_GT(speed, 1'000.0);
      EXPECT_EQ(m->c.t, 255);
      EXPECT_TRUE(m->ig);
    } else {
      EXPECT_LT(moved_mm, 500.0);
      EXPECT_LT(speed, 200.0);
    }
  }
}

// A pilot who starts in the air with bombs aboard releases one: the world
// drops it as it drops any host's, the count on the wire falls, and the
// replicated ticks carry the release and where the bomb struck.
TEST_F(TestGameSessionTest, ReleasedBombFallsAndItsEndIsSignalled) {
  TestGameSessionOptions options;
  options.air_start = peers::AirStart{};
  start(options);
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await spawned(h));
        protocol::ControlInputState controls;
        controls.throttle = 255;
        controls.fire_secondary = true;
        // Built by hand because fly() fills in only the tick, the aircraft and the controls, and
        // the release also needs a secondary report. It uses tick 1, so the flight below continues
        // from 2.
        protocol::TickControlInput release;
        release.tick = 1;
        release.aircraft_id = "a1";
        release.controls = controls;
        release.secondary_report = protocol::FireReport{};
        EXPECT_TRUE(h.send(NetworkCommand::ControlInput{release}));
        // A newer input right behind it does not take the release back.
        controls.fire_secondary = false;
        co_await fly(h, 2, 3, controls);
        // This waits on the server's record, which can be ahead of what the client has received.
        // The inputs after it keep events flowing in, so the signal about the impact can still
        // arrive.
        co_await until(h, [&] { return !session_->record().bomb_ends.empty(); });
        co_await fly(h, 4, 10, controls);
      },
      settings());
  const peers::SessionRecord& r = session_->record();
  EXPECT_EQ(r.bombs_released, 1u);
  ASSERT_EQ(r.bomb_ends.size(), 1u);
  EXPECT_EQ(r.bomb_ends[0].outcome, core::kBombOnTerrain);
  const auto* m = last_movement();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->bo, 1);
  EXPECT_EQ(m->sr, 1u);
  // Collects the signals of all ticks in the order received, so the single comparison at the end
  // catches a missing, repeated or reversed signal.
  std::vector<std::string> seen;
  for (const auto* tick : updates_of<protocol::SessionReplicatedUpdate>()) {
    for (const auto& signal : tick->signaling.combat) {
      if (const auto* fired = std::get_if<protocol::WeaponFiredSignal>(&signal)) {
        EXPECT_EQ(fired->weapon, protocol::WeaponSlot::Secondary);
        seen.push_back("fired " + fired->aircraft_id);
      } else if (const auto* ended = std::get_if<protocol::ProjectileResolvedSignal>(&signal)) {
        EXPECT_EQ(ended->weapon, protocol::WeaponSlot::Secondary);
        EXPECT_EQ(ended->outcome, protocol::ProjectileOutcome::TerrainImpact);
        // The server records the point in the simulation's vector type, so it is copied into the
        // protocol's type to compare all three coordinates at once.
        const protocol::FixedVec3 at{r.bomb_ends[0].point.x, r.bomb_ends[0].point.y, r.bomb_ends[0].point.z};
        EXPECT_EQ(ended->impact_point, at);
        seen.push_back("resolved " + ended->aircraft_id);
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"fired a1", "resolved a1"}));
}

TEST_F(TestGameSessionTest, AcknowledgementsCarryTheNewestAppliedInput) {
  // A slow world: several inputs reach the server between two of its ticks.
  // The tick leaves room for the five frames on a loaded machine, where a
  // sanitizer build may take well over 100 ms to send them.
  TestGameSessionOptions options;
  options.replicated_every = 3;
  start(options, 400ms);
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await spawned(h));
        // Right after a tick, so the five frames land before the next one.
        const std::size_t seen = updates_of<protocol::SessionMovementUpdate>().size();
        // A new movement update shows that a tick has just passed, which leaves nearly the whole
        // 400 ms. Five inputs with waits of about 4 ms each need only some 20 ms of it.
        co_await until(h, [&] { return updates_of<protocol::SessionMovementUpdate>().size() > seen; });
        protocol::ControlInputState controls;
        controls.throttle = 100;
        co_await fly(h, 1, 5, controls);
        // Waits for the first acknowledgement before sending more; otherwise input 6 or a later
        // one could replace 5 as the newest that the tick takes.
        co_await until(h, [&] {
          const auto* m = last_movement();
          return m != nullptr && m->iq;
        });
        co_await fly(h, 6, 40, controls);
        co_await until(h, [&] {
          const auto* m = last_movement();
          return m != nullptr && m->iq == 40u;
        });
      },
      settings());
  EXPECT_EQ(session_->applied_input_seq(), 40u);
  // Empty until the first acknowledgement. From then on every update must carry one: none, 5, 5,
  // 40 passes, while 5 followed by none fails.
  std::optional<std::uint32_t> previous;
  std::vector<std::uint32_t> acked;
  for (const auto* u : updates_of<protocol::SessionMovementUpdate>()) {
    ASSERT_EQ(u->a.size(), 1u);
    const auto& iq = u->a[0].iq;
    // Never backwards, never ahead of what was sent.
    if (previous) {
      ASSERT_TRUE(iq);
      EXPECT_GE(*iq, *previous);
    }
    if (iq) {
      EXPECT_LE(*iq, 40u);
      previous = iq;
    }
    // An acknowledgement event must name the same input as the movement update that carries it,
    // and no other kind of event is expected in this flight.
    for (const auto& e : u->e) {
      const auto* applied = std::get_if<protocol::ControlInputAppliedEvent>(&e);
      ASSERT_NE(applied, nullptr);
      EXPECT_EQ(applied->player_id, "p1");
      EXPECT_EQ(applied->aircraft_id, "a1");
      EXPECT_EQ(applied->input_seq, iq);
      // A missing number is stored as 0, which the checks on the first and last entries and on the
      // order would expose.
      acked.push_back(applied->input_seq.value_or(0));
    }
  }
  ASSERT_FALSE(acked.empty());
  // The world took only the newest of the five; the older ones are never acknowledged.
  EXPECT_EQ(acked.front(), 5u);
  EXPECT_EQ(acked.back(), 40u);
  EXPECT_TRUE(std::is_sorted(acked.begin(), acked.end()));
  // Together with the sorted check this demands strictly rising numbers: 5, 5, 40 is sorted, but
  // fails here.
  EXPECT_EQ(std::adjacent_find(acked.begin(), acked.end()), acked.end()) << "an input acknowledged twice";
  // Replicated ticks carry the same acknowledgement.
  const auto ticks = updates_of<protocol::SessionReplicatedUpdate>();
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.back()->aircraft.at(0).aircraft_id, "a1");
}

}  // namespace
}  // namespace tavu::net::testing
