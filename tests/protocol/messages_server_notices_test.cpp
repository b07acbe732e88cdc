/*
 * Checks the decoding of three messages: a plain notice, a leaderboard snapshot with its rows, and
 * a session lifecycle change. Each test hands a table to run_cases, which reads every payload
 * directly and from a buffered value and compares the record or the error. Between them the tables
 * cover object and array forms, missing, repeated and unknown members, and numbers at the edge of
 * their range.
 */
#include "tests/protocol/messages_routes.h"

#include "client/protocol/server_notices.h"

namespace {

using namespace tavu::protocol;
using namespace tavu::protocol::testing;

TEST(MessagesServerNotices, Notice) {
  // The detail may be empty but not null, and a repeated key is refused even when both values
  // agree. With one member the length error says "1 element" without the plural, which
  // too_long_buffered(2, 1) has to produce as well.
  run_cases<ServerNotice>({
      {R"({"detail":""})", ServerNotice{""}},
      {R"(["restart at noon"])", ServerNotice{"restart at noon"}},
      {R"({"detail":null})", {}, "invalid type: null, expected a string"},
      {R"({})", {}, "missing field `detail`"},
      {R"([])", {}, "invalid length 0, expected struct ServerNotice with 1 element"},
      {R"(["a","b"])", {}, too_long_direct(), too_long_buffered(2, 1)},
      {R"({"detail":"a","detail":"a"})", {}, "duplicate field `detail`"},
      {R"(3)", {}, "invalid type: integer `3`, expected struct ServerNotice"},
  });
}

TEST(MessagesServerNotices, Leaderboard) {
  // Rank, account id, callsign, kills and deaths, in the order of the array form; the object case
  // below gives the same values by key in another order.
  const LeaderboardRow ace{1, 42, "ace", 3, 1};
  // The brackets in [[[1,42,"ace",3,1]]] are the snapshot, its list of rows and one row. Rows keep
  // their arrival order, so ranks 2, 1, 1 are neither sorted nor merged. An account id of
  // 18446744073709551616 is one past the largest u64 and is taken as floating point, hence a type
  // error and not a range error. When several members are missing the first in member order is
  // named: callsign, although deaths is absent too.
  run_cases<LeaderboardSnapshot>({
      {R"({"rows":[]})", LeaderboardSnapshot{}},
      {R"([[[1,42,"ace",3,1]]])", LeaderboardSnapshot{{ace}}},
      {R"({"rows":[{"deaths":1,"kills":3,"callsign":"ace","account_id":42,"rank":1,"sixth":[{}]},[1,42,"ace",3,1]]})",
       LeaderboardSnapshot{{ace, ace}}},
      {R"({"rows":[[2,1,"b",0,0],[1,2,"a",0,0],[1,3,"c",0,0]]})",
       LeaderboardSnapshot{{{2, 1, "b", 0, 0}, {1, 2, "a", 0, 0}, {1, 3, "c", 0, 0}}}},
      {R"({"rows":null})", {}, "invalid type: null, expected a sequence"},
      {R"({"rows":{}})", {}, "invalid type: map, expected a sequence"},
      {R"({})", {}, "missing field `rows`"},
      {R"({"rows":[[1,42,"ace",3]]})", {}, "invalid length 4, expected struct LeaderboardRow with 5 elements"},
      {R"({"rows":[[4294967295,0,"a",0,0]]})", LeaderboardSnapshot{{{4294967295U, 0, "a", 0, 0}}}},
      {R"({"rows":[[4294967296,0,"a",0,0]]})", {}, "invalid value: integer `4294967296`, expected u32"},
      {R"({"rows":[[1,0,"a",-1,0]]})", {}, "invalid value: integer `-1`, expected u64"},
      {R"({"rows":[[1,0,"a",2.0,0]]})", {}, "invalid type: floating point `2.0`, expected u64"},
      {R"({"rows":[[1,0,"a","2",0]]})", {}, R"(invalid type: string "2", expected u64)"},
      {R"({"rows":[[1,18446744073709551616,"a",0,0]]})",
       {},
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"rows":[{"rank":1,"account_id":2,"kills":0}]})", {}, "missing field `callsign`"},
      {R"({"rows":[{"rank":1,"rank":1}]})", {}, "duplicate field `rank`"},
      {R"({"rows":[[1,0,null,0,0]]})", {}, "invalid type: null, expected a string"},
      {R"({"rows":[[1,0,"a",0,0,0]]})", {}, too_long_direct(), too_long_buffered(6, 5)},
  });
}

TEST(MessagesServerNotices, SessionLifecycle) {
  using S = SessionLifecycleState;
  const std::string unknown = "unknown variant `{}`, expected one of `created`, `joined`, `left`, `closed`, `resumed`";
  // A missing or null detail reads as nullopt, while "" stays an empty string that is present. In
  // the array form the detail cannot be left off: ["s","closed"] fails with length 2 against 3, so
  // null must fill the third place. A state given as {"left":{}} fails on the direct route and
  // reads on the buffered one, while {"left":true} fails on both. The unknown key "at" is skipped.
  run_cases<SessionLifecycleNotice>({
      {R"({"session_id":"s","state":"joined"})", SessionLifecycleNotice{"s", S::Joined, std::nullopt}},
      {R"({"session_id":"s","state":"joined","detail":null})", SessionLifecycleNotice{"s", S::Joined, std::nullopt}},
      {R"({"session_id":"s","state":"created","detail":""})", SessionLifecycleNotice{"s", S::Created, ""}},
      {R"({"session_id":"s","state":"Joined"})", {}, fmt::format(fmt::runtime(unknown), "Joined")},
      {R"({"session_id":"s","state":{"left":null}})", SessionLifecycleNotice{"s", S::Left, std::nullopt}},
      {R"({"session_id":"s","state":{"left":true}})", {}, "invalid type: boolean `true`, expected unit"},
      {R"({"session_id":"s","state":{"left":null,"closed":null}})",
       {},
       "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"session_id":"s","state":{"left":{}}})", SessionLifecycleNotice{"s", S::Left, std::nullopt},
       "invalid type: map, expected unit", ""},
      {R"(["s","closed",null])", SessionLifecycleNotice{"s", S::Closed, std::nullopt}},
      {R"(["s","resumed","back"])", SessionLifecycleNotice{"s", S::Resumed, "back"}},
      {R"(["s","closed"])", {}, "invalid length 2, expected struct SessionLifecycleNotice with 3 elements"},
      {R"(["s","closed",null,1])", {}, too_long_direct(), too_long_buffered(4, 3)},
      {R"({"detail":"x"})", {}, "missing field `session_id`"},
      {R"({"session_id":"s"})", {}, "missing field `state`"},
      {R"({"session_id":"s","state":"left","at":1712345678})", SessionLifecycleNotice{"s", S::Left, std::nullopt}},
      {R"({"session_id":"s","state":"left","state":"left"})", {}, "duplicate field `state`"},
      {R"({"session_id":7,"state":"left"})", {}, "invalid type: integer `7`, expected a string"},
      {R"({"session_id":"s","state":"left","detail":false})", {}, "invalid type: boolean `false`, expected a string"},
      {R"({"session_id":"s","state":null})", {}, "expected value", "invalid type: null, expected string or map"},
  });
  // Display names are capitalised, although the same spelling is refused on the wire, as "Joined"
  // is above.
  EXPECT_EQ(session_lifecycle_state_name(S::Created), "Created");
  EXPECT_EQ(session_lifecycle_state_name(S::Resumed), "Resumed");
}

}  // namespace
