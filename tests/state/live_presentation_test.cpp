// The test game server updates two remote aircraft at different rates over
// the real network client; the main loop's drain applies them and the
// per-frame pass presents them late by their own delays.
#include <gtest/gtest.h>

#include "client/presentation/track_sampling.h"
#include "client/state/presentation_pass.h"
#include "tests/net/session_fixture.h"
#include "tests/state/event_drain.h"
#include "tests/state/movement_json.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::kAuthAck;

// The detail field carries the player id, which the test later expects as the local player "p1".
constexpr std::string_view kJoined =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"session_lifecycle","payload":{"session_id":"session-alpha","state":"joined","detail":"p1"}}}})";
constexpr Duration kFrame{16'666'667};

using LivePresentation = net::testing::SessionFixture;

TEST_F(LivePresentation, RemoteAircraftShowMediumAndFar) {
  const StraightFlight every6{"ac-6", 0, 1000};
  const StraightFlight every12{"ac-12", 500000, -1000};
  std::vector<std::string> frames;
  std::vector<std::size_t> carried;
  // Ticks 1000 to 1240 in steps of 6 make 41 frames. The second aircraft joins when the tick
  // leaves remainder 4 modulo 12, which is every other frame from the first, so it appears in 21
  // of them.
  for (std::uint32_t tick = 1000; tick <= 1240; tick += 6) {
    std::vector<StraightFlight> due = {every6};
    if (tick % 12 == 4) due.push_back(every12);  // 1000 % 12 == 4
    frames.push_back(movement_json(tick, due));
    // Remembers how many aircraft the frame holds, to be compared with the samples inserted when
    // that frame is applied.
    carried.push_back(due.size());
  }

  start_server();
  auto env = std::make_shared<TestEnv>();
  ClientState state = make_state();
  StateServices services = make_services(env);
  // Must come before the loop, which dereferences the presentation config on each frame.
  set_presentation_config(state.presentation, state.effects, presentation::PresentationSmoothing{});
  std::vector<presentation::UpdateApplyReport> reports;
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kAuthAck)));
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kJoined)));
    for (const auto& f : frames) {
      EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Update, peers::text_bytes(f)));
    }
    // The lanes are separate streams: the reliable "joined" may come after
    // every update on a busy machine, so wait for both.
    const auto until = std::chrono::steady_clock::now() + 5s;
    const auto all_in = [&] { return reports.size() >= frames.size() && state.session.local_player_id.has_value(); };
    while (!all_in() && std::chrono::steady_clock::now() < until) {
      // One frame of the main loop: drain and apply, then present.
      DrainResult r = drain_network_events(state, services, h->event_receiver);
      // The streamed text is evaluated just when the expectation fails, so the empty optional is
      // not dereferenced on success.
      EXPECT_FALSE(r.failure) << *r.failure;
      for (auto& report : r.reports) reports.push_back(std::move(report));
      present_world_frame(state, services, kFrame, *state.presentation.config);
      // Checked again so that the last pass ends without a needless sleep.
      if (!all_in()) co_await peers::sleep_for(1ms);
    }
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });

  // An assertion rather than an expectation: the loop below indexes carried by report number, so
  // the counts must agree first.
  ASSERT_EQ(reports.size(), frames.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].inserted_samples, carried[i]) << i;
    // Report i belongs to tick 1000 + 6 * i, for example 1240 for i = 40, which also shows that
    // the updates were applied in the order sent.
    EXPECT_EQ(reports[i].server_tick, 1000 + 6 * i);
  }
  EXPECT_EQ(state.session.local_player_id, "p1");
  EXPECT_EQ(state.session.tick, 1240u);
  // Thirty more frames without new updates, so the delays checked below are those that hold after
  // the stream has stopped.
  for (int frame = 0; frame < 30; ++frame) present_world_frame(state, services, kFrame, *state.presentation.config);
  // The delay belongs to the track, not to the world: the aircraft updated every 6 ticks is shown
  // 9 ticks late, the one updated every 12 is shown 24 ticks late.
  for (const auto& [id, tier, delay] :
       std::vector<std::tuple<std::string, presentation::PresentationTier, std::uint32_t>>{
           {"ac-6", presentation::PresentationTier::Medium, 9}, {"ac-12", presentation::PresentationTier::Far, 24}}) {
    SCOPED_TRACE(id);
    const auto& track = state.presentation.store.tracks.at(id);
    EXPECT_EQ(presentation::presentation_tier(presentation::track_observed_interval(track)), tier);
    EXPECT_EQ(track.delay_ticks, delay);
    ASSERT_TRUE(state.presentation.aircraft.contains(id));
  }
}

}  // namespace
}  // namespace tavu::state::testing
