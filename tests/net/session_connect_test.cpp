// The session against the test game server: opening messages, commands,
// downlink delivery and orderly shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/net/session_fixture.h"

namespace tavu::net::testing {
namespace {

// The tests compare these texts byte for byte with what arrived, so key order and spacing matter.
// The callsign and session id here must match the values that settings() fills in.
constexpr std::string_view kHello =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"hello","payload":{"callsign":"ace"}}}})";
constexpr std::string_view kJoin =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"join_session","payload":{"session_id":"session-alpha"}}}})";
constexpr std::string_view kSpawn =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"spawn","payload":{}}}})";

// Pastes the message in verbatim, without escaping, so the caller passes finished JSON. The
// closing braces end the payload and then the outer object.
std::string envelope(std::string_view message) {
  return std::string(R"({"type":"envelope","payload":{"version":10,"message":)") + std::string(message) + "}}";
}

using SessionConnect = SessionFixture;

// Starts the client directly instead of through connect_client, because a token and auto spawn
// make the opening longer than the three frames that helper waits for.
TEST_F(SessionConnect, OpeningMessagesInOrderAndAnswersReachTheMainLoop) {
  start_server();
  auto s = settings();
  // A token adds the authenticate message between hello and join; auto_spawn adds the spawn after
  // join.
  s.access_token = support::SecretText("tok-123");
  s.auto_spawn = true;
  run([&]() -> asio::awaitable<void> {
    auto h = start_network_client(s);
    EXPECT_TRUE(h);
    if (!h) co_return;
    auto accepted = co_await server_->accept_client();
    EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
    // Five frames: the lane frame, then hello, authenticate, join and spawn.
    EXPECT_TRUE(co_await wait_uplink(kReliableUp, 5));
    EXPECT_TRUE(co_await wait_uplink(kInputUp, 1));
    EXPECT_EQ(as_text(uplink(kReliableUp).at(0)), R"({"lane":"reliable_uplink"})");
    EXPECT_EQ(as_text(uplink(kInputUp).at(0)), R"({"lane":"input_uplink"})");
    const std::vector<std::string> expected = {
        std::string(kHello),
        envelope(
            R"({"type":"authenticate","payload":{"credential":{"kind":"access_token","access_token":"tok-123"},"client_version":"0.3.2","protocol_version":10}})"),
        std::string(kJoin), std::string(kSpawn)};
    // uplink_texts leaves out the lane frame, so four texts remain of the five frames.
    EXPECT_EQ(uplink_texts(kReliableUp), expected);

    EXPECT_TRUE(co_await server_->send_frame(DownLane::Reliable, peers::text_bytes(kAuthAck)));
    EXPECT_TRUE(co_await server_->send_frame(DownLane::Reliable, peers::text_bytes(kJoinAck)));
    EXPECT_TRUE(co_await server_->send_frame(DownLane::Update, peers::text_bytes(kEmptySnapshot)));
    const auto before_read = std::chrono::steady_clock::now();
    // The two lanes are counted separately, since nothing fixes the order in which events from
    // different streams arrive. Order is checked within the reliable lane alone.
    EXPECT_TRUE(co_await drain_until(*h, [&] {
      return events_of<NetworkEvent::Reliable>().size() == 2 && events_of<NetworkEvent::Update>().size() == 1;
    }));
    const auto reliable = events_of<NetworkEvent::Reliable>();
    // An EXPECT that fails lets the body go on, so the size is tested again before indexing.
    if (reliable.size() == 2) {
      EXPECT_EQ(reliable[0]->frame.envelope().message.kind(), protocol::ServerReliableMessageKind::AuthAck);
      EXPECT_EQ(reliable[1]->frame.envelope().message.kind(), protocol::ServerReliableMessageKind::Ack);
    }
    const auto updates = events_of<NetworkEvent::Update>();
    if (updates.size() == 1) {
      EXPECT_EQ(std::get<protocol::SessionSnapshot>(*updates[0]->frame).tick, 42u);
      // The client's thread may have read the frame before this clock was sampled, as the sends
      // were already done. The second of slack allows for that.
      EXPECT_GE(updates[0]->received_at, before_read - 1s);
    }
    EXPECT_TRUE(failures().empty());
    auto stopped = co_await stop_serving(std::move(*h));
    EXPECT_TRUE(stopped);
  });
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  // Linux lists one entry here for each thread of the process, with the thread's name in its comm
  // file.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread may end between the listing and the open; the read then fails and its entry is
    // skipped.
    if (std::getline(comm, name)) out.push_back(name);
  }
  return out;
}

TEST_F(SessionConnect, WithoutTokenHelloIsFollowedByJoin) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    const auto names = thread_names();
    // The name has 15 characters, the longest that Linux keeps for a thread, so a longer one could
    // not match in full.
    EXPECT_NE(std::find(names.begin(), names.end(), "tavu_client_net"), names.end());
    co_await peers::sleep_for(30ms);  // nothing else follows
    // Comparing the whole list means that an authenticate or spawn arriving during the sleep would
    // fail the test.
    EXPECT_EQ(uplink_texts(kReliableUp), (std::vector<std::string>{std::string(kHello), std::string(kJoin)}));
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

TEST_F(SessionConnect, CommandsBecomeTheirReliableFrames) {
  start_server({.open_update_first = true});
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    // The frames are expected in the order of these sends, so a new command here needs its text at
    // the same place in the expected list.
    EXPECT_TRUE(h->send(NetworkCommand::Spawn{}));
    EXPECT_TRUE(h->send(NetworkCommand::ReturnToReadyRoom{}));
    EXPECT_TRUE(h->send(NetworkCommand::SelectSide{"side_a"}));
    EXPECT_TRUE(h->send(NetworkCommand::SelectSpawnField{"field-2"}));
    EXPECT_TRUE(h->send(NetworkCommand::TextCommand{"/load bomb"}));
    EXPECT_TRUE(h->send(NetworkCommand::Chat{protocol::ChatChannel::Team, "hé!"}));
    // Nine frames: the lane frame, hello, join and the six commands above.
    EXPECT_TRUE(co_await wait_uplink(kReliableUp, 9));
    const auto texts = uplink_texts(kReliableUp);
    const std::vector<std::string> expected = {
        std::string(kHello),
        std::string(kJoin),
        std::string(kSpawn),
        envelope(R"({"type":"return_to_ready_room","payload":{}})"),
        envelope(R"({"type":"select_side","payload":{"side_id":"side_a"}})"),
        envelope(R"({"type":"select_spawn_field","payload":{"field_id":"field-2"}})"),
        envelope(R"({"type":"text_command","payload":{"lane":"command","text":"/load bomb"}})"),
        envelope(R"({"type":"chat","payload":{"channel":"team","text":"hé!"}})"),
    };
    EXPECT_EQ(texts, expected);
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

TEST_F(SessionConnect, DownlinkFramesSplitOrPackedArriveWholeAndInOrder) {
  start_server();
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(settings());
    if (!h) co_return;
    // One frame in 7-byte pieces, each in its own packet.
    EXPECT_TRUE(co_await server_->send_split(DownLane::Update, peers::text_bytes(kEmptySnapshot), 7));
    // Three frames in one write.
    std::vector<Bytes> packed;
    // Ticks other than the 42 of the split snapshot let the final list show both order and loss.
    for (int tick : {1, 2, 3}) {
      // Doubled braces are how fmt writes a literal brace; the single pair takes the tick.
      packed.push_back(peers::text_bytes(fmt::format(
          R"({{"type":"snapshot","payload":{{"session_id":"s","tick":{},"members":[],"aircraft":[]}}}})", tick)));
    }
    EXPECT_TRUE(co_await server_->send_packed(DownLane::Update, packed));
    // One split frame and three packed ones make four updates.
    EXPECT_TRUE(co_await drain_until(*h, [&] { return events_of<NetworkEvent::Update>().size() == 4; }));
    std::vector<std::uint32_t> ticks;
    for (const auto* u : events_of<NetworkEvent::Update>()) {
      ticks.push_back(std::get<protocol::SessionSnapshot>(*u->frame).tick);
    }
    EXPECT_EQ(ticks, (std::vector<std::uint32_t>{42, 1, 2, 3}));
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
  });
}

// The main loop stops while an input waits for its tick: the input goes out
// first, then the close with code 0 and "client shutdown".
TEST_F(SessionConnect, ShutdownSendsThePendingInputThenCloses) {
  start_server();
  auto s = settings();
  s.tuning.input_period = 10s;  // the tick never comes by itself
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(s);
    if (!h) co_return;
    protocol::TickControlInput input;
    input.tick = 9;
    input.aircraft_id = "ac-1";
    input.controls.pitch = -5;
    EXPECT_TRUE(h->send(NetworkCommand::ControlInput{input}));
    EXPECT_TRUE(h->send(NetworkCommand::TextCommand{"never sent"}));  // queued behind nothing yet
    // Gives the client's thread time to take the input off the command channel, so that shutdown
    // finds it waiting for its tick.
    co_await peers::sleep_for(50ms);
    EXPECT_TRUE(co_await stop_serving(std::move(*h)));
    // The lane frame and the one input make two. The client has already stopped, so this wait only
    // lets the server finish reading what was sent.
    EXPECT_TRUE(co_await wait_uplink(kInputUp, 2));
    EXPECT_EQ(uplink(kInputUp).size(), 2u);
    if (uplink(kInputUp).size() < 2) co_return;
    // Only pitch was set; the other controls are still written out, with their defaults of zero
    // and false.
    EXPECT_EQ(
        as_text(uplink(kInputUp)[1]),
        envelope(
            R"({"type":"control_input","payload":{"tick":9,"aircraft_id":"ac-1","controls":{"pitch":-5,"roll":0,"yaw":0,"throttle":0,"fire_primary":false,"fire_secondary":false}}})"));
    // Asks the server's side of the connection why it ended, so the code and reason are the ones
    // that crossed the wire.
    auto why = co_await QuicConnection(server_->connection()).closed();
    EXPECT_EQ(why.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(why.code, 0u);
    EXPECT_EQ(why.detail, "client shutdown");
  });
}

TEST_F(SessionConnect, DroppingTheHandleShutsDownTheSameWay) {
  start_server();
  auto s = settings();
  s.tuning.input_period = 10s;
  run([&]() -> asio::awaitable<void> {
    auto h = co_await connect_client(s);
    if (!h) co_return;
    protocol::TickControlInput input;
    input.tick = 3;
    input.aircraft_id = "ac-1";
    EXPECT_TRUE(h->send(NetworkCommand::ControlInput{input}));
    // The drop returns only once the thread has ended and let go of
    // everything it shared with the handle.
    const auto failed_flag = h->thread_failed;
    EXPECT_TRUE(co_await drop_serving(std::move(*h)));
    // A count of one means this copy is the last: the thread and the dropped handle have both
    // released theirs.
    EXPECT_EQ(failed_flag.use_count(), 1);
    // The wait gives up after 5 seconds, less than the 10 second input period, so a regular tick
    // cannot be what delivers the second frame.
    EXPECT_TRUE(co_await wait_uplink(kInputUp, 2));
    auto why = co_await QuicConnection(server_->connection()).closed();
    EXPECT_EQ(why.kind, QuicErrorKind::ApplicationClosed);
    EXPECT_EQ(why.detail, "client shutdown");
  });
}

}  // namespace
}  // namespace tavu::net::testing
