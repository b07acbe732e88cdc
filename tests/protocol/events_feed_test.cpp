// Feed messages, their class and their audience (tagged by "kind").
#include <gtest/gtest.h>

#include <string>

#include "client/protocol/feed_message.h"
#include "tests/protocol/records_test_support.h"

namespace tavu::protocol {
namespace {

using testing::expect_failures;
using testing::read_both;

// The JSON reader comes first and the content reader second in each pair. Where an entry in a
// failure table has a third string, that is the content reader's wording.
constexpr testing::Routes<FeedMessage> kMessage{&read_feed_message_json, &read_feed_message_content};
constexpr testing::Routes<std::vector<FeedMessage>> kMessages{&read_feed_message_list_json,
                                                              &read_feed_message_list_content};
constexpr testing::Routes<FeedClass> kClass{&read_feed_class_json, &read_feed_class_content};
constexpr testing::Routes<FeedAudience> kAudience{&read_feed_audience_json, &read_feed_audience_content};

// All five fields of a message are required, so unlike records with optional fields, a short array
// reports the number of elements it really has: four elements give `invalid length 4`.
TEST(EventsFeed, Messages) {
  const FeedMessage m = read_both(
      kMessage, R"({"feed_id":"f1","class":"warning","audience":{"kind":"global"},"text":"hi","created_at":"t"})");
  EXPECT_EQ(m, (FeedMessage{"f1", FeedClass::Warning, FeedAudienceGlobal{}, "hi", "t"}));
  // The audience is shortened along with the message: `["global"]` is the array form of
  // `{"kind":"global"}`, nested at the third position.
  EXPECT_EQ(read_both(kMessage, R"(["f1","warning",["global"],"hi","t"])"), m);
  // Pins the number for each class. The four values are distinct and run from 2 to 5, so a class
  // added or moved in the mapping has to leave these as they are.
  EXPECT_EQ(feed_line_kind(FeedClass::Game), 2);
  EXPECT_EQ(feed_line_kind(FeedClass::Warning), 3);
  EXPECT_EQ(feed_line_kind(FeedClass::Server), 4);
  EXPECT_EQ(feed_line_kind(FeedClass::Neutral), 5);
  EXPECT_EQ(read_both(kClass, R"("neutral")"), FeedClass::Neutral);
  EXPECT_EQ(read_both(kClass, R"("game")"), FeedClass::Game);
  EXPECT_EQ(read_both(kClass, R"("server")"), FeedClass::Server);
  EXPECT_EQ(read_both(kMessages, R"([["a","game",["personal","p9"],"x",""],["b","game",["global"],"y",""]])").size(),
            2U);
  // When several fields are absent, the first in declaration order is named: the entry without
  // `audience` also lacks `created_at`. A bad value is reported ahead of any absent field, which
  // is why a lone `"class":"Game"` fails on the class and not on `feed_id`.
  expect_failures(
      kMessage,
      {
          {"{}", "missing field `feed_id`"},
          {R"({"feed_id":"f","audience":{"kind":"global"}})", "missing field `class`"},
          {R"({"feed_id":"f","class":"game","text":"x"})", "missing field `audience`"},
          {R"({"feed_id":"f","class":"game","audience":["global"],"created_at":"t"})", "missing field `text`"},
          {R"({"feed_id":"f","class":"game","audience":["global"],"text":"t"})", "missing field `created_at`"},
          {R"(["f","game",["global"],"x"])", "invalid length 4, expected struct FeedMessage with 5 elements"},
          {R"(["f","game",["global"],"x","t",1])", "trailing characters",
           "invalid length 6, expected 5 elements in sequence"},
          {R"({"feed_id":12})", "invalid type: integer `12`, expected a string"},
          {R"({"created_at":12})", "invalid type: integer `12`, expected a string"},
          {R"({"class":"Game"})", "unknown variant `Game`, expected one of `game`, `warning`, `server`, `neutral`"},
          {R"({"class":null})", "expected value", "invalid type: null, expected string or map"},
          {R"({"audience":null})", "invalid type: null, expected internally tagged enum FeedAudience"},
          {R"({"feed_id":"a","feed_id":"a"})", "duplicate field `feed_id`"},
          {"null", "invalid type: null, expected struct FeedMessage"},
      });
}

// The tag sits beside the fields in one object here, not around a separate payload. In the array
// form the first element is the tag and the rest are the fields of the chosen audience.
TEST(EventsFeed, Audience) {
  const FeedAudience global{FeedAudienceGlobal{}};
  EXPECT_EQ(read_both(kAudience, R"({"kind":"global"})"), global);
  // For a global audience `side_id` is an unknown key like `x`, so even a number in it does no
  // harm. For a side the same 7 is an error, as the table below shows.
  EXPECT_EQ(read_both(kAudience, R"({"x":[1,{"y":null}],"kind":"global","side_id":7})"), global);
  EXPECT_EQ(read_both(kAudience, R"(["global"])"), global);
  // `side_id` arrives before the reader knows that the audience is a side, so its value has to be
  // kept until `kind` is found.
  EXPECT_EQ(read_both(kAudience, R"({"side_id":"side_a","kind":"side"})"), FeedAudience(FeedAudienceSide{"side_a"}));
  EXPECT_EQ(read_both(kAudience, R"({"kind":"side","other":1,"side_id":"side_b"})"),
            FeedAudience(FeedAudienceSide{"side_b"}));
  EXPECT_EQ(read_both(kAudience, R"(["side","side_a"])"), FeedAudience(FeedAudienceSide{"side_a"}));
  EXPECT_EQ(read_both(kAudience, R"({"kind":"personal","player_id":"p9"})"), FeedAudience(FeedAudiencePersonal{"p9"}));
  EXPECT_EQ(read_both(kAudience, R"(["personal","p9"])"), FeedAudience(FeedAudiencePersonal{"p9"}));
  // Array lengths leave out the tag: `["side","a","b"]` reports 2 and `["side"]` reports 0. An
  // empty array has no tag at all and gives `missing field` instead. For `"kind":1` the content
  // reader takes 1 as an index, counting from zero, which selects `side` and leads on to the
  // missing `side_id`. Skipped values still have to be well-formed, so the broken array under `x`
  // fails.
  expect_failures(
      kAudience,
      {
          {R"("global")", R"(invalid type: string "global", expected internally tagged enum FeedAudience)"},
          {R"(["global",1])", "invalid length 1, expected 0 elements in sequence"},
          {R"(["side"])", "invalid length 0, expected struct variant FeedAudience::Side with 1 element"},
          {R"(["personal"])", "invalid length 0, expected struct variant FeedAudience::Personal with 1 element"},
          {R"(["side","a","b"])", "invalid length 2, expected 1 element in sequence"},
          {"{}", "missing field `kind`"},
          {"[]", "missing field `kind`"},
          {R"({"side_id":"a"})", "missing field `kind`"},
          {R"({"kind":"Side"})", "unknown variant `Side`, expected one of `global`, `side`, `personal`"},
          {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier", "missing field `side_id`"},
          {R"({"kind":true})", "invalid type: boolean `true`, expected variant identifier"},
          {R"({"kind":"side","side_id":7})", "invalid type: integer `7`, expected a string"},
          {R"({"kind":"side"})", "missing field `side_id`"},
          {R"({"kind":"personal","side_id":"a"})", "missing field `player_id`"},
          {R"({"kind":"side","side_id":"a","side_id":"b"})", "duplicate field `side_id`"},
          {R"({"kind":"global","kind":"global"})", "duplicate field `kind`"},
          {R"({"kind":"global","x":[1,})", "expected value"},
      });
  // Field failures are placed at the audience's closing brace.
  EXPECT_EQ(testing::direct_display(kAudience, R"({"kind":"side","side_id":7} )"),
            "invalid type: integer `7`, expected a string at line 1 column 27");
  // Column 8 is the closing bracket: the tag takes columns 2 to 7, and the absence of a field can
  // be known only once the array ends.
  EXPECT_EQ(testing::direct_display(kAudience, R"(["side"])"),
            "invalid length 0, expected struct variant FeedAudience::Side with 1 element at line 1 column 8");
}

}  // namespace
}  // namespace tavu::protocol
