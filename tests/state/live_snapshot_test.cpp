// The real network client against the test game server, its events drained
// into a session state the way the main loop does it.
#include <gtest/gtest.h>

#include "client/state/session_queries.h"
#include "client/state/status_line.h"
#include "tests/net/session_fixture.h"
#include "tests/state/event_drain.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

using namespace std::chrono_literals;
using net::testing::kAuthAck;

constexpr std::string_view kJoined =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"session_lifecycle","payload":{"session_id":"session-alpha","state":"joined","detail":"p1"}}}})";
// The member entry ties player p1 to aircraft ac-1. Together with the player id from the joined
// message, this is what lets the session name its local aircraft.
constexpr std::string_view kSnapshot =
    R"({"type":"snapshot","payload":{"session_id":"session-alpha","tick":1234,)"
    R"("members":[{"player_id":"p1","callsign":"ace","aircraft_id":"ac-1","side_id":"side_a"}],)"
    R"("aircraft":[{"aircraft_id":"ac-1","pilot_id":"p1","aircraft_type":"launch","is_spawned":true,)"
    R"("position":{"x":0,"y":0,"z":1500000},"attitude":{"pitch":0,"roll":0,"yaw":0},)"
    R"("linear_velocity":{"x":60000,"y":0,"z":0},"angular_velocity":{"pitch":0,"roll":0,"yaw":0},)"
    R"("controls":{"pitch":0,"roll":0,"yaw":0,"throttle":200},"height_above_ground_mm":1500000,)"
    R"("status":{"fatal":false,"crashed":false,"smoke_present":false,"trigger_active":false},)"
    R"("primary_fire_count":0,"secondary_release_count":0}]}})";

using LiveSnapshot = net::testing::SessionFixture;

TEST_F(LiveSnapshot, SnapshotFromTheServerBindsTheLocalPlayer) {
  start_server();
  auto env = std::make_shared<TestEnv>();
  ClientState state = make_state();
  StateServices services = make_services(env);
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kAuthAck)));
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Reliable, peers::text_bytes(kJoined)));
    EXPECT_TRUE(co_await server_->send_frame(net::testing::DownLane::Update, peers::text_bytes(kSnapshot)));

    std::size_t reliable = 0, snapshots = 0;
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Reliable messages and updates travel on separate lanes and may arrive in either order, so
    // the loop waits for both counts: two reliable messages, the acknowledgement and the join, and
    // one snapshot. The five-second limit turns a lost message into a failed count below instead
    // of a hang.
    while ((reliable < 2 || snapshots < 1) && std::chrono::steady_clock::now() < until) {
      // One frame of the main loop.
      const DrainResult r = drain_network_events(state, services, h->event_receiver);
      EXPECT_FALSE(r.failure) << *r.failure;
      // Added up over frames, since one drain may return none, some or all of the expected
      // messages.
      reliable += r.reliable;
      snapshots += r.reports.size();
      if (reliable < 2 || snapshots < 1) co_await peers::sleep_for(1ms);
    }
    // Exact counts, so an extra reliable message taken in by these drains fails the test as well.
    EXPECT_EQ(reliable, 2u);
    EXPECT_EQ(snapshots, 1u);
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });

  // Neither the join nor the snapshot has this spelling. The snapshot's callsign is "ace", so the
  // check also shows that it does not replace the handle.
  EXPECT_EQ(state.session.server_handle, "Ace");
  EXPECT_EQ(state.session.local_player_id, "p1");
  // Found by way of the membership: local player p1, then its aircraft ac-1.
  EXPECT_EQ(local_aircraft_id(state.session), "ac-1");
  const std::string line = format_session_status_line(state.session, state.fleet);
  // The space at the end of the searched text keeps tick=1234 from matching a longer number such
  // as 12345.
  EXPECT_NE(line.find("player=p1 aircraft=ac-1 state=spawned session=session-alpha tick=1234 "), std::string::npos)
      << line;
  EXPECT_NE(line.find("| authoritative snapshot received |"), std::string::npos) << line;
  // The status carries the snapshot's own tick.
  EXPECT_EQ(state.session.status_tick, 1234u);
}

}  // namespace
}  // namespace tavu::state::testing
