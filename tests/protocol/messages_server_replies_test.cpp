/*
 * Checks the decoding of the server's replies: ack and reject, with the spawn details nested
 * inside them, and the two answers to authentication. Each test builds the expected records and
 * passes a table to run_cases, which reads every payload directly and from a buffered value.
 * Expected reasons come from rejection_code_from_text, so a payload has to give the same code as
 * that lookup, including for texts it does not know.
 */
#include "tests/protocol/messages_routes.h"

#include "client/protocol/server_replies.h"

namespace {

using namespace tavu::protocol;
using namespace tavu::protocol::testing;

TEST(MessagesServerReplies, Ack) {
  // The fourth member is absent, as in the object case that leaves it out; the array case fills it
  // with "red".
  const SpawnAssignment spawn{"a1", "f1", "s1", std::nullopt};
  // Only the detail is required. In the array form it is the second item, so null has to hold the
  // place of the correlation id, while the spawn assignment may be left off the end: [null,"ok"]
  // reads, but ["c"] ends before the detail and gives length 1 against 3. An error inside the
  // assignment names that struct and its own count, here 2 against 4, and not the ack around it.
  run_cases<ServerAck>({
      {R"({"detail":"ok"})", ServerAck{std::nullopt, "ok", std::nullopt}},
      {R"({"detail":"ok","correlation_id":null,"spawn_assignment":null})", ServerAck{std::nullopt, "ok", std::nullopt}},
      {R"({"correlation_id":"c","detail":"spawned","spawn_assignment":{"aircraft_id":"a1","field_id":"f1","slot_id":"s1"}})",
       ServerAck{"c", "spawned", spawn}},
      {R"({"detail":"ok","spawn_assignment":["a1","f1","s1","red"],"x":[1,{}]})",
       ServerAck{std::nullopt, "ok", SpawnAssignment{"a1", "f1", "s1", "red"}}},
      {R"({"detail":"ok","correlation_id":5})", {}, "invalid type: integer `5`, expected a string"},
      {R"({})", {}, "missing field `detail`"},
      {R"({"detail":null})", {}, "invalid type: null, expected a string"},
      {R"({"detail":"a","detail":"a"})", {}, "duplicate field `detail`"},
      {R"([null,"ok"])", ServerAck{std::nullopt, "ok", std::nullopt}},
      {R"(["c"])", {}, "invalid length 1, expected struct ServerAck with 3 elements"},
      {R"([null,"ok",null,null])", {}, too_long_direct(), too_long_buffered(4, 3)},
      {R"({"detail":"ok","spawn_assignment":["a1","f1"]})",
       {},
       "invalid length 2, expected struct SpawnAssignment with 4 elements"},
      {R"("ok")", {}, R"(invalid type: string "ok", expected struct ServerAck)"},
  });
}

TEST(MessagesServerReplies, Reject) {
  const auto code = rejection_code_from_text;
  // Any string is accepted as a reason: "Arena_full" and "" are not known codes, yet both read and
  // are kept, while the number 3 is refused for its type. The reason is second in the array form,
  // and the two members after it may be left off. A null spawn_rejection reads the same as a
  // missing one.
  run_cases<ServerReject>({
      {R"({"reason":"arena_full"})", ServerReject{std::nullopt, code("arena_full"), std::nullopt, std::nullopt}},
      {R"({"reason":"Arena_full","detail":"busy"})",
       ServerReject{std::nullopt, code("Arena_full"), "busy", std::nullopt}},
      {R"({"reason":""})", ServerReject{std::nullopt, code(""), std::nullopt, std::nullopt}},
      {R"({"reason":3})", {}, "invalid type: integer `3`, expected a string"},
      {R"({"detail":"x"})", {}, "missing field `reason`"},
      {R"({"reason":"x","detail":"a","detail":"b"})", {}, "duplicate field `detail`"},
      {R"({"reason":"field_full","spawn_rejection":null,"other":{"k":[null]}})",
       ServerReject{std::nullopt, code("field_full"), std::nullopt, std::nullopt}},
      {R"([null,"arena_full"])", ServerReject{std::nullopt, code("arena_full"), std::nullopt, std::nullopt}},
      {R"(["c"])", {}, "invalid length 1, expected struct ServerReject with 4 elements"},
      {R"([null,"arena_full",null,null,null])", {}, too_long_direct(), too_long_buffered(5, 4)},
      {R"([])", {}, "invalid length 0, expected struct ServerReject with 4 elements"},
  });
  // The table compares whole records; this looks into the code to show that an upper-case text is
  // Unknown and keeps its letters on the buffered route.
  auto unknown = read_route<ServerReject>(R"({"reason":"AUTH_REQUIRED"})", true);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->reason.kind, RejectionCodeKind::Unknown);
  EXPECT_EQ(rejection_code_text(unknown->reason), "AUTH_REQUIRED");
}

TEST(MessagesServerReplies, SpawnRejectionInsideAReject) {
  // The other members match what the payload helper below writes, so a comparison turns on the
  // nested rejection alone.
  const auto reject = [](std::optional<SpawnRejection> r) {
    return ServerReject{std::nullopt, rejection_code_from_text("field_full"), std::nullopt, std::move(r)};
  };
  // The argument goes in as raw JSON, so it can be an object, an array or a bare number such as 7.
  const auto with = [](std::string_view sr) {
    return fmt::format(R"({{"reason":"field_full","spawn_rejection":{}}})", sr);
  };
  // Capacity 4, none available, 1 reserved and 3 occupied. The four counts differ, so two of them
  // read in the wrong order fail the comparison.
  const SpawnFieldAvailability avail{"f1", 4, 0, 1, 3};
  // Both flags are required, while the side and the availability may be missing or null. A short
  // array reports the index of the first required member it lacks: ["f1"] and ["f1",null] both
  // give 2, because the side at index 1 may be absent but the flag at index 2 may not, and three
  // items give 3 for the second flag. Flags must be real booleans, so neither 1 nor "true" will
  // do. The capacity is a u32: -1 is an invalid value, 1.5 an invalid type.
  run_cases<ServerReject>({
      {with(R"({"field_id":"f1","selected_field_full":true,"all_same_side_spawn_fields_full":false})"),
       reject(SpawnRejection{"f1", std::nullopt, true, false, std::nullopt})},
      {with(R"({"field_id":"f1","side_id":null,"availability":null,"selected_field_full":true,)"
            R"("all_same_side_spawn_fields_full":false,"more":[]})"),
       reject(SpawnRejection{"f1", std::nullopt, true, false, std::nullopt})},
      {with(R"({"field_id":"f1","side_id":"red","selected_field_full":false,"all_same_side_spawn_fields_full":true,)"
            R"("availability":{"field_id":"f1","spawn_slot_capacity":4,"available_spawn_slot_count":0,)"
            R"("reserved_spawn_slot_count":1,"occupied_spawn_slot_count":3}})"),
       reject(SpawnRejection{"f1", "red", false, true, avail})},
      {with(R"(["f1",null,true,false,["f1",4,0,1,3]])"),
       reject(SpawnRejection{"f1", std::nullopt, true, false, avail})},
      {with(R"({"field_id":"f1","all_same_side_spawn_fields_full":false})"), {}, "missing field `selected_field_full`"},
      {with(R"({"field_id":"f1","selected_field_full":1,"all_same_side_spawn_fields_full":false})"),
       {},
       "invalid type: integer `1`, expected a boolean"},
      {with(R"({"field_id":"f1","selected_field_full":"true","all_same_side_spawn_fields_full":false})"),
       {},
       R"(invalid type: string "true", expected a boolean)"},
      {with(R"(["f1",null,true,false])"), reject(SpawnRejection{"f1", std::nullopt, true, false, std::nullopt})},
      {with(R"([])"), {}, "invalid length 0, expected struct SpawnRejection with 5 elements"},
      {with(R"(["f1"])"), {}, "invalid length 2, expected struct SpawnRejection with 5 elements"},
      {with(R"(["f1",null])"), {}, "invalid length 2, expected struct SpawnRejection with 5 elements"},
      {with(R"(["f1",null,true])"), {}, "invalid length 3, expected struct SpawnRejection with 5 elements"},
      {with(R"(["f1",null,true,false,null,null])"), {}, too_long_direct(), too_long_buffered(6, 5)},
      {with(R"(["f1",null,true,false,["f1",-1,0,0,0]])"), {}, "invalid value: integer `-1`, expected u32"},
      {with(R"(["f1",null,true,false,["f1",1.5,0,0,0]])"), {}, "invalid type: floating point `1.5`, expected u32"},
      {with(R"(7)"), {}, "invalid type: integer `7`, expected struct SpawnRejection"},
  });
}

// The record expected from the required members alone; a case passes the token or the avatar only
// when its payload adds them.
ServerAuthenticationAck ack(std::optional<std::string> token = std::nullopt,
                            std::optional<AccountAvatarSnapshot> avatar = std::nullopt) {
  // The display handle is a single space and must come back as one, so a reader that trimmed it
  // would fail.
  return ServerAuthenticationAck{std::nullopt, 7, " ", "ace", "0.3.2", "t0", std::move(token), std::move(avatar)};
}

TEST(MessagesServerReplies, AuthenticationAck) {
  // A run of members without braces, so that a case can put optional keys in front of it and close
  // the object itself. Those keys therefore end with a comma.
  const std::string required =
      R"("account_id":7,"handle_display":" ","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"t0")";
  const std::string expect8 = "struct ServerAuthenticationAck with 8 elements";
  // The largest u64 as an id, which would be lost in a signed 64-bit integer or rounded in a
  // double.
  auto max_id = ack();
  max_id.account_id = 18446744073709551615ULL;
  // An avatar of [] is present with its member at the default, which is not the same as null or no
  // avatar. The token and the avatar are the last two of eight items, so arrays of six or seven
  // items read and five fail. A bad value is reported as soon as it is met: {"account_id":-1}
  // gives the range error and not the missing members. If the values are good, the first missing
  // member in order is named, so account_id comes before authenticated_at.
  run_cases<ServerAuthenticationAck>({
      {"{" + required + "}", ack()},
      {R"({"correlation_id":null,"local_resume_token":null,"avatar":null,)" + required + "}", ack()},
      {R"({"avatar":{"image_url":"https://x/a.png"},"local_resume_token":"rt",)" + required + "}",
       ack("rt", AccountAvatarSnapshot{"https://x/a.png"})},
      {R"({"avatar":[],)" + required + "}", ack(std::nullopt, AccountAvatarSnapshot{})},
      {R"({"avatar":5,)" + required + "}", {}, "invalid type: integer `5`, expected struct AccountAvatarSnapshot"},
      {R"([null,7," ","ace","0.3.2","t0"])", ack()},
      {R"([null,7," ","ace","0.3.2","t0","rt"])", ack("rt")},
      {R"([null,7," ","ace","0.3.2","t0","rt",null])", ack("rt")},
      {R"([null,7," ","ace","0.3.2"])", {}, "invalid length 5, expected " + expect8},
      {R"([])", {}, "invalid length 0, expected " + expect8},
      {R"([null,7," ","ace","0.3.2","t0","rt",null,null])", {}, too_long_direct(), too_long_buffered(9, 8)},
      {R"({"account_id":18446744073709551615,"handle_display":" ","handle_normalized":"ace","client_version":"0.3.2",)"
       R"("authenticated_at":"t0"})",
       max_id},
      {R"({"account_id":-1})", {}, "invalid value: integer `-1`, expected u64"},
      {R"({"account_id":2.5})", {}, "invalid type: floating point `2.5`, expected u64"},
      {R"({"account_id":"7"})", {}, R"(invalid type: string "7", expected u64)"},
      {R"({"account_id":null})", {}, "invalid type: null, expected u64"},
      {R"({"handle_display":"a","handle_display":"a"})", {}, "duplicate field `handle_display`"},
      {R"({"handle_display":"a","handle_normalized":"a","client_version":"v"})", {}, "missing field `account_id`"},
      {R"({"account_id":1,"handle_display":null})", {}, "invalid type: null, expected a string"},
  });
}

TEST(MessagesServerReplies, AuthenticationReject) {
  const auto code = rejection_code_from_text;
  const std::string expect3 = "struct ServerAuthenticationReject with 3 elements";
  // As with a reject, an unlisted or empty code reads and keeps its text. Keys are case-sensitive:
  // "Code" is skipped as unknown, and the error is then the missing `code`. Null may stand for the
  // correlation id but not for the code. In the array form the code is second and the detail may
  // be left off, so [null,"arena_full"] reads while [null] gives length 1 against 3.
  run_cases<ServerAuthenticationReject>({
      {R"({"code":"arena_full"})", ServerAuthenticationReject{std::nullopt, code("arena_full"), std::nullopt}},
      {R"({"code":"AUTH_REQUIRED","detail":"d","correlation_id":"c"})",
       ServerAuthenticationReject{"c", code("AUTH_REQUIRED"), "d"}},
      {R"({"code":""})", ServerAuthenticationReject{std::nullopt, code(""), std::nullopt}},
      {R"({"code":"no_such_code","x":{"y":[true]}})",
       ServerAuthenticationReject{std::nullopt, code("no_such_code"), std::nullopt}},
      {R"({"Code":"arena_full"})", {}, "missing field `code`"},
      {R"({"code":null})", {}, "invalid type: null, expected a string"},
      {R"({"code":5})", {}, "invalid type: integer `5`, expected a string"},
      {R"({"code":"a","code":"a"})", {}, "duplicate field `code`"},
      {R"([null,"arena_full"])", ServerAuthenticationReject{std::nullopt, code("arena_full"), std::nullopt}},
      {R"([null,"arena_full","d"])", ServerAuthenticationReject{std::nullopt, code("arena_full"), "d"}},
      {R"([null])", {}, "invalid length 1, expected " + expect3},
      {R"([null,"a","d",null])", {}, too_long_direct(), too_long_buffered(4, 3)},
  });
}

}  // namespace
