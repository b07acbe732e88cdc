// The update document the JSON reading benchmark reads, and the structs every
// reader under comparison fills.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/json/read.h"

namespace bench {

namespace json = tavu::json;

// The zeros are only starting values: all three coordinates are required, so a successful read
// replaces them.
struct Vec3 {
  std::int32_t x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;
};
// The parameter has no name because only its type matters: it selects the overload for Vec3. The
// order x, y, z is also the order in which sj_vec3 assigns array elements, so keep the two alike.
constexpr auto json_descriptor(json::For<Vec3>) {
  return json::record<Vec3>("FixedVec3", json::required("x", &Vec3::x), json::required("y", &Vec3::y),
                            json::required("z", &Vec3::z));
}
struct Attitude {
  std::int32_t pitch = 0, roll = 0, yaw = 0;
  bool operator==(const Attitude&) const = default;
};
// The JSON keys end in _mdeg while the fields do not. sj_attitude spells the same keys by hand, so
// a renamed key must change in both places.
constexpr auto json_descriptor(json::For<Attitude>) {
  using R = Attitude;
  return json::record<R>("AttitudeMdeg", json::required("pitch_mdeg", &R::pitch), json::required("roll_mdeg", &R::roll),
                         json::required("yaw_mdeg", &R::yaw));
}
// A new enumerator also needs its name in the descriptor below and in section_named, which the
// simdjson reader uses instead of the descriptor.
enum class Section : std::uint8_t { LeftWing, RightWing, Tail, Engine, Fuselage };
constexpr auto json_descriptor(json::For<Section>) {
  return json::unit_enum<Section>({{"left_wing", Section::LeftWing},
                                   {"right_wing", Section::RightWing},
                                   {"tail", Section::Tail},
                                   {"engine", Section::Engine},
                                   {"fuselage", Section::Fuselage}});
}
// As with Section, the names live twice, in the descriptor below and in flight_mode_named.
enum class FlightMode : std::uint8_t { Normal, Autopilot, Landed, Wreck };
constexpr auto json_descriptor(json::For<FlightMode>) {
  return json::unit_enum<FlightMode>({{"normal", FlightMode::Normal},
                                      {"autopilot", FlightMode::Autopilot},
                                      {"landed", FlightMode::Landed},
                                      {"wreck", FlightMode::Wreck}});
}
// Tail is a real section and also the initial value, so it does not show by itself that a section
// was read; the readers have to check that the key was present.
struct SectionState {
  Section section = Section::Tail;
  std::uint16_t integrity_milli = 0;
  bool operator==(const SectionState&) const = default;
};
constexpr auto json_descriptor(json::For<SectionState>) {
  using R = SectionState;
  return json::record<R>("SectionState", json::required("section", &R::section),
                         json::required("integrity_milli", &R::integrity_milli));
}
// The payload of the "aircraft" tag. The id is required, as in sj_damage.
struct ByAircraft {
  std::uint32_t aircraft_id = 0;
  bool operator==(const ByAircraft&) const = default;
};
constexpr auto json_descriptor(json::For<ByAircraft>) {
  return json::record<ByAircraft>("ByAircraft", json::required("aircraft_id", &ByAircraft::aircraft_id));
}
// Has no members, so two values are always equal, and comparing two world sources comes down to
// comparing which alternative is held.
struct ByWorld {
  bool operator==(const ByWorld&) const = default;
};
// Deriving from the variant makes a distinct type that can have its own descriptor overload. The
// inherited constructors allow DamageSource{ByAircraft{7}}, and equality is that of std::variant.
// A default-constructed value holds the first alternative, ByAircraft with id 0, so "no damage" is
// expressed by the optional around it.
struct DamageSource : std::variant<ByAircraft, ByWorld> {
  using variant::variant;
};
// The names stand in the order of the variant's alternatives and no types are written beside them,
// so reorder both lists together. "world" is a unit variant as ByWorld carries no data.
constexpr auto json_descriptor(json::For<DamageSource>) {
  return json::tagged_enum<DamageSource>("DamageSource", json::variant("aircraft"), json::unit_variant("world"));
}
// Members that the document may omit keep the values set here, such as empty sections and no
// damage source. The exception is aircraft_profile_id, which starts empty and gets its default
// from the reader.
struct Aircraft {
  std::uint32_t aircraft_id = 0;
  std::string owner_player_id;
  std::string callsign;
  std::optional<std::string> side_id;
  std::string aircraft_profile_id;
  Vec3 position_mm;
  Vec3 velocity_mm_s;
  Attitude attitude;
  std::uint32_t throttle_milli = 0, fuel_milli = 0, spool_milli = 0;
  std::uint16_t health = 0;
  // Needs the full 64 bits: a reader that passed numbers through double would lose low bits above
  // 2^53.
  std::uint64_t damage_word = 0;
  bool alive = true, on_ground = false, gear_down = false;
  // The narrow types are part of the check: sj_int rejects 256 here, and 65536 for ammo_remaining,
  // rather than truncating.
  std::uint8_t bombs_remaining = 0;
  std::uint16_t ammo_remaining = 0;
  FlightMode flight_mode = FlightMode::Normal;
  std::uint32_t last_input_seq = 0;
  std::vector<SectionState> sections;
  std::optional<DamageSource> last_damage_source;
  // Compares member by member, including nested records, strings and the order of sections, so
  // results of two readers can be compared as whole values.
  bool operator==(const Aircraft&) const = default;
};
// sj_aircraft repeats these rules by hand. The 18 required members here are the 18 bits of its
// mask, and side_id, aircraft_profile_id, sections and last_damage_source may be missing in both.
// Change a key or its kind in both places, or the readers will accept different documents.
constexpr auto json_descriptor(json::For<Aircraft>) {
  using R = Aircraft;
  return json::record<R>(
      "AircraftSnapshot", json::required("aircraft_id", &R::aircraft_id),
      json::required("owner_player_id", &R::owner_player_id), json::required("callsign", &R::callsign),
      json::optional("side_id", &R::side_id),
      json::defaulted("aircraft_profile_id", &R::aircraft_profile_id, "aircraft/type_a"),
      json::required("position_mm", &R::position_mm), json::required("velocity_mm_s", &R::velocity_mm_s),
      json::required("attitude", &R::attitude), json::required("throttle_milli", &R::throttle_milli),
      json::required("fuel_milli", &R::fuel_milli), json::required("spool_milli", &R::spool_milli),
      json::required("health", &R::health), json::required("damage_word", &R::damage_word),
      json::required("alive", &R::alive), json::required("on_ground", &R::on_ground),
      json::required("gear_down", &R::gear_down), json::required("bombs_remaining", &R::bombs_remaining),
      json::required("ammo_remaining", &R::ammo_remaining), json::required("flight_mode", &R::flight_mode),
      json::required("last_input_seq", &R::last_input_seq), json::defaulted("sections", &R::sections),
      json::defaulted("last_damage_source", &R::last_damage_source));
}
struct Update {
  std::uint32_t tick = 0;
  std::string session_id;
  std::vector<Aircraft> aircraft;
  bool operator==(const Update&) const = default;
};
// All three members are required, but the aircraft array may be empty.
constexpr auto json_descriptor(json::For<Update>) {
  using R = Update;
  return json::record<R>("SessionReplicatedUpdate", json::required("tick", &R::tick),
                         json::required("session_id", &R::session_id), json::required("aircraft", &R::aircraft));
}

// About 48 KB: 64 aircraft, with unknown members to skip, escapes, both key
// orders of the tagged enum and the array form of a record.
std::string make_document();

// Matches the exact, case-sensitive name. An unknown name returns Tail with ok false, so the
// result alone cannot be told apart from a real "tail"; the caller has to look at ok.
inline Section section_named(std::string_view s, bool& ok) {
  ok = true;
  if (s == "left_wing") return Section::LeftWing;
  if (s == "right_wing") return Section::RightWing;
  if (s == "tail") return Section::Tail;
  if (s == "engine") return Section::Engine;
  if (s == "fuselage") return Section::Fuselage;
  ok = false;
  return Section::Tail;
}

// Same contract as section_named, with Normal as the value returned for an unknown name.
inline FlightMode flight_mode_named(std::string_view s, bool& ok) {
  ok = true;
  if (s == "normal") return FlightMode::Normal;
  if (s == "autopilot") return FlightMode::Autopilot;
  if (s == "landed") return FlightMode::Landed;
  if (s == "wreck") return FlightMode::Wreck;
  ok = false;
  return FlightMode::Normal;
}

// simdjson's on-demand reader into Update. Its kernels are chosen when it is
// compiled: `Builtin` is built for the baseline target like everything else,
// `Haswell` for AVX2 (use only where the processor has it).
#define BENCH_SIMDJSON_READER(Name)         \
  class Name {                              \
   public:                                  \
    explicit Name(const std::string& text); \
    ~Name();                                \
    bool read(Update& out);                 \
    static const char* kernel();            \
                                            \
   private:                                 \
    struct Impl;                            \
    std::unique_ptr<Impl> impl_;            \
  };
// Both classes get the same interface, while each Impl is a separate nested type defined in its
// own source, so users of this header need no simdjson include. The unique_ptr member makes them
// non-copyable. One object holds one parser, so do not call read() on it from two threads at once.
BENCH_SIMDJSON_READER(SimdjsonBuiltin)
BENCH_SIMDJSON_READER(SimdjsonHaswell)
#undef BENCH_SIMDJSON_READER

}  // namespace bench
