// Lines the server publishes for the players' feed.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::protocol {

// Kind and colour of a line; the feed line's kind byte is 2 plus the position.
enum class FeedClass : std::uint8_t {
  Game,
  Warning,
  Server,
  Neutral,
};

constexpr auto json_descriptor(json::For<FeedClass>) {
  using C = FeedClass;
  return json::unit_enum<C>(
      {{"game", C::Game}, {"warning", C::Warning}, {"server", C::Server}, {"neutral", C::Neutral}});
}

// The kind byte of a feed line of this class: 2 to 5.
constexpr std::uint8_t feed_line_kind(FeedClass c) { return static_cast<std::uint8_t>(2U + static_cast<unsigned>(c)); }

// The variants of FeedAudience: every player, the members of one side, one player.
struct FeedAudienceGlobal {
  friend bool operator==(const FeedAudienceGlobal&, const FeedAudienceGlobal&) = default;
};

struct FeedAudienceSide {
  std::string side_id;
  friend bool operator==(const FeedAudienceSide&, const FeedAudienceSide&) = default;
};

struct FeedAudiencePersonal {
  std::string player_id;
  friend bool operator==(const FeedAudiencePersonal&, const FeedAudiencePersonal&) = default;
};

constexpr auto json_descriptor(json::For<FeedAudienceSide>) {
  using R = FeedAudienceSide;
  return json::record<R>("FeedAudience::Side", json::required("side_id", &R::side_id)).struct_variant();
}
constexpr auto json_descriptor(json::For<FeedAudiencePersonal>) {
  using R = FeedAudiencePersonal;
  return json::record<R>("FeedAudience::Personal", json::required("player_id", &R::player_id)).struct_variant();
}

// Tagged by "kind" inside its own object, the variant's fields beside it
// ({"kind":"side","side_id":"side_a"}); in array form ["side","side_a"].
struct FeedAudience : std::variant<FeedAudienceGlobal, FeedAudienceSide, FeedAudiencePersonal> {
  using variant::variant;
};

constexpr auto json_descriptor(json::For<FeedAudience>) {
  return json::internally_tagged<FeedAudience>("FeedAudience", "kind", json::unit_variant("global"),
                                               json::variant("side"), json::variant("personal"));
}

TAVU_DECLARE_READERS(FeedAudience, feed_audience)

// `audience` and `created_at` are read and checked but not used by the client.
struct FeedMessage {
  std::string feed_id;
  FeedClass feed_class = FeedClass::Game;  // wire key "class"
  FeedAudience audience;
  std::string text;
  std::string created_at;

  friend bool operator==(const FeedMessage&, const FeedMessage&) = default;
};

constexpr auto json_descriptor(json::For<FeedMessage>) {
  using R = FeedMessage;
  return json::record<R>("FeedMessage", json::required("feed_id", &R::feed_id), json::required("class", &R::feed_class),
                         json::required("audience", &R::audience), json::required("text", &R::text),
                         json::required("created_at", &R::created_at));
}

TAVU_DECLARE_READERS(FeedMessage, feed_message)
TAVU_DECLARE_READERS(std::vector<FeedMessage>, feed_message_list)
TAVU_DECLARE_READERS(FeedClass, feed_class)

}  // namespace tavu::protocol
