#include "client/protocol/feed_message.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "client/protocol/record_readers.h"

namespace tavu::protocol {
namespace {

constexpr std::array<std::string_view, 3> kAudienceNames{"global", "side", "personal"};
constexpr std::string_view kTagKey = "kind";
constexpr std::string_view kAudienceExpect = "internally tagged enum FeedAudience";

using AudienceBase = std::variant<FeedAudienceGlobal, FeedAudienceSide, FeedAudiencePersonal>;

template <std::size_t I>
json::Result<FeedAudience> audience_variant(const json::Value& fields) {
  auto v = json::read_content<std::variant_alternative_t<I, AudienceBase>>(fields);
  if (!v) return std::unexpected(std::move(v.error()));
  return FeedAudience(std::in_place_index<I>, std::move(*v));
}

// The variant's fields, read from what was stored beside the tag (an object of
// the other keys, or an array of the elements after the tag) once the whole
// audience has been read. Errors without a place.
json::Result<FeedAudience> audience_from(std::size_t index, const json::Value& fields) {
  static constexpr std::array<json::Result<FeedAudience> (*)(const json::Value&), 3> kReaders{
      &audience_variant<0>, &audience_variant<1>, &audience_variant<2>};
  return kReaders[index](fields);
}

}  // namespace

json::Result<FeedAudience> read_feed_audience_json(json::Reader& r) {
  auto open = r.open(json::Expect{kAudienceExpect}, json::Accept::Both);
  if (!open) return std::unexpected(std::move(open.error()));
  std::optional<std::size_t> index;
  json::Value::Object members;
  json::Value::Array elements;
  if (open->kind == json::Container::Object) {
    for (;;) {
      auto key = r.next_key(*open);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      const bool is_tag = **key == kTagKey;
      if (is_tag && index) return std::unexpected(r.abandon(*open, json::duplicate_field(kTagKey)));
      std::string name = is_tag ? std::string() : std::string(**key);
      if (auto c = r.colon(); !c) return std::unexpected(std::move(c.error()));
      if (is_tag) {
        auto i = r.read_variant_identifier(kAudienceNames);
        if (!i) return std::unexpected(r.abandon(*open, std::move(i.error())));
        index = *i;
      } else {
        auto value = r.read_value();
        if (!value) return std::unexpected(r.abandon(*open, std::move(value.error())));
        members.push_back({std::move(name), std::move(*value)});
      }
    }
    if (!index) return std::unexpected(r.abandon(*open, json::missing_field(kTagKey)));
  } else {
    auto more = r.next_element(*open);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(r.abandon(*open, json::missing_field(kTagKey)));
    auto i = r.read_variant_identifier(kAudienceNames);
    if (!i) return std::unexpected(r.abandon(*open, std::move(i.error())));
    index = *i;
    for (;;) {
      more = r.next_element(*open);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto value = r.read_value();
      if (!value) return std::unexpected(r.abandon(*open, std::move(value.error())));
      elements.push_back(std::move(*value));
    }
  }
  if (auto c = r.close(*open); !c) return std::unexpected(std::move(c.error()));
  const json::Value fields = open->kind == json::Container::Object ? json::Value::object(std::move(members))
                                                                   : json::Value::array(std::move(elements));
  auto audience = audience_from(*index, fields);
  if (!audience) return std::unexpected(r.fix(std::move(audience.error())));
  return audience;
}

json::Result<FeedAudience> read_feed_audience_content(const json::Value& v) {
  if (v.kind() == json::Value::Kind::Object) {
    std::optional<std::size_t> index;
    json::Value::Object members;
    for (const json::Value::Member& m : v.as_object()) {
      if (m.key != kTagKey) {
        members.push_back(m);
        continue;
      }
      if (index) return std::unexpected(json::duplicate_field(kTagKey));
      auto i = json::detail::buffered_variant_identifier(m.value, kAudienceNames);
      if (!i) return std::unexpected(std::move(i.error()));
      index = *i;
    }
    if (!index) return std::unexpected(json::missing_field(kTagKey));
    return audience_from(*index, json::Value::object(std::move(members)));
  }
  if (v.kind() == json::Value::Kind::Array) {
    const auto& items = v.as_array();
    if (items.empty()) return std::unexpected(json::missing_field(kTagKey));
    auto i = json::detail::buffered_variant_identifier(items[0], kAudienceNames);
    if (!i) return std::unexpected(std::move(i.error()));
    return audience_from(*i, json::Value::array(json::Value::Array(items.begin() + 1, items.end())));
  }
  return std::unexpected(json::invalid_type(v.unexpected(), kAudienceExpect));
}

TAVU_DEFINE_READERS(FeedMessage, feed_message)
TAVU_DEFINE_READERS(std::vector<FeedMessage>, feed_message_list)
TAVU_DEFINE_READERS(FeedClass, feed_class)

}  // namespace tavu::protocol
