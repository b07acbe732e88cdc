// Record shapes shared by the differential test and the fuzz target, and the
// check that a payload read straight from the text ("type" first) and read
// from a kept value ("payload" first) agree as the reading rules require.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/read.h"

namespace json_shapes {

namespace json = tavu::json;

enum class Kind : std::uint8_t { Light, Heavy, Other };
constexpr auto json_descriptor(json::For<Kind>) {
  return json::unit_enum<Kind>({{"light", Kind::Light}, {"heavy", Kind::Heavy}, {"other", Kind::Other}});
}

struct Vec {
  std::int32_t x = 0, y = 0, z = 0;
  bool operator==(const Vec&) const = default;
};
constexpr auto json_descriptor(json::For<Vec>) {
  return json::record<Vec>("Vec", json::required("x", &Vec::x), json::required("y", &Vec::y),
                           json::required("z", &Vec::z));
}

struct Target {
  std::uint16_t id = 0;
  bool operator==(const Target&) const = default;
};
constexpr auto json_descriptor(json::For<Target>) {
  return json::record<Target>("Target", json::required("id", &Target::id));
}
struct Ground {
  bool operator==(const Ground&) const = default;
};
struct Source : std::variant<Target, Ground> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Source>) {
  return json::tagged_enum<Source>("Source", json::variant("target"), json::unit_variant("ground"));
}

struct Craft {
  std::uint32_t id = 0;
  std::string name;
  std::optional<std::string> label;
  Vec at;
  std::vector<Kind> kinds;
  std::optional<Source> source;
  std::array<std::int16_t, 2> pair{};
  std::uint8_t level = 1;
  std::int64_t stamp = 0;
  bool alive = true;
  std::vector<Vec> trail;
  bool operator==(const Craft&) const = default;
};
constexpr auto json_descriptor(json::For<Craft>) {
  using R = Craft;
  return json::record<R>(
      "Craft", json::required("id", &R::id), json::required("name", &R::name), json::optional("label", &R::label),
      json::required("at", &R::at), json::defaulted("kinds", &R::kinds), json::defaulted("source", &R::source),
      json::defaulted("pair", &R::pair), json::defaulted("level", &R::level, 1), json::defaulted("stamp", &R::stamp),
      json::defaulted("alive", &R::alive, true), json::defaulted("trail", &R::trail));
}

struct Strict {
  std::uint8_t v = 0;
  std::optional<std::string> url;
  bool operator==(const Strict&) const = default;
};
constexpr auto json_descriptor(json::For<Strict>) {
  using R = Strict;
  return json::record<R>("Strict", json::required("v", &R::v), json::optional("url", &R::url).alias("u"))
      .refuse_unknown_keys();
}

struct Quiet {
  bool operator==(const Quiet&) const = default;
};

// The message enum whose payloads are compared on both routes.
struct Message : std::variant<Craft, std::vector<Craft>, Source, Strict, Kind, Quiet, std::map<std::string, Vec>> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Message>) {
  return json::tagged_enum<Message>("Message", json::variant("craft"), json::variant("crafts"), json::variant("source"),
                                    json::variant("strict"), json::variant("kind"), json::unit_variant("quiet"),
                                    json::variant("places"));
}

// An enum tagged by "kind" among its own members.
struct Everyone {
  bool operator==(const Everyone&) const = default;
};
struct Team {
  std::string team_id;
  std::vector<Kind> kinds;
  bool operator==(const Team&) const = default;
};
constexpr auto json_descriptor(json::For<Team>) {
  return json::record<Team>("Audience::Team", json::required("team_id", &Team::team_id),
                            json::defaulted("kinds", &Team::kinds))
      .struct_variant();
}
struct Audience : std::variant<Everyone, Team> {
  using variant::variant;
};
constexpr auto json_descriptor(json::For<Audience>) {
  return json::internally_tagged<Audience>("Audience", "kind", json::unit_variant("everyone"), json::variant("team"));
}

inline constexpr std::array<std::string_view, 8> kTags = {"craft", "crafts", "source", "strict",
                                                          "kind",  "quiet",  "places", "nope"};

inline std::string message_of(const json::Result<Message>& r) {
  if (r) return "ok";
  return r.error().message;
}

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
inline bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

inline bool is_syntax_message(std::string_view m) {
  for (int k = static_cast<int>(json::ErrorKind::TrailingCharacters);
       k <= static_cast<int>(json::ErrorKind::ControlCharacterWhileParsingString); ++k)
    if (m == json::syntax_message(static_cast<json::ErrorKind>(k))) return true;
  return false;
}

// Messages of the direct route where the buffered route accepts more forms
// (a unit value as {"name":{}}, a variant position), or words it otherwise.
inline bool direct_is_stricter(std::string_view m) {
  return m == "expected value" || ends_with(m, "expected unit") || ends_with(m, "expected variant identifier");
}

// True when `payload` stays one value inside its slot: it is a whole value,
// or malformed before its end (so that no surrounding byte changes its meaning).
inline bool stays_in_slot(std::string_view payload) {
  json::Reader r(payload);
  const int first = r.peek();
  if (first == ']' || first == '}') return false;
  auto v = r.skip_value();
  if (v) return static_cast<bool>(r.finish());
  return !starts_with(v.error().message, "EOF while parsing");
}

// Empty when the routes agree for `payload` under `tag` (or the payload does
// not stay in its slot); otherwise what differs.
inline std::string compare_routes(std::string_view tag, std::string_view payload) {
  if (!stays_in_slot(payload)) return {};
  const std::string type_first = "{\"type\":\"" + std::string(tag) + "\",\"payload\":" + std::string(payload) + "}";
  const std::string payload_first = "{\"payload\":" + std::string(payload) + ",\"type\":\"" + std::string(tag) + "\"}";
  const std::string array_form = "[\"" + std::string(tag) + "\"," + std::string(payload) + "]";
  const auto a = json::read_document<Message>(type_first);
  const auto b = json::read_document<Message>(payload_first);
  const auto c = json::read_document<Message>(array_form);
  const std::string ma = message_of(a), mb = message_of(b), mc = message_of(c);
  auto report = [&](const char* what) {
    return std::string(what) + ": type first \"" + ma + "\", payload first \"" + mb + "\", array \"" + mc + "\"";
  };
  // The array form reads its payload straight from the text, like type-first.
  if (mc != ma) return report("array form differs");
  if (a && b) return *a == *b ? std::string() : report("different records");
  // Mapping the kept payload is the same whether only the payload or the
  // whole document was kept.
  if (auto whole = json::read_document<json::Value>(type_first)) {
    if (message_of(json::read_content<Message>(*whole)) != mb) return report("buffered routes differ");
  }
  if (ma == mb) return {};
  // The kept payload was checked whole first: nesting of unknown keys counts,
  // and skipped numbers and strings were fully read.
  if (a) {
    const bool only_when_kept = mb == "recursion limit exceeded" || mb == "number out of range" ||
                                mb == "invalid unicode code point" || mb == "lone leading surrogate in hex escape" ||
                                mb == "unexpected end of hex escape";
    return only_when_kept ? std::string() : report("only the payload-first order fails");
  }
  if (is_syntax_message(mb)) return {};
  if (!a && direct_is_stricter(ma)) return {};
  // The buffered unit-enum rule judges the shape of the object before its key.
  if (!a && (mb == "invalid value: map, expected map with a single key" || ends_with(mb, "expected string or map")))
    return {};
  if (!a && !b && (ma == "trailing characters" || ma == "trailing comma") && starts_with(mb, "invalid length ") &&
      ends_with(mb, " in sequence"))
    return {};
  return report("routes differ");
}

}  // namespace json_shapes
