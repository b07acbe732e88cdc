// The game session against the client's own network client, in process: the
// other requests, the ends of a connection, and reading the client's uplinks.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json/write.h"
#include "tests/net/test_game_session_fixture.h"

namespace tavu::net::testing {
namespace {

using namespace std::chrono_literals;
using peers::TestGameSessionOptions;

// ---- the other requests

TEST_F(TestGameSessionTest, AnswersSideFieldTextCommandAndChat) {
  start();
  const peers::SessionWorld& world = session_->session_world();
  // The test picks index 1 of both lists, so each needs two entries; the assertions stop it before
  // an out-of-range read.
  ASSERT_GE(world.sides.size(), 2u);
  ASSERT_GE(world.fields.size(), 2u);
  const std::string side = world.sides[1].side_id;
  const std::string field = world.fields[1].field_id;
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await joined(h));
        // The order of these requests matters: the acknowledgements are compared as one ordered
        // list, the chat's audience depends on the side chosen before it, and the spawn uses the
        // field chosen before it.
        EXPECT_TRUE(h.send(NetworkCommand::SelectSide{side}));
        EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{field}));
        // A field the world does not have. It must be refused without replacing the valid choice
        // made just before, which the spawn below still relies on.
        EXPECT_TRUE(h.send(NetworkCommand::SelectSpawnField{"field/nowhere"}));
        EXPECT_TRUE(h.send(NetworkCommand::TextCommand{"status"}));
        EXPECT_TRUE(h.send(NetworkCommand::Chat{protocol::ChatChannel::Team, "on my way"}));
        EXPECT_TRUE(h.send(NetworkCommand::Spawn{}));
        // Waits for the server's aircraft and for the client's newest snapshot to show it, since
        // the snapshot arrives later than the change it reports. The result is not checked here;
        // the assertions after play() show what is missing.
        co_await until(h, [&] {
          return session_->aircraft() != nullptr &&
                 updates_of<protocol::SessionSnapshot>().back()->aircraft.size() == 1;
        });
      },
      settings());
  const auto acks = ack_details();
  // Seven requests, counting the join, give six acknowledgements: the unknown field appears only
  // among the rejections, as the single "join_denied" below.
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
  // The body sends nothing and only waits, so the connection ends through the script in the
  // options and not through a request from the client.
  play(
      [&](NetworkClientHandle& h) -> asio::awaitable<void> {
        EXPECT_TRUE(co_await until(h, [&] { return !failures_.empty(); }));
      },
      settings());
  ASSERT_FALSE(failures_.empty());
  // Searches for the reason inside the failure text, so the client may put its own words around
  // it.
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
        // Polls the session directly instead of using until(), because the condition depends on
        // the server alone and no client event is needed. The five seconds bound the wait if the
        // session never ends.
        const auto until_time = std::chrono::steady_clock::now() + 5s;
        while (session_->running() && std::chrono::steady_clock::now() < until_time) co_await peers::sleep_for(2ms);
        // Has to be checked inside the body: run_game() stops the session as soon as the body
        // returns, and after that the check would pass whatever the client's departure had done.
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
  // Builds the text with the client's own writer, envelope included, so the cases below test the
  // writer and the session's reader against each other without a network.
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
  // Each name is the message type the reader must report for that text. The authenticate case has
  // to stay at index 1, because its credential is read again after the loop.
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
  // The reference points into the result held by `a`, which therefore has to outlive the checks on
  // it.
  const auto& credential = std::get<peers::UplinkAuthenticate>(a->message).credential;
  EXPECT_EQ(credential.kind, "access_token");
  EXPECT_EQ(credential.access_token, "tok");

  TickControlInput input;
  input.tick = 77;
  input.aircraft_id = "a1";
  // Every axis has a different value, so two swapped fields would show. The throttle of 200 is
  // above 127, so a reader that squeezed it into a signed byte would fail.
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
  // The text above leaves this field out, and a missing toggle must read as false instead of
  // making the frame invalid.
  EXPECT_FALSE(early->controls.toggle_ignition);
  // In order: no text, cut-off JSON, an unknown message type, a negative tick with empty controls,
  // and a throttle one above 255. Cut down to eight bits, 256 would become 0, so the reader has to
  // refuse the number and not wrap it.
  const char* bad[] = {
      "",
      "{",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"fly_away","payload":{}}}})",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":-1,"aircraft_id":"a1","controls":{}}}}})",
      R"({"type":"envelope","payload":{"version":10,"message":{"type":"control_input","payload":{"tick":1,"aircraft_id":"a1","controls":{"pitch":0,"roll":0,"yaw":0,"throttle":256,"fire_primary":false,"fire_secondary":false}}}}})",
  };
  // Both readers must refuse every text, so a bad frame is not accepted merely because it arrived
  // at the other reader.
  for (const char* text : bad) {
    EXPECT_FALSE(peers::read_input_uplink(text)) << text;
    EXPECT_FALSE(peers::read_reliable_uplink(text)) << text;
  }
  // The lane text is a bare object without the envelope that the frames above use, and it has a
  // reader of its own.
  auto lane = peers::read_uplink_lane(R"({"lane":"input_uplink"})");
  ASSERT_TRUE(lane);
  EXPECT_EQ(*lane, "input_uplink");
}

}  // namespace
}  // namespace tavu::net::testing
