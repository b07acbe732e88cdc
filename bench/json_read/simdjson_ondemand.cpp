// simdjson's on-demand reader filling the benchmark's structs, required
// members checked. Compiled twice (see simdjson_haswell.cpp): on-demand code
// is inlined, and its kernel follows the flags of the file that holds it.
#include <simdjson.h>

#include <limits>
#include <type_traits>

#include "bench/json_read/update_doc.h"

#ifndef BENCH_SIMDJSON_CLASS
// These defaults apply when this source is compiled directly; simdjson_haswell.cpp defines both
// macros before including it, so the guard keeps its values. The two builds must use different
// class names, since both define their class in namespace bench and equal names would clash at
// link time. The sj_ helpers sit in an unnamed namespace, so each build keeps its own copies.
#define BENCH_SIMDJSON_CLASS SimdjsonBuiltin
#define BENCH_SIMDJSON_KERNEL "baseline x86-64 (fallback kernel)"
#endif

namespace bench {
namespace {

namespace od = simdjson::ondemand;

// Throws the same exception type as simdjson's own conversions, so the one catch in simdjson_read
// handles both. Because it is [[noreturn]], sj_damage can end with a call to it and no return.
[[noreturn]] void sj_fail(simdjson::error_code e) { throw simdjson::simdjson_error(e); }

// Reads the number in the 64-bit type of the same signedness, then narrows it only after a range
// check. For std::uint8_t, 255 passes and 256 fails with NUMBER_OUT_OF_RANGE instead of wrapping
// to 0; a negative number for an unsigned target already fails in get_uint64.
template <class I>
I sj_int(od::value v) {
  if constexpr (std::is_signed_v<I>) {
    const std::int64_t x = v.get_int64();
    if (x < std::numeric_limits<I>::min() || x > std::numeric_limits<I>::max()) sj_fail(simdjson::NUMBER_OUT_OF_RANGE);
    return static_cast<I>(x);
  } else {
    const std::uint64_t x = v.get_uint64();
    if (x > std::numeric_limits<I>::max()) sj_fail(simdjson::NUMBER_OUT_OF_RANGE);
    return static_cast<I>(x);
  }
}

// Each member owns one bit, and bits outside the required mask are ignored. With required 7 and
// seen 5, the result 5 differs from 7, so the member for bit 2 is missing. A repeated key sets its
// bit again, and the later value wins.
void sj_require(std::uint64_t seen, std::uint64_t required) {
  if ((seen & required) != required) sj_fail(simdjson::NO_SUCH_FIELD);
}

// Accepts both forms of the record: an array of exactly three numbers in the order x, y, z, or an
// object with those keys in any order.
Vec3 sj_vec3(od::value v) {
  Vec3 out;
  if (v.type() == od::json_type::array) {
    std::int32_t* slots[] = {&out.x, &out.y, &out.z};
    std::size_t i = 0;
    for (od::value e : v.get_array()) {
      // Tested before the write, so a fourth element fails here and slots is never indexed past
      // its end.
      if (i == 3) sj_fail(simdjson::INCORRECT_TYPE);
      *slots[i++] = sj_int<std::int32_t>(e);
    }
    // Catches short arrays: [1, 2] leaves i at 2.
    if (i != 3) sj_fail(simdjson::INCORRECT_TYPE);
    return out;
  }
  std::uint64_t seen = 0;
  for (od::field f : v.get_object()) {
    // Escapes in the key are resolved before comparing. When no branch matches, the value is not
    // read and the iterator skips it on the next step, so unknown members are allowed.
    const std::string_view k = f.unescaped_key();
    // The comma operator sets the bit only after sj_int has returned, so a value that failed to
    // convert is not counted as seen.
    if (k == "x")
      out.x = sj_int<std::int32_t>(f.value()), seen |= 1;
    else if (k == "y")
      out.y = sj_int<std::int32_t>(f.value()), seen |= 2;
    else if (k == "z")
      out.z = sj_int<std::int32_t>(f.value()), seen |= 4;
  }
  sj_require(seen, 7);
  return out;
}

// Takes the object form only; an array makes get_object throw, unlike in sj_vec3. All three keys
// are required.
Attitude sj_attitude(od::value v) {
  Attitude out;
  std::uint64_t seen = 0;
  for (od::field f : v.get_object()) {
    const std::string_view k = f.unescaped_key();
    if (k == "pitch_mdeg")
      out.pitch = sj_int<std::int32_t>(f.value()), seen |= 1;
    else if (k == "roll_mdeg")
      out.roll = sj_int<std::int32_t>(f.value()), seen |= 2;
    else if (k == "yaw_mdeg")
      out.yaw = sj_int<std::int32_t>(f.value()), seen |= 4;
  }
  sj_require(seen, 7);
  return out;
}

// The two keys may come in either order, so the loop only collects the tag and the payload, and
// their agreement is checked after it. Null gives an empty optional.
std::optional<DamageSource> sj_damage(od::value v) {
  if (v.is_null()) return std::nullopt;
  std::string_view tag;
  // payload_null starts true so that a missing payload counts the same as an explicit null:
  // {"type":"world"} is accepted.
  bool have_tag = false, payload_null = true;
  std::uint32_t payload_id = 0;
  for (od::field f : v.get_object()) {
    const std::string_view k = f.unescaped_key();
    if (k == "type") {
      // The view points into the parser's string buffer, which stays valid while this document is
      // being read, so the tag can be compared after the loop without a copy.
      tag = f.value().get_string();
      have_tag = true;
    } else if (k == "payload") {
      od::value p = f.value();
      if (!p.is_null()) {
        payload_null = false;
        std::uint64_t seen = 0;
        for (od::field g : p.get_object()) {
          if (g.unescaped_key().value() == "aircraft_id") payload_id = sj_int<std::uint32_t>(g.value()), seen |= 1;
        }
        // A payload that is not null must carry aircraft_id, whatever the tag says; other members
        // in it are skipped.
        sj_require(seen, 1);
      }
    }
  }
  if (!have_tag) sj_fail(simdjson::NO_SUCH_FIELD);
  // The tag and payload must fit together: "aircraft" needs a payload and "world" must have none.
  // Other pairs or tags reach the failure below.
  if (tag == "aircraft" && !payload_null) return DamageSource{ByAircraft{payload_id}};
  if (tag == "world" && payload_null) return DamageSource{ByWorld{}};
  sj_fail(simdjson::INCORRECT_TYPE);
}

Aircraft sj_aircraft(od::value v) {
  Aircraft a;
  std::uint64_t seen = 0;
  bool ok = true;
  for (od::field f : v.get_object()) {
    const std::string_view k = f.unescaped_key();
    od::value x = f.value();
    if (k == "aircraft_id")
      a.aircraft_id = sj_int<std::uint32_t>(x), seen |= 1 << 0;
    else if (k == "owner_player_id")
      a.owner_player_id = std::string_view(x.get_string()), seen |= 1 << 1;
    else if (k == "callsign")
      a.callsign = std::string_view(x.get_string()), seen |= 1 << 2;
    else if (k == "side_id") {
      // Null and a missing member both end as an empty side_id, which is why bit 3 is not required
      // below.
      if (x.is_null())
        a.side_id.reset();
      else
        a.side_id = std::string(std::string_view(x.get_string()));
      seen |= 1 << 3;
    } else if (k == "aircraft_profile_id")
      a.aircraft_profile_id = std::string_view(x.get_string()), seen |= 1 << 4;
    else if (k == "position_mm")
      a.position_mm = sj_vec3(x), seen |= 1 << 5;
    else if (k == "velocity_mm_s")
      a.velocity_mm_s = sj_vec3(x), seen |= 1 << 6;
    else if (k == "attitude")
      a.attitude = sj_attitude(x), seen |= 1 << 7;
    else if (k == "throttle_milli")
      a.throttle_milli = sj_int<std::uint32_t>(x), seen |= 1 << 8;
    else if (k == "fuel_milli")
      a.fuel_milli = sj_int<std::uint32_t>(x), seen |= 1 << 9;
    else if (k == "spool_milli")
      a.spool_milli = sj_int<std::uint32_t>(x), seen |= 1 << 10;
    else if (k == "health")
      a.health = sj_int<std::uint16_t>(x), seen |= 1 << 11;
    else if (k == "damage_word")
      a.damage_word = sj_int<std::uint64_t>(x), seen |= 1 << 12;
    else if (k == "alive")
      a.alive = x.get_bool(), seen |= 1 << 13;
    else if (k == "on_ground")
      a.on_ground = x.get_bool(), seen |= 1 << 14;
    else if (k == "gear_down")
      a.gear_down = x.get_bool(), seen |= 1 << 15;
    else if (k == "bombs_remaining")
      a.bombs_remaining = sj_int<std::uint8_t>(x), seen |= 1 << 16;
    else if (k == "ammo_remaining")
      a.ammo_remaining = sj_int<std::uint16_t>(x), seen |= 1 << 17;
    else if (k == "flight_mode")
      a.flight_mode = flight_mode_named(x.get_string(), ok), seen |= 1 << 18;
    else if (k == "last_input_seq")
      a.last_input_seq = sj_int<std::uint32_t>(x), seen |= 1 << 19;
    else if (k == "sections") {
      for (od::value e : x.get_array()) {
        SectionState st;
        std::uint64_t s2 = 0;
        for (od::field g : e.get_object()) {
          const std::string_view k2 = g.unescaped_key();
          if (k2 == "section")
            st.section = section_named(g.value().get_string(), ok), s2 |= 1;
          else if (k2 == "integrity_milli")
            st.integrity_milli = sj_int<std::uint16_t>(g.value()), s2 |= 2;
        }
        // Both members of a section are required, so a state still holding a default for a missing
        // one is not stored.
        sj_require(s2, 3);
        a.sections.push_back(st);
      }
      seen |= 1 << 20;
    } else if (k == "last_damage_source")
      a.last_damage_source = sj_damage(x), seen |= 1 << 21;
    if (!ok) sj_fail(simdjson::INCORRECT_TYPE);
  }
  // 0xFFFFF covers bits 0 to 19, so sections (bit 20) and last_damage_source (bit 21) may be
  // missing. Clearing bits 3 and 4 also frees side_id and aircraft_profile_id, leaving 0xFFFE7
  // with 18 required members. A new required member needs its own bit and a wider mask.
  sj_require(seen, 0xFFFFF & ~(1u << 3) & ~(1u << 4));
  // The default is used only when the key was missing; an explicit empty string stays. The text
  // must match the default in the Aircraft descriptor.
  if ((seen & (1 << 4)) == 0) a.aircraft_profile_id = "aircraft/type_a";
  return a;
}

// Aircraft are appended and out is not cleared, so pass a fresh Update. On false it may hold the
// part read before the error. Only simdjson errors become false; others, such as a failed
// allocation, propagate.
bool simdjson_read(od::parser& parser, const simdjson::padded_string& text, Update& out) {
  try {
    // The document works in the parser's buffers and moves forward through the text, so each value
    // is consumed inside its loop step. The parser serves one document at a time.
    od::document d = parser.iterate(text);
    std::uint64_t seen = 0;
    for (od::field f : d.get_object()) {
      const std::string_view k = f.unescaped_key();
      if (k == "tick")
        out.tick = sj_int<std::uint32_t>(f.value()), seen |= 1;
      else if (k == "session_id")
        out.session_id = std::string_view(f.value().get_string()), seen |= 2;
      else if (k == "aircraft") {
        for (od::value e : f.value().get_array()) out.aircraft.push_back(sj_aircraft(e));
        // Set after the loop, so an empty array counts as present while a missing one fails the
        // check.
        seen |= 4;
      }
    }
    sj_require(seen, 7);
    return true;
  } catch (const simdjson::simdjson_error&) { return false; }
}

}  // namespace

// The padded text is kept because simdjson may read a little past the end of the input. Keeping
// the parser beside it lets later reads reuse its buffers.
struct BENCH_SIMDJSON_CLASS::Impl {
  simdjson::padded_string text;
  od::parser parser;
};

// The text is copied into padded storage once, here, so read() does not pay for the copy.
BENCH_SIMDJSON_CLASS::BENCH_SIMDJSON_CLASS(const std::string& text)
    : impl_(new Impl{simdjson::padded_string(text), od::parser{}}) {}
// Defined here, where Impl is complete; unique_ptr could not delete it from the header, which only
// declares it.
BENCH_SIMDJSON_CLASS::~BENCH_SIMDJSON_CLASS() = default;
bool BENCH_SIMDJSON_CLASS::read(Update& out) { return simdjson_read(impl_->parser, impl_->text, out); }
const char* BENCH_SIMDJSON_CLASS::kernel() { return BENCH_SIMDJSON_KERNEL; }

}  // namespace bench
