/*
 * Checks the decoding of a server chat message from an object, from an array of eight items and
 * from a buffered value. One helper builds the expected record and the other a payload with the
 * same fixed values, so many cases spell out only the channel, the side or an extra key. The last
 * test reads a single payload directly and looks at its text.
 */
#include "tests/protocol/messages_routes.h"

#include "client/protocol/server_chat.h"

namespace {

using namespace tavu::protocol;
using namespace tavu::protocol::testing;

// The fixed values must match those in chat_with(), or the cases that pair the two fail. The side
// is absent by default, which is also what a null or missing audience_side_id reads as.
ServerChatMessage chat(ChatChannel channel, std::optional<std::string> side = std::nullopt, std::string text = "hi") {
  return ServerChatMessage{"m1", "s1", 42, "ace", channel, std::move(side), std::move(text), "t0"};
}

// The required members around whatever `channel` and friends the case adds.
std::string chat_with(std::string_view extra) {
  // The object is closed right after the extra text, which therefore brings its own leading comma.
  // The channel is left out on purpose of the default: without it a message reads as Global.
  return fmt::format(
      R"({{"message_id":"m1","session_id":"s1","account_id":42,"callsign":"ace","text":"hi","created_at":"t0"{}}})",
      extra);
}

TEST(MessagesServerChat, Cases) {
  // The {} takes the refused name. The pattern is a run-time string, which fmt cannot check while
  // compiling, so it has to be wrapped in fmt::runtime.
  const std::string unknown_channel = "unknown variant `{}`, expected `global` or `team`";
  // A short array is reported at the first required member it lacks. After "ace" both the channel
  // and the side may be absent, so four, five and six items all give "invalid length 6", the index
  // of the text. The channel is a name or a map with one key holding null; an empty map or two
  // keys fail on both routes, with different messages.
  run_cases<ServerChatMessage>({
      {chat_with(""), chat(ChatChannel::Global)},
      {chat_with(R"(,"audience_side_id":null)"), chat(ChatChannel::Global)},
      {chat_with(R"(,"audience_side_id":"red","channel":"team")"), chat(ChatChannel::Team, "red")},
      {chat_with(R"(,"channel":"Team")"), {}, fmt::format(fmt::runtime(unknown_channel), "Team")},
      {chat_with(R"(,"channel":"TEAM")"), {}, fmt::format(fmt::runtime(unknown_channel), "TEAM")},
      {chat_with(R"(,"channel":"all")"), {}, fmt::format(fmt::runtime(unknown_channel), "all")},
      {chat_with(R"(,"channel":{"global":null})"), chat(ChatChannel::Global)},
      {chat_with(R"(,"channel":{"team":{}})"), chat(ChatChannel::Team), "invalid type: map, expected unit", ""},
      {chat_with(R"(,"channel":{"team":null,"global":null})"),
       {},
       "expected value",
       "invalid value: map, expected map with a single key"},
      {chat_with(R"(,"channel":{})"), {}, "expected value", "invalid value: map, expected map with a single key"},
      {chat_with(R"(,"channel":{"team":true})"), {}, "invalid type: boolean `true`, expected unit"},
      {chat_with(R"(,"channel":null)"), {}, "expected value", "invalid type: null, expected string or map"},
      {chat_with(R"(,"channel":1)"), {}, "expected value", "invalid type: integer `1`, expected string or map"},
      {chat_with(R"(,"channel":"team","channel":"team")"), {}, "duplicate field `channel`"},
      {chat_with(R"(,"extra":{"deep":[1,{"x":null}]})"), chat(ChatChannel::Global)},
      {R"(["m1","s1",42,"ace","team",null,"hi","t0"])", chat(ChatChannel::Team)},
      {R"(["m1","s1",42,"ace"])", {}, "invalid length 6, expected struct ServerChatMessage with 8 elements"},
      {R"(["m1","s1",42,"ace","team"])", {}, "invalid length 6, expected struct ServerChatMessage with 8 elements"},
      {R"(["m1","s1",42,"ace","team",null])",
       {},
       "invalid length 6, expected struct ServerChatMessage with 8 elements"},
      {R"(["m1","s1",42,"ace","team",null,"hi"])",
       {},
       "invalid length 7, expected struct ServerChatMessage with 8 elements"},
      {R"(["m1","s1"])", {}, "invalid length 2, expected struct ServerChatMessage with 8 elements"},
      {R"(["m1","s1",42,"ace","team",null,"hi","t0",null])", {}, too_long_direct(), too_long_buffered(9, 8)},
      {R"({"message_id":"m1","account_id":1,"callsign":"c","text":"","channel":"global"})",
       {},
       "missing field `session_id`"},
      {R"({"message_id":"m1","session_id":"s1","account_id":18446744073709551615,"callsign":"ace","text":"",)"
       R"("created_at":"t0"})",
       ServerChatMessage{"m1", "s1", 18446744073709551615ULL, "ace", ChatChannel::Global, std::nullopt, "", "t0"}},
      {R"({"message_id":"m1","session_id":"s1","account_id":-1,"callsign":"ace","text":"","created_at":"t0"})",
       {},
       "invalid value: integer `-1`, expected u64"},
      {R"({"message_id":"m1","session_id":"s1","account_id":1.5,"callsign":"ace","text":"","created_at":"t0"})",
       {},
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"message_id":"m1","session_id":"s1","account_id":1,"callsign":"ace","text":null,"created_at":"t0"})",
       {},
       "invalid type: null, expected a string"},
      {R"("chat")", {}, R"(invalid type: string "chat", expected struct ServerChatMessage)"},
  });
}

TEST(MessagesServerChat, EmptyTextHasNoBytes) {
  // The payload is built twice, once to edit and once to search, and the position holds because
  // both strings are equal. The length 4 covers hi with its two quotes, which are replaced by an
  // empty JSON string.
  auto r = read_route<ServerChatMessage>(chat_with("").replace(chat_with("").find(R"("hi")"), 4, R"("")"), false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text.size(), 0U);
}

}  // namespace
