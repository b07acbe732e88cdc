// The game session against the client's own network client, in process:
// the client's readers decode everything the session writes, and the
// session reads what the client's writers send.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "client/net/network_client.h"
#include "client/protocol/client_messages.h"
#include "client/protocol/lifecycle_identity_signals.h"
#include "client/protocol/session_snapshot.h"
#include "client/protocol/tick_command.h"
#include "support/json/write.h"
#include "tests/net/quic_fixture.h"
#include "tests/peers/test_game_session.h"

namespace tavu::net::testing {
namespace {

using namespace std::chrono_literals;
using peers::TestGameSession;
using peers::TestGameSessionOptions;
using protocol::ServerReliableMessage;
using protocol::UpdateDownlinkFrame;

// The world runs four times faster than real time, and the client sends its
// inputs as often, so a flight of a few seconds takes about one.
constexpr auto kFastTick = std::chrono::nanoseconds(4'166'667);

class TestGameSessionTest : public QuicFixture {
 protected:
  void start(TestGameSessionOptions options = {}, std::chrono::nanoseconds tick = kFastTick) {
    options.server.transport = fast_transport();
    options.server.lifetime = 20s;
    options.tick_period = tick;
    auto s = TestGameSession::start(io_, server_id_, std::move(options));
    ASSERT_TRUE(s) << s.error();
    session_ = std::move(*s);
  }

  NetworkClientSettings settings(std::optional<std::string> token = peers::dev_fixture_access_token()) const {
    NetworkClientSettings s;
    s.server_addr = session_->address();
    s.server_name = "localhost";
    s.server_trust_mode = ServerTrustMode::LocalCertificate;
    s.server_cert_der = ca_.cert_der;
    s.callsign = "ace";
    s.session = "test-session";
    if (token) s.access_token = support::SecretText(*token);
    s.tuning.transport = fast_transport();
    s.tuning.input_period = kFastTick;
    return s;
  }

  // Starts the client and the session's game, runs `body` with the client,
  // then stops both.
  template <typename Body>
  void play(Body&& body, NetworkClientSettings s) {
    ASSERT_TRUE(session_);
    EXPECT_TRUE(peers::run_bounded(
        io_,
        [&]() -> asio::awaitable<void> {
          auto handle = start_network_client(s);
          EXPECT_TRUE(handle);
          if (!handle) co_return;
          auto ex = co_await asio::this_coro::executor;
          bool game_over = false;
          asio::co_spawn(
              ex,
              [&]() -> asio::awaitable<void> {
                auto ran = co_await session_->run(15s);
                EXPECT_TRUE(ran) << (ran ? "" : ran.error());
                game_over = true;
              },
              asio::detached);
          co_await body(*handle);
          session_->stop();
          // The client stops on another thread while the server runs here.
          auto stopped = std::async(std::launch::async,
                                    [h = std::move(*handle)]() mutable { return stop_network_client(std::move(h)); });
          while (stopped.wait_for(0s) != std::future_status::ready || !game_over) co_await peers::sleep_for(2ms);
        },
        30s));
  }

  // Takes the client's events until `done` holds or the limit passes; the
  // limit is generous for sanitizer builds on a loaded machine.
  asio::awaitable<bool> until(NetworkClientHandle& h, const std::function<bool()>& done,
                              std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (auto e = h.event_receiver.try_recv()) keep(std::move(*e));
      if (done()) co_return true;
      if (std::chrono::steady_clock::now() >= end) co_return false;
      co_await peers::sleep_for(1ms);
    }
  }

  void keep(NetworkEvent e) {
    if (auto* r = std::get_if<NetworkEvent::Reliable>(&e.value)) {
      reliable_.push_back(std::move(r->frame.envelope().message));
    } else if (auto* u = std::get_if<NetworkEvent::Update>(&e.value)) {
      updates_.push_back(std::move(*u->frame));
    } else if (auto* f = std::get_if<NetworkEvent::Failed>(&e.value)) {
      failures_.push_back(f->text);
    }
  }

  template <typename T>
  std::vector<const T*> reliable_of() const {
    std::vector<const T*> out;
    for (const auto& m : reliable_)
      if (auto* v = std::get_if<T>(&m)) out.push_back(v);
    return out;
  }
  template <typename T>
  std::vector<const T*> updates_of() const {
    std::vector<const T*> out;
    for (const auto& u : updates_)
      if (auto* v = std::get_if<T>(&u)) out.push_back(v);
    return out;
  }
  std::vector<std::string> ack_details() const {
    std::vector<std::string> out;
    for (const auto* a : reliable_of<protocol::ServerAck>()) out.push_back(a->detail);
    return out;
  }
  std::vector<std::string> reject_reasons() const {
    std::vector<std::string> out;
    for (const auto* r : reliable_of<protocol::ServerReject>())
      out.emplace_back(protocol::rejection_code_text(r->reason));
    return out;
  }
  // The spawn signals of the replicated ticks, each with its tick.
  std::vector<std::pair<const protocol::SessionReplicatedUpdate*, const protocol::AircraftSpawnedEvent*>>
  spawn_signals() const {
    std::vector<std::pair<const protocol::SessionReplicatedUpdate*, const protocol::AircraftSpawnedEvent*>> out;
    for (const auto* u : updates_of<protocol::SessionReplicatedUpdate>())
      for (const auto& signal : u->signaling.lifecycle)
        if (const auto* e = std::get_if<protocol::AircraftSpawnedEvent>(&signal)) out.emplace_back(u, e);
    return out;
  }
  const protocol::AircraftMovementSnapshot* last_movement() const {
    auto m = updates_of<protocol::SessionMovementUpdate>();
    for (auto it = m.rbegin(); it != m.rend(); ++it)
      if (!(*it)->a.empty()) return &(*it)->a.front();
    return nullptr;
  }

  asio::awaitable<bool> joined(NetworkClientHandle& h) {
    co_return co_await until(h, [&] { return !updates_of<protocol::SessionSnapshot>().empty(); });
  }

  // Spawns and waits for the aircraft in a snapshot.
  asio::awaitable<bool> spawned(NetworkClientHandle& h) {
    if (!co_await joined(h)) co_return false;
    EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
    co_return co_await until(h, [&] {
      auto s = updates_of<protocol::SessionSnapshot>();
      return !s.empty() && !s.back()->aircraft.empty();
    });
  }

  // Sends inputs `first`..`last` at the client's input rate.
  asio::awaitable<void> fly(NetworkClientHandle& h, std::uint32_t first, std::uint32_t last,
                            protocol::ControlInputState controls, bool ignition_first = false) {
    for (std::uint32_t seq = first; seq <= last; ++seq) {
      protocol::TickControlInput input;
      input.tick = seq;
      input.aircraft_id = "a1";
      input.controls = controls;
      input.controls.toggle_ignition = ignition_first && seq == first;
      EXPECT_TRUE(h.send(NetworkCommand::ControlInput{input}));
      co_await until(
          h, [] { return false; }, std::chrono::duration_cast<std::chrono::milliseconds>(kFastTick));
    }
  }

  std::unique_ptr<TestGameSession> session_;
  std::vector<ServerReliableMessage> reliable_;
  std::vector<UpdateDownlinkFrame> updates_;
  std::vector<std::string> failures_;
};

// ---- authentication and join

TEST_F(TestGameSessionTest, AnswersAuthenticationAndJoin) {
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
    reliable_.clear();
    updates_.clear();
    io_.restart();
    start();
    play(
        [&](NetworkClientHandle& h) -> asio::awaitable<void> {
          // The join's answer comes last in both outcomes.
          co_await until(h, [&] { return !reject_reasons().empty() || !updates_.empty(); });
          co_await until(
              h, [] { return false; }, 50ms);
        },
        settings(c.token));
    EXPECT_EQ(reject_reasons(), c.rejects);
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
      EXPECT_GT(f.spawn_slot_capacity, 0u) << f.field_id;
      EXPECT_EQ(f.available_spawn_slot_count, f.spawn_slot_capacity) << f.field_id;
    }
    EXPECT_EQ(session_->record().reliable, (std::vector<std::string>{"hello", "authenticate", "join_session"}));
  }
}

// ---- spawning

TEST_F(TestGameSessionTest, SpawnSeatsAnAircraftAtAFieldSlot) {
  start();
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await spawned(h));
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
  std::optional<protocol::SpawnAssignment> assignment;
  for (const auto* a : reliable_of<protocol::ServerAck>())
    if (a->spawn_assignment) assignment = a->spawn_assignment;
  ASSERT_TRUE(assignment);
  EXPECT_EQ(assignment->aircraft_id, "a1");
  const peers::SessionWorld& world = session_->session_world();
  const peers::SessionField* field = world.field(assignment->field_id);
  ASSERT_NE(field, nullptr);
  ASSERT_FALSE(field->slots.empty());
  EXPECT_EQ(assignment->slot_id, field->slots.front().slot_id);
  EXPECT_EQ(assignment->field_id, world.default_field_id.value_or(world.fields.front().field_id));

  const protocol::SessionSnapshot& snap = *updates_of<protocol::SessionSnapshot>().back();
  ASSERT_EQ(snap.aircraft.size(), 1u);
  const protocol::AircraftSnapshot& a = snap.aircraft[0];
  EXPECT_EQ(snap.members[0].aircraft_id, "a1");
  EXPECT_TRUE(a.is_spawned);
  // At the slot, standing on its gear, engine off.
  EXPECT_EQ(a.position.x, field->center_x_mm + field->slots.front().offset_x_mm);
  EXPECT_EQ(a.position.y, field->center_y_mm + field->slots.front().offset_y_mm);
  EXPECT_NE(a.ground_contact_probe_mask, 0);
  EXPECT_LT(a.height_above_ground_mm, 3000);
  EXPECT_FALSE(a.ignition_on);
  EXPECT_FALSE(a.status.crashed);
  // The simulated aircraft is the one the client sees.
  const core::SimAircraft* sim = session_->aircraft();
  ASSERT_NE(sim, nullptr);
  EXPECT_EQ(sim->position.x, a.position.x);
  EXPECT_EQ(sim->position.y, a.position.y);
  EXPECT_EQ(session_->record().spawn_slot_id, field->slots.front().slot_id);
}

TEST_F(TestGameSessionTest, RefusedSpawns) {
  const auto world = peers::load_builtin_session_world();
  ASSERT_TRUE(world) << world.error();
  ASSERT_TRUE(world->default_field_id);
  const std::string crowded = *world->default_field_id;
  // Another field of the same side, free.
  std::string other;
  for (const auto& f : world->fields)
    if (f.field_id != crowded && f.side_id == world->field(crowded)->side_id) other = f.field_id;
  ASSERT_FALSE(other.empty());

  struct Case {
    const char* name;
    TestGameSessionOptions options;
    std::string reason;
    bool side_full;
    std::optional<std::string> select_before_retry;
    bool retry_accepted;
  };
  TestGameSessionOptions making_room;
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
          EXPECT_EQ(session_->aircraft(), nullptr);
          if (c.select_before_retry) { EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{*c.select_before_retry})); }
          // The client's retry.
          EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
          co_await until(h, [&] { return reject_reasons().size() + (session_->aircraft() ? 1 : 0) >= 2; });
          co_await until(
              h, [] { return false; }, 50ms);
        },
        settings());
    ASSERT_FALSE(reject_reasons().empty());
    EXPECT_EQ(reject_reasons().front(), c.reason);
    EXPECT_EQ(session_->aircraft() != nullptr, c.retry_accepted);
    if (c.retry_accepted) { EXPECT_EQ(session_->record().spawn_field_id, c.select_before_retry.value_or(crowded)); }
    const auto& first = *reliable_of<protocol::ServerReject>().front();
    if (c.reason != "field_full") {
      EXPECT_FALSE(first.spawn_rejection);
      continue;
    }
    ASSERT_TRUE(first.spawn_rejection);
    EXPECT_EQ(first.spawn_rejection->field_id, crowded);
    EXPECT_TRUE(first.spawn_rejection->selected_field_full);
    EXPECT_EQ(first.spawn_rejection->all_same_side_spawn_fields_full, c.side_full);
    ASSERT_TRUE(first.spawn_rejection->availability);
    EXPECT_EQ(first.spawn_rejection->availability->available_spawn_slot_count, 0u);
    // The world shows which fields are full, so the client can hold its spawn.
    for (const auto& f : updates_of<protocol::SessionSnapshot>().front()->world.fields) {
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
  const Case cases[] = {{"idle", 0, false}, {"full throttle", 255, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reliable_.clear();
    updates_.clear();
    io_.restart();
    start();
    core::SimVec3 start_at;
    play(
        [&](NetworkClientHandle& h) -> asio::awaitable<void> {
          EXPECT_TRUE(co_await spawned(h));
          if (session_->aircraft() == nullptr) co_return;
          start_at = session_->aircraft()->position;
          protocol::ControlInputState controls;
          controls.throttle = c.throttle;
          // Ignition, then about six seconds of world time.
          co_await fly(h, 1, 360, controls, true);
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
    const double speed = std::sqrt(double(m->lv.x) * m->lv.x + double(m->lv.y) * m->lv.y);
    const peers::SessionRecord& r = session_->record();
    EXPECT_EQ(r.ignition_toggles, 1u);
    EXPECT_EQ(r.highest_throttle, c.throttle);
    EXPECT_GE(double(r.farthest_mm), moved_mm - 1);
    if (c.rolls) {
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

TEST_F(TestGameSessionTest, AcknowledgementsCarryTheNewestAppliedInput) {
  // A slow world: several inputs reach the server between two of its ticks.
  TestGameSessionOptions options;
  options.replicated_every = 3;
  start(options, 100ms);
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await spawned(h));
        // Right after a tick, so the five frames land before the next one.
        const std::size_t seen = updates_of<protocol::SessionMovementUpdate>().size();
        co_await until(h, [&] { return updates_of<protocol::SessionMovementUpdate>().size() > seen; });
        protocol::ControlInputState controls;
        controls.throttle = 100;
        co_await fly(h, 1, 5, controls);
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
    for (const auto& e : u->e) {
      const auto* applied = std::get_if<protocol::ControlInputAppliedEvent>(&e);
      ASSERT_NE(applied, nullptr);
      EXPECT_EQ(applied->player_id, "p1");
      EXPECT_EQ(applied->aircraft_id, "a1");
      EXPECT_EQ(applied->input_seq, iq);
      acked.push_back(applied->input_seq.value_or(0));
    }
  }
  ASSERT_FALSE(acked.empty());
  // The world took only the newest of the five; the older ones are never acknowledged.
  EXPECT_EQ(acked.front(), 5u);
  EXPECT_EQ(acked.back(), 40u);
  EXPECT_TRUE(std::is_sorted(acked.begin(), acked.end()));
  EXPECT_EQ(std::adjacent_find(acked.begin(), acked.end()), acked.end()) << "an input acknowledged twice";
  // Replicated ticks carry the same acknowledgement.
  const auto ticks = updates_of<protocol::SessionReplicatedUpdate>();
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks.back()->aircraft.at(0).aircraft_id, "a1");
}

// ---- the other requests

TEST_F(TestGameSessionTest, AnswersSideFieldTextCommandAndChat) {
  start();
  const peers::SessionWorld& world = session_->session_world();
  ASSERT_GE(world.sides.size(), 2u);
  ASSERT_GE(world.fields.size(), 2u);
  const std::string side = world.sides[1].side_id;
  const std::string field = world.fields[1].field_id;
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await joined(h));
        EXPECT_TRUE(h.send(NetworkCommand::SelectSide{side}));
        EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{field}));
        EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{"field/nowhere"}));
        EXPECT_TRUE(h.send(NetworkCommand::TextCommand{"status"}));
        EXPECT_TRUE(h.send(NetworkCommand::Chat{protocol::ChatChannel::Team, "on my way"}));
        EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
        co_await until(h, [&] {
          return session_->aircraft() != nullptr &&
                 updates_of<protocol::SessionSnapshot>().back()->aircraft.size() == 1;
        });
      },
      settings());
  const auto acks = ack_details();
  const std::vector<std::string> expected_acks = {"joined test-session",      "side " + side,     "field " + field,
                                                  "command accepted: status", "chat accepted m1", "spawned"};
  EXPECT_EQ(acks, expected_acks);
  EXPECT_EQ(reject_reasons(), std::vector<std::string>{"join_denied"});
  const auto chat = reliable_of<protocol::ServerChatMessage>();
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0]->text, "on my way");
  EXPECT_EQ(chat[0]->callsign, "ace");
  EXPECT_EQ(chat[0]->channel, protocol::ChatChannel::Team);
  EXPECT_EQ(chat[0]->audience_side_id, side);
  // The spawn uses the chosen field; the member carries both choices.
  EXPECT_EQ(session_->record().spawn_field_id, field);
  const auto& member = updates_of<protocol::SessionSnapshot>().back()->members.at(0);
  EXPECT_EQ(member.side_id, side);
  EXPECT_EQ(member.selected_spawn_field_id, field);
}

TEST_F(TestGameSessionTest, ScriptedCloseEndsTheConnection) {
  TestGameSessionOptions options;
  options.close = peers::ScriptedClose{30, 0, "server maintenance"};
  start(options);
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await until(h, [&] { return !failures_.empty(); }));
      },
      settings());
  ASSERT_FALSE(failures_.empty());
  EXPECT_NE(failures_.front().find("server maintenance"), std::string::npos) << failures_.front();
  EXPECT_FALSE(session_->running());
}

TEST_F(TestGameSessionTest, EndsWhenTheClientLeaves) {
  start();
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await joined(h));
        EXPECT_TRUE(session_->running());
        EXPECT_TRUE(h.send(NetworkCommand::Shutdown{}));
        const auto until_time = std::chrono::steady_clock::now() + 5s;
        while (session_->running() && std::chrono::steady_clock::now() < until_time) co_await peers::sleep_for(2ms);
        EXPECT_FALSE(session_->running()) << "the session kept playing without its client";
      },
      settings());
  // The client's own close reached the server.
  ASSERT_TRUE(session_->record().client_close);
  EXPECT_EQ(session_->record().client_close->code, 0u);
  EXPECT_EQ(session_->record().client_close->reason, "client shutdown");
}

// ---- reading the uplinks

TEST(TestGameSessionUplink, ReadsWhatTheClientWrites) {
  using namespace protocol;
  const auto frame = [](ClientReliableMessage m) {
    return write_reliable_uplink_frame(
               ReliableUplinkFrame{ProtocolEnvelope<ClientReliableMessage>{kProtocolVersion, std::move(m)}})
        .dump();
  };
  AuthenticateMessage auth;
  auth.credential = AccessTokenCredential{"tok"};
  auth.client_version = "1.2.3";
  struct Case {
    std::string text;
    std::string name;
  };
  const Case cases[] = {
      {frame(HelloMessage{"ace"}), "hello"},
      {frame(auth), "authenticate"},
      {frame(JoinSessionMessage{"s", std::nullopt, std::string("f"), true}), "join_session"},
      {frame(LeaveSessionMessage{"s", std::nullopt}), "leave_session"},
      {frame(SelectSideMessage{"north"}), "select_side"},
      {frame(SelectSpawnFieldMessage{"f"}), "select_spawn_field"},
      {frame(SpawnMessage{}), "spawn"},
      {frame(ReturnToReadyRoomMessage{}), "return_to_ready_room"},
      {frame(RequestLeaderboardMessage{5}), "request_leaderboard"},
      {frame(ChatMessage{ChatChannel::Team, "hi"}), "chat"},
      {frame(TextCommandMessage{TextCommandLane::Command, "load_bomb"}), "text_command"},
  };
  for (const Case& c : cases) {
    auto read = peers::read_reliable_uplink(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(peers::uplink_message_name(read->message), c.name);
    EXPECT_EQ(read->version, kProtocolVersion);
  }
  auto a = peers::read_reliable_uplink(cases[1].text);
  const auto& credential = std::get<peers::UplinkAuthenticate>(a->message).credential;
  EXPECT_EQ(credential.kind, "access_token");
  EXPECT_EQ(credential.access_token, "tok");

  TickControlInput input;
  input.tick = 77;
  input.aircraft_id = "a1";
  input.controls = ControlInputState{-5, 6, -7, 200, true, false, true};
  const std::string text =
      write_input_uplink_frame(InputUplinkFrame{ProtocolEnvelope<ClientTickCommand>{kProtocolVersion, input}}).dump();
  auto in = peers::read_input_uplink(text);
  ASSERT_TRUE(in) << in.error();
  EXPECT_EQ(in->tick, 77u);
  EXPECT_EQ(in->aircraft_id, "a1");
  EXPECT_EQ(in->controls.pitch, -5);
  EXPECT_EQ(in->controls.roll, 6);
  EXPECT_EQ(in->controls.yaw, -7);
  EXPECT_EQ(in->controls.throttle, 200);
  EXPECT_TRUE(in->controls.fire_primary);
  EXPECT_TRUE(in->controls.toggle_ignition);
}

TEST(TestGameSessionUplink, PayloadBeforeTypeAndBadFrames) {
  // A payload written before its "type" reads the same.
  auto early = peers::read_input_uplink(
      R"({"payload":{"message":{"payload":{"tick":3,"aircraft_id":"a1","controls":{"pitch":0,"roll":0,"yaw":0,"throttle":9,"fire_primary":false,"fire_secondary":false}},"type":"control_input"},"version":10},"type":"envelope"})");
  ASSERT_TRUE(early) << early.error();
  EXPECT_EQ(early->tick, 3u);
  EXPECT_EQ(early->controls.throttle, 9);
  EXPECT_FALSE(early->controls.toggle_ignition);
  const char* bad[] = {
      "",
      "{",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"fly_away","payload":{}}}})",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":-1,"aircraft_id":"a1","controls":{}}}}})",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":1,"aircraft_id":"a1","controls":{"pitch":0,"roll":0,"yaw":0,"throttle":256,"fire_primary":false,"fire_secondary":false}}}}})",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(peers::read_input_uplink(text)) << text;
    EXPECT_FALSE(peers::read_reliable_uplink(text)) << text;
  }
  auto lane = peers::read_uplink_lane(R"({"lane":"input_uplink"})");
  ASSERT_TRUE(lane);
  EXPECT_EQ(*lane, "input_uplink");
}

}  // namespace
}  // namespace tavu::net::testing
