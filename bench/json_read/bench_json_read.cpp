// Reading a realistic update document (64 aircraft, about 40 KB) through typed
// descriptors, side by side with the same structs filled by simdjson's
// on-demand reader and by a RapidJSON SAX handler (UTF-8 checked, full
// precision), with nlohmann::json::parse and simdjson's DOM parse of the same
// bytes, plus the pull reader alone (skipping, keeping a value). Heap
// allocations per read are counted with a replaced global operator new. All
// three struct readers must give equal values before anything is timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>  // the DOM parse, dispatched at run time

#include "support/json/read.h"

#include "bench/json_read/alloc_count.h"
#include "bench/json_read/update_doc.h"

namespace bench {

namespace json = tavu::json;

// Builds the document by index alone, so its bytes are the same on each run. It mixes in what a
// reader has to cope with: keys that no struct takes (server_note, debug, events), an escaped
// character in each callsign, a position written as an object beside a velocity written as an
// array, and a damage source in three shapes.
std::string make_document() {
  std::string s = R"({"tick":123456,"session_id":"session-7f3a9c","server_note":{"build":"r1234"},"aircraft":[)";
  for (int i = 0; i < 64; ++i) {
    if (i != 0) s += ',';
    // Doubled braces print as one, and the arguments follow the placeholders in order, so a new
    // field needs its argument at the same place. For i = 1 this gives aircraft_id 1001, owner
    // "player-0001", side_a and x = -46765433. The damage word is one set bit, reaching 1 << 39,
    // so it does not fit in 32 bits. The damage source goes by i % 3: 0 names an aircraft with the
    // type first, 1 names the world with the payload before the type, and 2 is null.
    s += fmt::format(
        R"({{"aircraft_id":{},"owner_player_id":"player-{:04}","callsign":"Pilot \u00e9{}","side_id":"{}",)"
        R"("aircraft_profile_id":"aircraft/type_{}","position_mm":{{"x":{},"y":{},"z":{}}},)"
        R"("velocity_mm_s":[{},{},{}],"attitude":{{"pitch_mdeg":{},"roll_mdeg":{},"yaw_mdeg":{}}},)"
        R"("throttle_milli":{},"fuel_milli":{},"spool_milli":{},"health":{},"damage_word":{},)"
        R"("alive":true,"on_ground":false,"gear_down":{},"bombs_remaining":{},"ammo_remaining":{},)"
        R"("flight_mode":"{}","last_input_seq":{},"sections":[{{"section":"left_wing","integrity_milli":{}}},)"
        R"({{"section":"tail","integrity_milli":1000}},{{"section":"engine","integrity_milli":{}}}],)"
        R"("last_damage_source":{},"debug":{{"trace":[{},{},{}]}}}})",
        1000 + i, i, i, i % 2 ? "side_a" : "side_b", i % 2 ? "a" : "b", -48000000 + i * 1234567, 36000000 - i * 765432,
        1500000 + i * 1000, 120000 - i, -3000 + i * 7, i * 3 - 90, -4500 + i, 90000 - i * 11, 359000 - i * 1000,
        85000 - i * 100, 64000 - i * 200, 97000 - i, 100 - i % 50, 1ULL << (i % 40), i % 3 == 0 ? "true" : "false",
        i % 5, 1200 - i, i % 7 == 0 ? "autopilot" : "normal", 50000 + i, 1000 - i, 900 + i,
        i % 3 == 0 ? R"({"type":"aircraft","payload":{"aircraft_id":7}})"
                   : (i % 3 == 1 ? R"({"payload":null,"type":"world"})" : "null"),
        i, i * 2, i * 3);
  }
  s += R"(],"events":[{"type":"kill","payload":{"killer":3,"victim":9}}]})";
  return s;
}

// Built on first use and kept for the whole run, so the benchmarks share one copy and the
// reference stays valid.
const std::string& document() {
  static const std::string doc = make_document();
  return doc;
}

// ---- RapidJSON SAX into the same structs (UTF-8 checked, full precision)

class SaxFill : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, SaxFill> {
 public:
  // The handler appends to the Update it is given and does not own it. The known structs nest five
  // deep at most (update, aircraft array, aircraft, damage, payload), and skipped containers are
  // counted rather than stacked, so the reserved 16 entries are enough without regrowing.
  explicit SaxFill(Update& out) : out_(out) { stack_.reserve(16); }

  // Null is a value for just three keys: an aircraft's side_id and last_damage_source, and a
  // damage payload. Under another known key unknown() returns false, which makes RapidJSON stop
  // with an error. As in the other callbacks, the comma expression marks the key as seen, stores
  // the value, then gives the result.
  bool Null() {
    if (skipping()) return true;
    switch (top().frame) {
      case Frame::Aircraft:
        if (key_ == 3) return mark(), aircraft().side_id.reset(), true;
        if (key_ == 21) return mark(), aircraft().last_damage_source.reset(), true;
        break;
      case Frame::Damage:
        if (key_ == 1) return mark(), payload_null_ = true, true;
        break;
      default: break;
    }
    return unknown();
  }
  bool Bool(bool b) {
    if (skipping()) return true;
    if (top().frame == Frame::Aircraft) {
      Aircraft& a = aircraft();
      if (key_ == 13) return mark(), a.alive = b, true;
      if (key_ == 14) return mark(), a.on_ground = b, true;
      if (key_ == 15) return mark(), a.gear_down = b, true;
    }
    return unknown();
  }
  // The four integer callbacks are folded into one form: a magnitude for values from zero up, a
  // signed value for those below. So -4500 becomes integer(0, -4500, true), and put() does the
  // range check for the field's own type in one place.
  bool Int(int i) { return i < 0 ? integer(0, i, true) : integer(static_cast<std::uint64_t>(i), 0, false); }
  bool Uint(unsigned u) { return integer(u, 0, false); }
  bool Int64(std::int64_t i) { return i < 0 ? integer(0, i, true) : integer(static_cast<std::uint64_t>(i), 0, false); }
  bool Uint64(std::uint64_t u) { return integer(u, 0, false); }
  // No field takes a floating-point number, so even 1.0 under a known key ends the read, while one
  // under an unknown key is ignored.
  bool Double(double) { return skipping() || unknown(); }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (skipping()) return true;
    // The view covers RapidJSON's buffer, which is good for this call only, so the fields below
    // copy the text.
    const std::string_view v(s, n);
    bool ok = true;
    switch (top().frame) {
      case Frame::Update:
        if (key_ == 1) return mark(), out_.session_id.assign(v), true;
        break;
      case Frame::Aircraft: {
        Aircraft& a = aircraft();
        switch (key_) {
          case 1: return mark(), a.owner_player_id.assign(v), true;
          case 2: return mark(), a.callsign.assign(v), true;
          case 3: return mark(), a.side_id = std::string(v), true;
          case 4: return mark(), a.aircraft_profile_id.assign(v), true;
          // The comma sequences the lookup before ok is read, so the returned value is the one the
          // lookup left there.
          case 18: return mark(), a.flight_mode = flight_mode_named(v, ok), ok;
          default: break;
        }
        break;
      }
      case Frame::Section:
        if (key_ == 0) return mark(), out_.aircraft.back().sections.back().section = section_named(v, ok), ok;
        break;
      case Frame::Damage:
        // The tag is held back until the damage object ends, because the payload may come before
        // or after it.
        if (key_ == 0) return mark(), tag_.assign(v), true;
        break;
      default: break;
    }
    return unknown();
  }
  // Depth is only counted inside a skipped value. Otherwise the open frame and the current key
  // decide which struct starts, and a known key that does not take an object fails the read.
  bool StartObject() {
    if (skipping()) return ++skip_depth_, true;
    if (stack_.empty()) return push(Frame::Update), true;
    switch (top().frame) {
      // The element is appended before its fields arrive, so back() is the one being filled until
      // its object closes.
      case Frame::AircraftArray: out_.aircraft.emplace_back(); return push(Frame::Aircraft), true;
      case Frame::SectionArray: aircraft().sections.emplace_back(); return push(Frame::Section), true;
      case Frame::Aircraft:
        if (key_ == 5 || key_ == 6) {
          mark();
          // The pointer goes into the aircraft being filled. It stays valid while the vector is
          // read, because the aircraft list does not grow until a later aircraft starts.
          vec_ = key_ == 5 ? &aircraft().position_mm : &aircraft().velocity_mm_s;
          return push(Frame::Vec3), true;
        }
        if (key_ == 7) return mark(), push(Frame::Attitude), true;
        if (key_ == 21) {
          mark();
          // These members are shared by all aircraft, so the last source's tag and payload state
          // must be cleared here. Starting as null means that a "world" source with no payload key
          // is accepted just like one with an explicit null.
          tag_.clear();
          payload_null_ = true;
          return push(Frame::Damage), true;
        }
        break;
      case Frame::Damage:
        if (key_ == 1) return mark(), payload_null_ = false, push(Frame::Payload), true;
        break;
      default: break;
    }
    return start_unknown();
  }
  // Turns the key into its index in the frame's name list, or -1 for one that no struct reads. A
  // linear search is enough for lists of at most 22 names.
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (skipping()) return true;
    const std::string_view k(s, n);
    const auto& names = key_names(top().frame);
    key_ = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == k) {
        key_ = static_cast<int>(i);
        break;
      }
    // The bit is set when a value is taken, so a second "tick" is refused here. Unknown keys have
    // no bit and may repeat.
    if (key_ >= 0 && (top().seen >> key_) & 1U) return false;  // duplicate
    return true;
  }
  // Closes a struct by testing its seen bits against the required keys; false ends the read with
  // an error.
  bool EndObject(rapidjson::SizeType) {
    if (skipping()) return end_skip();
    // Copied before the pop, which would leave a reference dangling.
    const Entry e = top();
    stack_.pop_back();
    switch (e.frame) {
      case Frame::Update: return (e.seen & 7) == 7;
      case Frame::Aircraft:
        // Bit 4 is aircraft_profile_id, which gets a default when it is absent.
        if ((e.seen & (1 << 4)) == 0) aircraft().aircraft_profile_id = "aircraft/type_a";
        // The mask is bits 0 to 19 without 3 and 4, so side_id and the profile may be missing.
        // Sections (20) and last_damage_source (21) lie above the mask and are optional too. A new
        // required key needs its bit added here.
        return (e.seen & 0xFFFE7) == 0xFFFE7;
      case Frame::Vec3:
      case Frame::Attitude: return (e.seen & 7) == 7;
      case Frame::Section: return (e.seen & 3) == 3;
      case Frame::Payload: return (e.seen & 1) == 1;
      case Frame::Damage: {
        std::optional<DamageSource>& d = aircraft().last_damage_source;
        // With both parts in hand, the tag and payload must fit each other: "aircraft" needs a
        // payload object and "world" must not have one. Another pairing or tag fails the read.
        if (tag_ == "aircraft" && !payload_null_) return d = DamageSource{ByAircraft{payload_id_}}, true;
        if (tag_ == "world" && payload_null_) return d = DamageSource{ByWorld{}}, true;
        return false;
      }
      default: return false;
    }
  }
  bool StartArray() {
    if (skipping()) return ++skip_depth_, true;
    // top() must not be called on an empty stack, which is the state before the root value.
    if (!stack_.empty()) {
      switch (top().frame) {
        case Frame::Update:
          if (key_ == 2) return mark(), push(Frame::AircraftArray), true;
          break;
        case Frame::Aircraft:
          if (key_ == 5 || key_ == 6) {
            mark();
            vec_ = key_ == 5 ? &aircraft().position_mm : &aircraft().velocity_mm_s;
            // Array elements have no key, so this index picks x, y or z and has to restart for
            // each vector.
            vec_index_ = 0;
            return push(Frame::Vec3Array), true;
          }
          if (key_ == 20) return mark(), push(Frame::SectionArray), true;
          break;
        default: break;
      }
    }
    return start_unknown();
  }
  bool EndArray(rapidjson::SizeType) {
    if (skipping()) return end_skip();
    const Frame f = top().frame;
    stack_.pop_back();
    // A vector array needs exactly three numbers. integer() refuses a fourth, and this check
    // catches a short one.
    return f != Frame::Vec3Array || vec_index_ == 3;
  }

 private:
  // The kind of container that is open. Each array has its own kind, since the meaning of an
  // element depends on the array it is in.
  enum class Frame : std::uint8_t {
    Update,
    AircraftArray,
    Aircraft,
    Vec3,
    Vec3Array,
    Attitude,
    SectionArray,
    Section,
    Damage,
    Payload
  };
  struct Entry {
    Frame frame;
    // Bit i is set once key i of the frame has been given a value. The longest list has 22 keys,
    // well within 64 bits.
    std::uint64_t seen;
  };

  // A name's position here is its identity in the rest of the handler: the case numbers, the seen
  // bits and the masks in EndObject all use it. Inserting a name in the middle shifts those after
  // it and would send values to the wrong fields, so a new one belongs at the end. Array frames
  // get the empty list.
  static const std::vector<std::string_view>& key_names(Frame f) {
    static const std::vector<std::string_view> update{"tick", "session_id", "aircraft"};
    static const std::vector<std::string_view> aircraft{"aircraft_id",
                                                        "owner_player_id",
                                                        "callsign",
                                                        "side_id",
                                                        "aircraft_profile_id",
                                                        "position_mm",
                                                        "velocity_mm_s",
                                                        "attitude",
                                                        "throttle_milli",
                                                        "fuel_milli",
                                                        "spool_milli",
                                                        "health",
                                                        "damage_word",
                                                        "alive",
                                                        "on_ground",
                                                        "gear_down",
                                                        "bombs_remaining",
                                                        "ammo_remaining",
                                                        "flight_mode",
                                                        "last_input_seq",
                                                        "sections",
                                                        "last_damage_source"};
    static const std::vector<std::string_view> vec3{"x", "y", "z"};
    static const std::vector<std::string_view> attitude{"pitch_mdeg", "roll_mdeg", "yaw_mdeg"};
    static const std::vector<std::string_view> section{"section", "integrity_milli"};
    static const std::vector<std::string_view> damage{"type", "payload"};
    static const std::vector<std::string_view> payload{"aircraft_id"};
    static const std::vector<std::string_view> none;
    switch (f) {
      case Frame::Update: return update;
      case Frame::Aircraft: return aircraft;
      case Frame::Vec3: return vec3;
      case Frame::Attitude: return attitude;
      case Frame::Section: return section;
      case Frame::Damage: return damage;
      case Frame::Payload: return payload;
      default: return none;
    }
  }

  // Stores a number only if it fits the destination, and leaves the destination alone otherwise. A
  // negative value is refused for an unsigned field. For a 32-bit signed coordinate, 2147483647 is
  // stored and 2147483648 is refused.
  template <class I>
  static bool put(I& dst, std::uint64_t u, std::int64_t i, bool negative) {
    if (negative) {
      if constexpr (std::is_signed_v<I>) {
        if (i < std::numeric_limits<I>::min()) return false;
        dst = static_cast<I>(i);
        return true;
      }
      return false;
    }
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
    dst = static_cast<I>(u);
    return true;
  }

  // Exactly one of u and i carries the value, as the flag says. The frame and key choose the
  // field, and a failed range check in put() ends the read.
  bool integer(std::uint64_t u, std::int64_t i, bool negative) {
    if (skipping()) return true;
    switch (top().frame) {
      case Frame::Update:
        if (key_ == 0) return mark(), put(out_.tick, u, i, negative);
        break;
      case Frame::Aircraft: {
        Aircraft& a = aircraft();
        switch (key_) {
          case 0: return mark(), put(a.aircraft_id, u, i, negative);
          case 8: return mark(), put(a.throttle_milli, u, i, negative);
          case 9: return mark(), put(a.fuel_milli, u, i, negative);
          case 10: return mark(), put(a.spool_milli, u, i, negative);
          case 11: return mark(), put(a.health, u, i, negative);
          case 12: return mark(), put(a.damage_word, u, i, negative);
          case 16: return mark(), put(a.bombs_remaining, u, i, negative);
          case 17: return mark(), put(a.ammo_remaining, u, i, negative);
          case 19: return mark(), put(a.last_input_seq, u, i, negative);
          default: break;
        }
        break;
      }
      case Frame::Vec3:
        if (key_ >= 0) {
          // Key indices 0, 1 and 2 match the order of the slots, so "z" writes through slots[2].
          std::int32_t* slots[] = {&vec_->x, &vec_->y, &vec_->z};
          return mark(), put(*slots[key_], u, i, negative);
        }
        break;
      case Frame::Vec3Array: {
        // Elements are placed by count and not marked, as there is no key to shift by. For the
        // first aircraft's velocity [120000,-3000,-90], the last number goes to z and leaves the
        // index at 3.
        if (vec_index_ >= 3) return false;
        std::int32_t* slots[] = {&vec_->x, &vec_->y, &vec_->z};
        return put(*slots[vec_index_++], u, i, negative);
      }
      case Frame::Attitude:
        if (key_ >= 0) {
          Attitude& t = aircraft().attitude;
          std::int32_t* slots[] = {&t.pitch, &t.roll, &t.yaw};
          return mark(), put(*slots[key_], u, i, negative);
        }
        break;
      case Frame::Section:
        if (key_ == 1) return mark(), put(aircraft().sections.back().integrity_milli, u, i, negative);
        break;
      case Frame::Payload:
        if (key_ == 0) return mark(), put(payload_id_, u, i, negative);
        break;
      default: break;
    }
    return unknown();
  }

  Entry& top() { return stack_.back(); }
  Aircraft& aircraft() { return out_.aircraft.back(); }
  bool skipping() const { return skip_depth_ > 0; }
  // Clears the key because it belonged to the parent. Callers must therefore call mark() first:
  // after a push, the top entry is the child and the parent's key is gone.
  void push(Frame f) {
    stack_.push_back(Entry{f, 0});
    key_ = -1;
  }
  // Needs a known key, since shifting by -1 is undefined. The callers have matched key_ against an
  // index beforehand.
  void mark() { top().seen |= std::uint64_t{1} << key_; }
  // A scalar under a key no struct reads (or of a type it does not take).
  bool unknown() const { return key_ < 0; }
  // Refuses a container under a known key that does not take it, and otherwise starts skipping.
  // For "debug":{"trace":[...]} the depth goes 1, 2, 1, 0, and normal handling resumes once it is
  // back at 0.
  bool start_unknown() {
    if (key_ >= 0) return false;
    skip_depth_ = 1;
    return true;
  }
  bool end_skip() {
    --skip_depth_;
    return true;
  }

  Update& out_;
  std::vector<Entry> stack_;
  int key_ = -1;
  int skip_depth_ = 0;
  // Borrowed pointer to the vector being filled, set just before a Vec3 or Vec3Array frame is
  // pushed.
  Vec3* vec_ = nullptr;
  int vec_index_ = 0;
  // The tag, null flag and id gather one damage source until its object closes. The id needs no
  // reset, because a payload object without aircraft_id fails the read.
  std::string tag_;
  bool payload_null_ = true;
  std::uint32_t payload_id_ = 0;
};

// Expects a fresh Update, since aircraft are appended to what it holds. Returns false for bad JSON
// and also when the handler refuses a value, as RapidJSON reports a handler's false as a
// termination error.
bool rapidjson_read(const std::string& text, Update& out) {
  SaxFill handler(out);
  rapidjson::Reader reader;
  // StringStream stops at the terminating NUL, which c_str() supplies.
  rapidjson::StringStream in(text.c_str());
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
  return !reader.Parse<kFlags>(in, handler).IsError();
}

// The three struct readers agree on the document, or nothing is timed.
bool avx2() { return __builtin_cpu_supports("avx2") != 0; }

// The comparison runs once and its result is kept, so the benchmarks that ask for it share one
// check, made before their timed loops.
bool readers_agree() {
  static const bool agree = [] {
    const std::string& doc = document();
    auto ours = json::read_document<Update>(doc);
    Update from_simdjson, from_rapidjson;
    SimdjsonBuiltin simdjson_reader(doc);
    if (!ours || !simdjson_reader.read(from_simdjson) || !rapidjson_read(doc, from_rapidjson)) return false;
    if (!(*ours == from_simdjson) || !(*ours == from_rapidjson)) return false;
    // The AVX2 build joins the comparison only where the processor can run its instructions.
    if (avx2()) {
      Update from_avx2;
      SimdjsonHaswell avx2_reader(doc);
      if (!avx2_reader.read(from_avx2) || !(*ours == from_avx2)) return false;
    }
    return true;
  }();
  return agree;
}

void BM_TypedRead(benchmark::State& state) {
  const std::string& doc = document();
  if (!readers_agree()) return state.SkipWithError("the struct readers disagree");
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    // The count is read right around the call, so freeing the result and the benchmark's own work
    // stay out of it. The value reported is that of the last iteration, not a sum; the input does
    // not change between iterations.
    const std::uint64_t before = g_allocations.load();
    auto u = json::read_document<Update>(doc);
    allocs = g_allocations.load() - before;
    if (!u || u->aircraft.size() != 64) state.SkipWithError(u ? "wrong count" : u.error().display().c_str());
    benchmark::DoNotOptimize(u);
  }
  // Iterations times document size lets the library report bytes per second, which makes the
  // readers comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["bytes"] = static_cast<double>(doc.size());
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_TypedRead);

template <class Reader>
void BM_SimdjsonOnDemand(benchmark::State& state) {
  const std::string& doc = document();
  if (!readers_agree()) return state.SkipWithError("the struct readers disagree");
  // The reader is built once, outside the loop, while the Update is new in each iteration. Growing
  // its strings and vectors, and freeing them, is therefore part of the time.
  Reader reader(doc);
  for (auto _ : state) {
    Update u;
    if (!reader.read(u)) state.SkipWithError("simdjson read failed");
    benchmark::DoNotOptimize(u);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.SetLabel(Reader::kernel());
}
// Built for the baseline target, as our reader is.
BENCHMARK_TEMPLATE(BM_SimdjsonOnDemand, SimdjsonBuiltin);
// Built for AVX2: the strongest reference on this machine.
void BM_SimdjsonOnDemandAvx2(benchmark::State& state) {
  // Checked before the reader is built, as AVX2 code would fault on a processor without it.
  if (!avx2()) return state.SkipWithError("no AVX2 on this processor");
  BM_SimdjsonOnDemand<SimdjsonHaswell>(state);
}
BENCHMARK(BM_SimdjsonOnDemandAvx2);

void BM_RapidjsonSax(benchmark::State& state) {
  const std::string& doc = document();
  if (!readers_agree()) return state.SkipWithError("the struct readers disagree");
  for (auto _ : state) {
    // Handler, parser and Update are all new in each iteration, so their setup is timed too,
    // unlike the simdjson reader above, which is reused.
    Update u;
    if (!rapidjson_read(doc, u)) state.SkipWithError("RapidJSON read failed");
    benchmark::DoNotOptimize(u);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidjsonSax);

void BM_SimdjsonDomParse(benchmark::State& state) {
  const std::string& doc = document();
  // simdjson needs spare bytes after the text, so a padded copy is made once before timing. The
  // parser is reused as well and can keep its buffers from one iteration to the next.
  const simdjson::padded_string padded(doc);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto root = parser.parse(padded);
    if (root.error()) state.SkipWithError("simdjson DOM parse failed");
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_SimdjsonDomParse);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = document();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load();
    // Builds a complete tree that owns its values, and the tree is destroyed within the iteration,
    // so that cost is in the time though not in the allocation count.
    auto j = nlohmann::json::parse(doc);
    allocs = g_allocations.load() - before;
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_NlohmannParse);

// The root value is the entire document, so one skip passes over all of it without filling a
// struct. This is a floor to hold the typed read against.
void BM_SkipWholeDocument(benchmark::State& state) {
  const std::string& doc = document();
  std::uint64_t allocs = 0;
  for (auto _ : state) {
    const std::uint64_t before = g_allocations.load();
    json::Reader r(doc);
    auto ok = r.skip_value();
    allocs = g_allocations.load() - before;
    if (!ok) state.SkipWithError("skip failed");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
  state.counters["allocs"] = static_cast<double>(allocs);
}
BENCHMARK(BM_SkipWholeDocument);

void BM_KeptValue(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    // Covers the same bytes as the skip above, so the difference between the two is the cost of
    // keeping the value.
    auto v = r.read_value();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_KeptValue);

}  // namespace bench
