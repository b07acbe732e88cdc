// The nine kinds of server reliable message and their tagging, on both routes.
#include "tests/protocol/messages_routes.h"

#include "client/protocol/server_messages.h"

namespace {

using namespace tavu::protocol;
using namespace tavu::protocol::testing;

const std::string kAckPayload = R"({"detail":"ok"})";
// What {"detail":"ok"} reads as, with both optional members absent; the tagging test compares
// against it.
const ServerReliableMessage kAck = ServerAck{std::nullopt, "ok", std::nullopt};

// The status lives on the heap and its pointer is moved into the message, so it is filled in
// first. The values match the replay_status payload in the test of every kind.
ServerReliableMessage replay_status() {
  auto status = std::make_unique<ReplayCaptureStatus>();
  status->session_id = "s1";
  status->state = ReplayCaptureState::Complete;
  status->capture_id = "c9";
  return ServerReliableMessage(std::move(status));
}

// Reads on the direct route. A failed read is recorded without stopping the test, and a default
// message is returned so that the caller can go on; a mismatch reported after that may only be a
// result of the first failure.
ServerReliableMessage read_ok(std::string_view text) {
  auto r = json::read_document<ServerReliableMessage>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().display());
  return r ? std::move(*r) : ServerReliableMessage{};
}

// Returns the message without its line and column. An empty string means that the read succeeded,
// which the case tables rely on.
std::string read_error(std::string_view text) {
  auto r = json::read_document<ServerReliableMessage>(text);
  return r ? std::string() : r.error().message;
}

// Takes the same text in two steps: it is parsed into a generic value, and the message is then
// decoded from that value. The text must be well-formed JSON, since the errors of interest come
// from the second step.
std::string read_value_error(std::string_view text) {
  json::Reader reader(text);
  auto v = reader.read_value();
  EXPECT_TRUE(v.has_value());
  auto r = read_server_reliable_message_value(*v);
  return r ? std::string() : r.error().message;
}

TEST(MessagesServerReliable, EveryKindByName) {
  struct Case {
    const char* name;
    std::string payload;
    ServerReliableMessageKind kind;
  };
  // The name serves both as the wire tag and as the expected result of
  // server_reliable_message_name. The chat payload is given as an array, the others as objects.
  const std::vector<Case> cases = {
      {"ack", kAckPayload, ServerReliableMessageKind::Ack},
      {"reject", R"({"reason":"arena_full"})", ServerReliableMessageKind::Reject},
      {"auth_ack",
       R"({"account_id":1,"handle_display":"a","handle_normalized":"a","client_version":"v","authenticated_at":"t"})",
       ServerReliableMessageKind::AuthAck},
      {"auth_reject", R"({"code":"auth_required"})", ServerReliableMessageKind::AuthReject},
      {"chat", R"(["m","s",1,"c","team",null,"hi","t"])", ServerReliableMessageKind::Chat},
      {"leaderboard_snapshot", R"({"rows":[]})", ServerReliableMessageKind::LeaderboardSnapshot},
      {"notice", R"({"detail":"n"})", ServerReliableMessageKind::Notice},
      {"session_lifecycle", R"({"session_id":"s","state":"closed"})", ServerReliableMessageKind::SessionLifecycle},
      {"replay_status", R"({"session_id":"s1","state":"complete","capture_id":"c9"})",
       ServerReliableMessageKind::ReplayStatus},
  };
  for (const auto& c : cases) {
    const auto a = read_ok(fmt::format(R"({{"type":"{}","payload":{}}})", c.name, c.payload));
    // With the payload first, the reader cannot know which record to build until the type arrives,
    // so the payload has to be kept until then.
    const auto b = read_ok(fmt::format(R"({{"payload":{},"type":"{}"}})", c.payload, c.name));
    // The array form has no keys: the tag is the first item and the payload the second.
    const auto d = read_ok(fmt::format(R"(["{}",{}])", c.name, c.payload));
    EXPECT_EQ(a.kind(), c.kind) << c.name;
    EXPECT_EQ(server_reliable_message_name(a.kind()), c.name);
    EXPECT_TRUE(a == b) << c.name;
    EXPECT_TRUE(a == d) << c.name;
  }
  // The two sides own separate status objects, so they are equal only if the contents are compared
  // and not the pointers. The payload array also stops after three of its 40 members.
  EXPECT_TRUE(read_ok(R"({"type":"replay_status","payload":["s1","complete","c9"]})") == replay_status());
}

TEST(MessagesServerReliable, TaggingRules) {
  const std::string names =
      "expected one of `ack`, `reject`, `auth_ack`, `auth_reject`, `chat`, `leaderboard_snapshot`, `notice`, "
      "`session_lifecycle`, `replay_status`";
  // Other keys anywhere, whatever their value.
  EXPECT_TRUE(read_ok(R"({"a":1,"type":"ack","b":{"c":[1]},"payload":{"detail":"ok"},"d":[null]})") == kAck);
  // The tag may also be a map with the kind as its one key and null as its value, here arriving
  // after the payload.
  EXPECT_TRUE(read_ok(R"({"payload":{"detail":"ok"},"z":"x","type":{"ack":null}})") == kAck);
  struct Case {
    std::string text;
    std::string direct;
    std::string buffered;  // the same message read from a kept value
  };
  // The two columns differ in three ways. A third array item is trailing characters in a text, but
  // a length of 3 against 2 in a kept value. A number as the tag is refused in a text, while a
  // kept value takes it as an index from 0 to 8, so 0 reads and 9 is out of range. The tag
  // {"ack":{}} is refused in a text and read from a kept value.
  const std::vector<Case> cases = {
      {R"({"type":"ack"})", "missing field `payload`", "missing field `payload`"},
      {R"({"payload":{"detail":"ok"}})", "missing field `type`", "missing field `type`"},
      {R"({"type":"ack","type":"ack","payload":{"detail":"ok"}})", "duplicate field `type`", "duplicate field `type`"},
      {R"({"type":"ack","payload":{"detail":"ok"},"payload":{}})", "duplicate field `payload`",
       "duplicate field `payload`"},
      {R"({"type":"Ack","payload":{}})", "unknown variant `Ack`, " + names, "unknown variant `Ack`, " + names},
      {R"({"type":"acknowledge","payload":{}})", "unknown variant `acknowledge`, " + names,
       "unknown variant `acknowledge`, " + names},
      {R"(["ack"])", "invalid length 1, expected adjacently tagged enum ServerReliableMessage",
       "invalid length 1, expected adjacently tagged enum ServerReliableMessage"},
      {R"([])", "invalid length 0, expected adjacently tagged enum ServerReliableMessage",
       "invalid length 0, expected adjacently tagged enum ServerReliableMessage"},
      {R"(["ack",{"detail":"ok"},null])", "trailing characters", "invalid length 3, expected 2 elements in sequence"},
      {R"([0,{"detail":"ok"}])", "invalid type: integer `0`, expected variant identifier", ""},
      {R"([9,{"detail":"ok"}])", "invalid type: integer `9`, expected variant identifier",
       "invalid value: integer `9`, expected variant index 0 <= i < 9"},
      {R"({"type":{"ack":{}},"payload":{"detail":"ok"}})", "invalid type: map, expected unit", ""},
      {R"("ack")", R"(invalid type: string "ack", expected adjacently tagged enum ServerReliableMessage)",
       R"(invalid type: string "ack", expected adjacently tagged enum ServerReliableMessage)"},
      {R"({"type":"ack","payload":{}})", "missing field `detail`", "missing field `detail`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.text), c.direct) << c.text;
    EXPECT_EQ(read_value_error(c.text), c.buffered) << c.text;
  }
  // The table shows only that index 0 reads without error from a kept value; this checks that the
  // result is the ack with its detail.
  json::Reader reader(R"([0,{"detail":"ok"}])");
  auto kept = reader.read_value();
  ASSERT_TRUE(kept);
  auto by_index = read_server_reliable_message_value(*kept);
  ASSERT_TRUE(by_index);
  EXPECT_TRUE(*by_index == kAck);
}

TEST(MessagesServerReliable, ReplayStatusIsOwnedAndMoves) {
  ServerReliableMessage m = replay_status();
  // The move hands over ownership of the status, so from here on it is looked at through the new
  // message only.
  ServerReliableMessage moved = std::move(m);
  // std::get throws if the message holds another kind, which would fail the test here.
  const auto& box = std::get<ReplayCaptureStatusBox>(moved);
  // Stops the test on an empty box before the lines below dereference it.
  ASSERT_TRUE(box);
  EXPECT_EQ(box->capture_id, "c9");
  EXPECT_EQ(replay_capture_state_name(box->state), "Complete");
}

}  // namespace
