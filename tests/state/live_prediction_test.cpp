// The real network client against the test game server: control inputs go
// out, the server answers with movement records of the local aircraft that
// acknowledge some of them (each computed by stepping the simulation core with
// the inputs up to that one), and every frame the prediction replays exactly
// the inputs the server has not yet applied.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "client/presentation/sent_input_log.h"
#include "client/state/ownship_prediction.h"
#include "tests/net/session_fixture.h"
#include "tests/state/event_drain.h"
#include "tests/state/ownship_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::kAuthAck;

constexpr std::string_view kPredictionJoined =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"session_lifecycle","payload":{"session_id":"session-alpha","state":"joined","detail":"p1"}}}})";
constexpr std::string_view kPredictionSnapshot =
    R"({"type":"snapshot","payload":{"session_id":"session-alpha","tick":1234,)"
    R"("members":[{"player_id":"p1","callsign":"ace","aircraft_id":"ac-1","side_id":"side_a"}],)"
    R"("aircraft":[{"aircraft_id":"ac-1","pilot_id":"p1","aircraft_type":"launch","is_spawned":true,)"
    R"("position":{"x":0,"y":0,"z":1500000},"attitude":{"pitch":2000,"roll":0,"yaw":0},)"
    R"("linear_velocity":{"x":60000,"y":0,"z":0},"angular_velocity":{"pitch":0,"roll":0,"yaw":0},)"
    R"("controls":{"pitch":0,"roll":0,"yaw":0,"throttle":200},"height_above_ground_mm":1500000,)"
    R"("status":{"fatal":false,"crashed":false,"smoke_present":false,"trigger_active":false},)"
    R"("primary_fire_count":0,"primary_ammo_remaining":300,"secondary_release_count":0,)"
    R"("fuel_remaining_milli":80000,"bombs_remaining":2,"ignition_on":true,"engine_spool_power_milli":78000}]}})";

std::string triple(const core::SimVec3& v) { return fmt::format("[{},{},{}]", v.x, v.y, v.z); }

// The movement update of the server's aircraft 1 as the local aircraft.
std::string movement_json(std::uint32_t tick, const core::SimAircraft& a, std::uint32_t ack) {
  const unsigned status = (a.fatal ? 1U : 0U) | (a.crashed ? 2U : 0U) | (a.damage_level != 0 ? 4U : 0U) |
                          (a.controls.fire_primary ? 8U : 0U);
  return fmt::format(
      R"({{"type":"movement","payload":{{"s":"session-alpha","t":{},"a":[{{"id":"ac-1","p":{},"o":[{},{},{}],)"
      R"("at":[{},{},{}],"lv":{},"av":[{},{},{}],"c":{{"p":{},"r":{},"y":{},"t":{}}},"h":{},"g":{},"st":{},)"
      R"("pf":{},"pa":{},"sr":{},"fu":{},"bo":{},"ig":{},"ep":{},"iq":{}}}],"e":[]}}}})",
      tick, triple(a.position), triple(a.orientation.right), triple(a.orientation.forward), triple(a.orientation.up),
      a.attitude.pitch, a.attitude.roll, a.attitude.heading, triple(a.velocity), a.rates.pitch, a.rates.roll,
      a.rates.yaw, a.controls.pitch, a.controls.roll, a.controls.yaw, a.controls.throttle, a.height_above_ground_mm,
      a.ground_contact_probe_mask, status, a.primary_fire_count, a.primary_ammo_remaining, a.secondary_release_count,
      a.fuel_remaining_milli, a.bombs_remaining, a.ignition_on ? "true" : "false", a.engine_spool_power_milli, ack);
}

class LivePrediction : public net::testing::SessionFixture {
 protected:
  bool send_input(net::NetworkClientHandle& h, protocol::ControlInputState c) {
    protocol::TickControlInput input;
    input.tick = ++next_input_;
    input.aircraft_id = "ac-1";
    input.controls = c;
    return h.send(net::NetworkCommand::ControlInput{input}).has_value();
  }

  // The one record of sent inputs: replayed by the prediction and timed.
  presentation::SentInputLog& sent_log() { return state_->ownship.sent_inputs; }

  // Frames of the main loop until `done` holds: events drained and handled,
  // each sent input also timed, then the acknowledgement timed.
  template <typename Done>
  asio::awaitable<bool> frames_until(net::NetworkClientHandle& h, Done done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      std::vector<net::NetworkEvent> events;
      while (auto e = h.event_receiver.try_recv()) events.push_back(std::move(*e));
      const auto now = std::chrono::steady_clock::now();
      for (const auto& e : events) {
        if (const auto* sent = std::get_if<net::NetworkEvent::InputSent>(&e.value))
          sent_.push_back(PendingInput{sent->aircraft_id, sent->tick, sent->controls});
      }
      const DrainResult r = apply_network_events(*state_, services_, std::move(events), true, now);
      EXPECT_FALSE(r.failure) << *r.failure;
      snapshots_ += r.reports.size();
      presentation::record_input_ack(sent_log(), state_->ownship.acknowledged_input_seq,
                                     std::chrono::steady_clock::now());
      if (done()) co_return true;
      co_await peers::sleep_for(1ms);
    }
    co_return done();
  }

  std::shared_ptr<TestEnv> env_ = std::make_shared<TestEnv>();
  std::optional<ClientState> state_{make_state()};
  StateServices services_ = make_services(env_);
  std::vector<PendingInput> sent_;
  std::size_t snapshots_ = 0;
  std::uint32_t next_input_ = 0;
};

TEST_F(LivePrediction, PredictionReplaysExactlyTheUnacknowledgedInputs) {
  start_server();
  ClientState& state = *state_;
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kAuthAck)));
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kPredictionJoined)));
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Update, peers::text_bytes(kPredictionSnapshot)));
    EXPECT_TRUE(co_await frames_until(*h, [&] { return snapshots_ == 1; }));
    const AircraftSnapshot start = state.fleet.aircraft.at("ac-1");

    // Three rounds: inputs go out, then the server acknowledges all but the
    // newest of them (the last round: all of them).
    struct Round {
      std::uint32_t inputs;
      std::uint32_t left_pending;
    };
    std::uint32_t tick = 1240;
    for (const Round round : {Round{3, 1}, Round{4, 2}, Round{2, 0}}) {
      const std::size_t first = sent_.size();
      for (std::uint32_t i = 0; i < round.inputs; ++i) {
        const std::uint32_t k = next_input_ + 1;
        EXPECT_TRUE(send_input(*h, controls(static_cast<std::int16_t>(1500 * k), static_cast<std::int16_t>(-700 * k),
                                            static_cast<std::uint8_t>(180 + 9 * k), k % 3 == 0)));
        // The network thread merges the inputs of one of its periods: the
        // next goes once this one is out, however late its thread runs.
        EXPECT_TRUE(co_await frames_until(*h, [&] { return sent_.size() >= first + i + 1; }));
      }
      if (sent_.size() < round.left_pending + 1) break;
      const std::size_t acked = sent_.size() - 1 - round.left_pending;

      // The server's record: the snapshot stepped with the inputs up to the acknowledged one.
      core::SimWorld server = world_by_hand(start, 0);
      for (std::size_t i = 0; i <= acked; ++i) step_by_hand(server, sent_[i].controls);
      const std::uint32_t ack = sent_[acked].input_seq;
      EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Update,
                                               peers::text_bytes(movement_json(tick, server.aircraft.at(0), ack))));
      tick += 5;
      EXPECT_TRUE(co_await frames_until(*h, [&] { return state.fleet.aircraft.at("ac-1").applied_input_seq == ack; }))
          << ack;
      // The prediction takes the acknowledgement from the record; the next
      // frame times it.
      predict_ownship(state.ownship, state.session, state.fleet);
      EXPECT_EQ(state.ownship.acknowledged_input_seq, ack);
      presentation::record_input_ack(sent_log(), state.ownship.acknowledged_input_seq,
                                     std::chrono::steady_clock::now());

      std::deque<PendingInput> unacknowledged;
      for (const PendingInput& p : sent_) {
        if (p.input_seq > ack) unacknowledged.push_back(p);
      }
      EXPECT_EQ(unacknowledged.size(), round.left_pending);
      EXPECT_EQ(presentation::pending_inputs(sent_log()), unacknowledged) << ack;
      const AircraftSnapshot& authoritative = state.fleet.aircraft.at("ac-1");
      EXPECT_EQ(authoritative.applied_input_seq, ack);
      core::SimWorld by_hand = world_by_hand(authoritative, 0);
      for (const PendingInput& p : unacknowledged) step_by_hand(by_hand, p.controls);
      if (unacknowledged.empty()) {
        EXPECT_FALSE(state.ownship.predicted_ownship);
        EXPECT_EQ(state.ownship.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::FallbackAuthoritative);
      } else if (state.ownship.predicted_ownship) {
        expect_read_back(*state.ownship.predicted_ownship, by_hand, authoritative, 0);
        EXPECT_EQ(state.ownship.ownship_sample_stats.ownship_pose_source, OwnshipPoseSource::PredictedSentInputs);
      } else {
        ADD_FAILURE() << "no prediction after ack " << ack;
      }
      EXPECT_EQ(sent_log().latest_ack_seq, ack);
      EXPECT_TRUE(sent_log().latest_ack_rtt) << ack;
      EXPECT_EQ(presentation::oldest_pending_input_age(sent_log(), std::chrono::steady_clock::now()).has_value(),
                !unacknowledged.empty());
    }
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

}  // namespace
}  // namespace tavu::state::testing
