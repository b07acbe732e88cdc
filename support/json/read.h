// The typed reading engine: reads any type the engine knows (see
// support/json/descriptor.h) on either route.
//
//   read_document<T>(text)   a whole document: one value, then only whitespace
//                            (Limits{n} for another nesting limit than 128)
//   read_json<T>(reader)     the direct route: one value at the reader's position
//   read_content<T>(value)   the buffered route: from a value kept whole; its
//                            errors have no place until a direct reader around
//                            them gives them its own
//
// A record's named readers are declared in its header and compiled in its own
// file; everywhere else the engine calls them instead of instantiating the
// record's reader again (see NamedReaders in support/json/descriptor.h):
//
//   // fixed_vec3.h
//   TAVU_DECLARE_READERS(FixedVec3, fixed_vec3)
//   // fixed_vec3.cpp
//   TAVU_DEFINE_READERS(FixedVec3, fixed_vec3)
//
// Everything the reading rules say (forms, presence, duplicates, unknown keys,
// widths, enums, nesting, texts and places of errors) happens here; see
// tests/support/json_example_test.cpp for a worked record to copy.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"
#include "support/json/reader.h"
#include "support/json/value.h"
#include "support/try.h"

namespace tavu::json {

// Declared ahead because reading is recursive: a list reads its elements through read_json, which
// may lead back to a list.
template <class T>
Result<T> read_json(Reader& r);
template <class T>
Result<T> read_content(const Value& v);
// The engine's reading of T built here, even where T has compiled readers:
// what those compiled readers are made of.
template <class T>
Result<T> instantiate_read_json(Reader& r);
template <class T>
Result<T> instantiate_read_content(const Value& v);

// True when json_named_readers can be called for T. The answer decides which code read_json<T>
// contains, so the declaration has to be visible wherever T is read.
template <class T>
concept HasNamedReaders = requires { json_named_readers(For<T>{}); };

template <class T>
Result<T> read_document(std::string_view text, Limits limits = {}) {
  Reader r(text, limits);
  auto v = read_json<T>(r);
  // The error passes through fix() on its way out. finish() runs only after a value was read, so a
  // fault inside the value is reported ahead of one in the text behind it.
  if (!v) return std::unexpected(r.fix(std::move(v.error())));
  TAVU_TRY(r.finish());
  return v;
}

namespace detail {

template <class T>
struct is_vector : std::false_type {};
// Matches whatever allocator is used; the other traits here likewise look only at the shape of the
// type.
template <class X, class A>
struct is_vector<std::vector<X, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class X, std::size_t N>
struct is_std_array<std::array<X, N>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
// Only maps keyed by std::string match, since JSON object keys are strings. Other key types end at
// the static_assert in the instantiate functions unless they have a descriptor.
template <class X, class C, class A>
struct is_string_map<std::map<std::string, X, C, A>> : std::true_type {};

// Numbers the descriptor forms so that the instantiate functions can branch on them; 0 means no
// known form and is refused there at compile time. A new form needs a specialisation here and a
// branch in both instantiate_read_json and instantiate_read_content.
template <class D>
struct descriptor_kind {
  static constexpr int value = 0;
};
template <class R, class... Ms>
struct descriptor_kind<RecordDescriptor<R, Ms...>> {
  static constexpr int value = 1;
};
template <class E, std::size_t N>
struct descriptor_kind<UnitEnumDescriptor<E, N>> {
  static constexpr int value = 2;
};
template <class E, std::size_t N>
struct descriptor_kind<TaggedEnumDescriptor<E, N>> {
  static constexpr int value = 3;
};
template <class T>
struct descriptor_kind<CustomDescriptor<T>> {
  static constexpr int value = 4;
};
template <class E, std::size_t N>
struct descriptor_kind<InternallyTaggedDescriptor<E, N>> {
  static constexpr int value = 5;
};
// The const and reference are stripped first, because the specialisations above match the bare
// descriptor type.
template <class T>
inline constexpr int kind_of = descriptor_kind<std::remove_cvref_t<decltype(descriptor_of<T>)>>::value;

// A record read by the engine here (no compiled readers to call instead).
template <class T>
inline constexpr bool inline_record = [] {
  // The test stands in if constexpr so that kind_of<T>, which needs a descriptor, is not
  // instantiated for types such as int that have none.
  if constexpr (Described<T> && !HasNamedReaders<T>)
    return kind_of<T> == 1;
  else
    return false;
}();

// Decimal digits of N as a constant string.
template <std::size_t N>
struct Digits {
  static constexpr auto buffer = [] {
    // A 64-bit number has at most 20 decimal digits, so 21 places are enough.
    std::array<char, 21> b{};
    std::size_t n = N, len = 0;
    char tmp[21];
    // Digits come out lowest first and are reversed below: 120 is collected as 0, 2, 1. The do
    // loop runs once even for 0, which gives "0".
    do {
      tmp[len++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    for (std::size_t i = 0; i < len; ++i) b[i] = tmp[len - 1 - i];
    return b;
  }();
  static constexpr std::size_t length = [] {
    std::size_t n = N, len = 0;
    do {
      ++len;
      n /= 10;
    } while (n != 0);
    return len;
  }();
  // Refers to static storage, so an expected text may keep this view without owning it.
  static constexpr std::string_view view{buffer.data(), length};
};

// "N element(s) in sequence".
std::string elements_in_sequence(std::size_t n);
// "<prefix><name> with N element(s)": a positional record's expected length.
std::string record_length_text(std::string_view prefix, std::string_view name, std::size_t n);
// "unit variant <Enum>::<Type>".
std::string unit_variant_label(std::string_view enum_name, std::string_view type);

// Lengths are compared first, so memcmp stays inside both views. The match is exact: case counts,
// and nothing is normalised.
inline bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view s);
std::string camel_case(std::string_view snake);

// ---- records

struct KeyEntry {
  // A member's key and its aliases carry the same index, so reading any of them marks the same
  // member as seen.
  std::string_view key;
  std::size_t index;
};

// Compile-time tables made from T's descriptor and shared by both record routes. A member's index
// is its position in the descriptor; names, plain_keys, the function tables and the bits of `seen`
// all use that index and must stay in step.
template <class T>
struct RecordInfo {
  static constexpr auto& d = descriptor_of<T>;
  static constexpr std::size_t N = std::remove_cvref_t<decltype(d)>::size;

  static constexpr auto names = [] {
    std::array<std::string_view, N> out{};
    apply_members(
        [&](const auto&... m) {
          // The comma fold runs left to right, so out[i] belongs to member i.
          std::size_t i = 0;
          ((out[i++] = m.key), ...);
        },
        d.members);
    return out;
  }();

  static constexpr std::size_t key_count = [] {
    std::size_t n = 0;
    // Each member counts once for its key and once for each alias: two members with 0 and 2
    // aliases make 4 entries.
    apply_members([&](const auto&... m) { ((n += 1 + m.alias_count), ...); }, d.members);
    return n;
  }();

  static constexpr auto keys = [] {
    std::array<KeyEntry, key_count> out{};
    // k counts entries and i counts members. Member a with alias b, followed by member c, gives
    // (a,0), (b,0), (c,1).
    std::size_t k = 0, i = 0;
    apply_members(
        [&](const auto&... m) {
          (([&] {
             out[k++] = KeyEntry{m.key, i};
             for (std::size_t a = 0; a < m.alias_count; ++a) out[k++] = KeyEntry{m.aliases[a], i};
             ++i;
           }()),
           ...);
        },
        d.members);
    return out;
  }();

  // Keys compared in place, as raw bytes (see Reader::try_key).
  static constexpr auto plain_keys = [] {
    std::array<PlainKey, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = PlainKey(names[i]);
    return out;
  }();

  // Returns -1 for an unknown key. Callers must test for that before they shift by the index or
  // use it in a table.
  static int find(std::string_view key) {
    for (const KeyEntry& e : keys)
      if (same_bytes(e.key, key)) return static_cast<int>(e.index);
    return -1;
  }

  // N counts all members, defaulted ones too, so a record of three always says "with 3 elements".
  static std::string length_text() { return record_length_text(d.prefix, d.name, N); }
};

template <class T, std::size_t I>
Result<void> read_member_direct(Reader& r, T& out) {
  constexpr auto& m = member_at<I>(descriptor_of<T>.members);
  using M = typename std::remove_cvref_t<decltype(m)>::member_type;
  // A string goes straight into its member: a record read that fails is
  // dropped whole, so a member left half-written is never seen.
  if constexpr (std::is_same_v<M, std::string>) return r.read_string_into(out.*(m.pointer), Expect{"a string"});
  // The try_ calls are shortcuts. When one declines, that is not yet an error: control goes on to
  // read_json below, which reads the value in full or says what is wrong with it.
  if constexpr (std::is_same_v<M, bool>) {
    if (r.try_bool(out.*(m.pointer))) return {};
  } else if constexpr (std::is_integral_v<M>) {
    if (r.try_integer(out.*(m.pointer))) return {};
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    // As read_json reads it, without the moves from one optional to the next.
    if (r.try_null()) return (out.*(m.pointer)).reset(), Result<void>{};
    // Three outcomes: an error, true for a null that was read, or false when something else is
    // next and must be a string.
    auto null = r.read_null();
    if (!null) return support::forward_error(null);
    if (*null) return (out.*(m.pointer)).reset(), Result<void>{};
    // emplace() puts an empty string in the optional and the text is read straight into it.
    return r.read_string_into((out.*(m.pointer)).emplace(), Expect{"a string"});
  }
  auto v = read_json<M>(r);
  if (!v) return support::forward_error(v);
  // The member is assigned only after the whole value was read.
  out.*(m.pointer) = std::move(*v);
  return {};
}

template <class T, std::size_t I>
Result<void> read_member_buffered(const Value& v, T& out) {
  constexpr auto& m = member_at<I>(descriptor_of<T>.members);
  using M = typename std::remove_cvref_t<decltype(m)>::member_type;
  // No shortcuts are needed here, as the text was parsed when the value was kept.
  auto x = read_content<M>(v);
  if (!x) return support::forward_error(x);
  out.*(m.pointer) = std::move(*x);
  return {};
}

template <class T, std::size_t... I>
constexpr auto direct_member_table(std::index_sequence<I...>) {
  return std::array<Result<void> (*)(Reader&, T&), sizeof...(I)>{&read_member_direct<T, I>...};
}
template <class T, std::size_t... I>
constexpr auto buffered_member_table(std::index_sequence<I...>) {
  return std::array<Result<void> (*)(const Value&, T&), sizeof...(I)>{&read_member_buffered<T, I>...};
}

// Absent member I: its default, none, or "missing field".
template <class T, std::size_t I>
Result<void> absent_member(T& out) {
  constexpr auto& m = member_at<I>(descriptor_of<T>.members);
  // The choice is made at compile time, so a member without make_default() is never asked for one
  // unless it is declared as defaulted.
  if constexpr (m.presence == Presence::Required) {
    return std::unexpected(missing_field(m.key));
  } else if constexpr (m.presence == Presence::Optional) {
    // Written even though nothing was read: T's own initialiser could have given the optional a
    // value, and an absent member must mean none.
    out.*(m.pointer) = std::nullopt;
    return {};
  } else {
    out.*(m.pointer) = m.make_default();
    return {};
  }
}

template <class T, std::size_t... I>
Result<void> finish_absent(T& out, std::uint64_t seen, std::index_sequence<I...>) {
  // Starts as success, which is also the answer when no member was absent. The fold below goes in
  // member order and stops at the first failure, so of several missing required members the first
  // declared is reported. With seen 0b101 and three members, only member 1 is handled.
  Result<void> res;
  (void)((((seen >> I) & 1U) != 0 || (res = absent_member<T, I>(out)).has_value()) && ...);
  return res;
}

// Array form, position I once the array has ended: the default of a
// defaulted member, or "invalid length".
template <class T, std::size_t I>
Result<void> position_past_end(T& out) {
  constexpr auto& m = member_at<I>(descriptor_of<T>.members);
  // Stricter than the object form: an optional member may be left out of an object, but here it
  // fails like a required one. An array of two for three required members gives "invalid length 2,
  // expected struct X with 3 elements".
  if constexpr (m.presence == Presence::Defaulted) {
    out.*(m.pointer) = m.make_default();
    return {};
  } else {
    return std::unexpected(invalid_length(I, RecordInfo<T>::length_text()));
  }
}

// Array form, position I: the element, or what the array's end gives.
template <class T, std::size_t I>
Result<void> read_position_direct(Reader& r, Open& o, T& out) {
  // After the array has ended, the remaining positions still come here one by one, so next_element
  // must keep answering that there are no more.
  auto more = r.next_element(o);
  if (!more) return support::forward_error(more);
  if (*more) return read_member_direct<T, I>(r, out);
  return position_past_end<T, I>(out);
}

template <class T, std::size_t I>
Result<void> read_position_buffered(const Value::Array& items, T& out) {
  if (I < items.size()) return read_member_buffered<T, I>(items[I], out);
  return position_past_end<T, I>(out);
}

template <class T, std::size_t... I>
Result<void> read_positions_direct(Reader& r, Open& o, T& out, std::index_sequence<I...>) {
  // The fold reads positions in order and stops at the first failure; later positions must not
  // touch the reader after an error.
  Result<void> res;
  (void)(((res = read_position_direct<T, I>(r, o, out)).has_value() && ...));
  return res;
}

template <class T, std::size_t... I>
Result<void> read_positions_buffered(const Value::Array& items, T& out, std::index_sequence<I...>) {
  Result<void> res;
  (void)(((res = read_position_buffered<T, I>(items, out)).has_value() && ...));
  return res;
}

// Reads a record into `out`, which must hold a value-initialised T: every
// member the descriptor names is written on success, and a failed read leaves
// `out` for the caller to drop.
template <class T>
Result<void> read_record_direct_into(Reader& r, T& out) {
  using Info = RecordInfo<T>;
  constexpr auto& d = Info::d;
  constexpr auto seq = std::make_index_sequence<Info::N>{};
  // Static, so the table is laid out at compile time and not rebuilt for each record.
  static constexpr auto table = direct_member_table<T>(seq);
  // Either form is accepted: an object with keys, or an array holding the members in declaration
  // order.
  auto open = r.open(Expect{d.prefix, d.name}, Accept::Both);
  if (!open) return support::forward_error(open);
  if (open->kind == Container::Object) {
    // Bit i is set once member i's key was accepted. The mask has 64 bits, so this scheme serves
    // records of at most 64 members.
    std::uint64_t seen = 0;
    std::size_t next = 0;
    for (;;) {
      // Members usually come in declaration order: the one after the last
      // read is tried first, unless it was read already (a repeat goes the
      // general way, whose error stands at the key's closing quote).
      int idx;
      // The seen test must come before try_key, because a successful try_key consumes the key and
      // its colon, and a repeated key would then be past the point where its error belongs.
      if (next < Info::N && ((seen >> next) & 1U) == 0 && r.try_key(*open, Info::plain_keys[next])) {
        idx = static_cast<int>(next);  // its colon taken too
      } else {
        if (r.peek() == '}') break;  // as next_key would find it, without the call
        auto k = r.next_key(*open);
        if (!k) return support::forward_error(k);
        if (!*k) break;
        const std::string_view key = **k;
        // Finds aliases as well as keys, unlike the shortcut above, which knows only the main key
        // of one member.
        idx = Info::find(key);
        if (idx < 0) {
          if constexpr (d.unknown_keys == UnknownKeys::Refuse) {
            // The message lists the members' main names; aliases are accepted on reading but not
            // offered.
            return std::unexpected(r.abandon(*open, unknown_field(key, Info::names)));
          } else {
            // The value still has to be passed over to reach the next key. `next` is left alone,
            // so after a skipped key the same member is tried again.
            TAVU_TRY(r.colon());
            TAVU_TRY(r.skip_value());
            continue;
          }
        }
        // Since aliases share the index, a key and its alias in one object are a repeat too. The
        // message gives the main name whichever was written.
        if (((seen >> idx) & 1U) != 0)
          return std::unexpected(r.abandon_at_key(*open, duplicate_field(Info::names[idx])));
        TAVU_TRY(r.colon());
      }
      // Reached with the colon consumed on both paths, so the member function starts at the value.
      seen |= std::uint64_t{1} << idx;
      if (auto v = table[static_cast<std::size_t>(idx)](r, out); !v)
        return std::unexpected(r.abandon(*open, std::move(v.error())));
      // The guess follows the input: after member 4 it tries 5, even if the members before 4 have
      // not come yet.
      next = static_cast<std::size_t>(idx) + 1;
    }
    // Absent members are settled once the end has been seen but before close(), so a missing field
    // is reported while the object is still open.
    if (auto a = finish_absent(out, seen, seq); !a) return std::unexpected(r.abandon(*open, std::move(a.error())));
  } else {
    // Reads at most N elements; whether anything follows them is left to close().
    if (auto p = read_positions_direct(r, *open, out, seq); !p)
      return std::unexpected(r.abandon(*open, std::move(p.error())));
  }
  TAVU_TRY(r.close(*open));
  return {};
}

template <class T>
Result<T> read_record_direct(Reader& r) {
  // The braces value-initialise T, as read_record_direct_into requires.
  T out{};
  TAVU_TRY(read_record_direct_into<T>(r, out));
  return out;
}

template <class T>
Result<T> read_record_buffered(const Value& v) {
  using Info = RecordInfo<T>;
  constexpr auto& d = Info::d;
  constexpr auto seq = std::make_index_sequence<Info::N>{};
  static constexpr auto table = buffered_member_table<T>(seq);
  T out{};
  if (v.kind() == Value::Kind::Object) {
    std::uint64_t seen = 0;
    // Members are taken in the order they were kept, so the first fault in that order is the one
    // reported.
    for (const Value::Member& m : v.as_object()) {
      const int idx = Info::find(m.key);
      if (idx < 0) {
        if constexpr (d.unknown_keys == UnknownKeys::Refuse) return std::unexpected(unknown_field(m.key, Info::names));
        // Under any other policy an unknown member is passed over without looking at its value.
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << idx;
      if ((seen & bit) != 0) return std::unexpected(duplicate_field(Info::names[idx]));
      seen |= bit;
      TAVU_TRY(table[static_cast<std::size_t>(idx)](m.value, out));
    }
    // Runs after the whole object was walked, so an unknown or repeated key is reported ahead of a
    // missing one.
    TAVU_TRY(finish_absent(out, seen, seq));
    return out;
  }
  if (v.kind() == Value::Kind::Array) {
    const auto& items = v.as_array();
    TAVU_TRY(read_positions_buffered(items, out, seq));
    // Checked last, so a bad element is reported ahead of the wrong length. Four elements for
    // three members give "invalid length 4, expected 3 elements in sequence".
    if (items.size() > Info::N) return std::unexpected(invalid_length(items.size(), elements_in_sequence(Info::N)));
    return out;
  }
  return std::unexpected(invalid_type(v.unexpected(), Expect{d.prefix, d.name}.text()));
}

// ---- unit enums

template <std::size_t N>
constexpr std::array<PlainKey, N> plain_keys_of(const std::array<std::string_view, N>& names) {
  std::array<PlainKey, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = PlainKey(names[i]);
  return out;
}

template <class E>
struct PlainNames {
  static constexpr auto names = plain_keys_of(descriptor_of<E>.names);
};

// The name that comes next when it is one of E's written plainly, each
// compared as constant words; nullopt (nothing consumed but whitespace) otherwise.
template <class E, std::size_t... I>
TAVU_JSON_HOT std::optional<std::size_t> try_enum_name(Reader& r, std::index_sequence<I...>) {
  // The fold below stops at the first name that matches and records its position.
  std::optional<std::size_t> found;
  (void)((r.try_name(PlainNames<E>::names[I]) && (found = I, true)) || ...);
  return found;
}

template <class E>
Result<E> read_unit_enum_direct(Reader& r) {
  constexpr auto& d = descriptor_of<E>;
  // The common case: a name written plainly.
  if (auto i = try_enum_name<E>(r, std::make_index_sequence<d.names.size()>{})) return d.values[*i];
  // Everything the shortcut declined comes here, including input that is no valid variant at all,
  // so this call also provides the error.
  auto i = r.read_unit_variant(d.names);
  if (!i) return support::forward_error(i);
  return d.values[*i];
}

// The buffered unit-variant rule: a string, or a one-key object whose value is
// null or an empty object. Errors without a place.
Result<std::size_t> buffered_unit_variant(const Value& v, std::span<const std::string_view> names);
// The buffered variant identifier: a string, or the variant's position.
Result<std::size_t> buffered_variant_identifier(const Value& v, std::span<const std::string_view> names);

template <class E>
Result<E> read_unit_enum_buffered(const Value& v) {
  constexpr auto& d = descriptor_of<E>;
  auto i = buffered_unit_variant(v, d.names);
  if (!i) return support::forward_error(i);
  // values and names run in parallel; the position of one is the position of the other.
  return d.values[*i];
}

// ---- tagged enums

template <class E, std::size_t I>
std::string unit_variant_text() {
  constexpr auto& d = descriptor_of<E>;
  // An explicit type name wins; otherwise it is made from the variant's name, so "round_dot" of
  // enum Shape reads "unit variant Shape::RoundDot".
  const std::string type = d.type_names[I].empty() ? camel_case(d.names[I]) : std::string(d.type_names[I]);
  return unit_variant_label(d.name, type);
}

template <class E, std::size_t I>
Result<E> read_variant_direct(Reader& r) {
  constexpr auto& d = descriptor_of<E>;
  if constexpr (d.unit[I]) {
    // A leading n can only be null, so this path reads it without building the label that the
    // general path needs for its error text.
    if (r.peek() == 'n') {
      TAVU_TRY(r.read_null());
      return Result<E>(std::in_place, std::in_place_index<I>);
    }
    const std::string text = unit_variant_text<E, I>();
    TAVU_TRY(r.read_unit(Expect{text}));
    return Result<E>(std::in_place, std::in_place_index<I>);
  } else {
    using P = std::variant_alternative_t<I, variant_base_t<E>>;
    auto p = read_json<P>(r);
    if (!p) return support::forward_error(p);
    // The alternative is chosen by index, not by type, so two variants with the same payload type
    // stay apart.
    return Result<E>(std::in_place, std::in_place_index<I>, std::move(*p));
  }
}

// Alternative I of E, its payload read from a kept value.
template <class E, std::size_t I>
Result<E> variant_from_content(const Value& v) {
  using P = std::variant_alternative_t<I, variant_base_t<E>>;
  auto p = read_content<P>(v);
  if (!p) return support::forward_error(p);
  return Result<E>(std::in_place, std::in_place_index<I>, std::move(*p));
}

template <class E, std::size_t I>
Result<E> read_variant_buffered(const Value& v) {
  constexpr auto& d = descriptor_of<E>;
  if constexpr (d.unit[I]) {
    // Only null stands for a unit payload here; the object forms belong to the tag, not to the
    // content.
    if (!v.is_null()) return std::unexpected(invalid_type(v.unexpected(), unit_variant_text<E, I>()));
    return Result<E>(std::in_place, std::in_place_index<I>);
  } else {
    return variant_from_content<E, I>(v);
  }
}

template <class E, std::size_t... I>
constexpr auto direct_variant_table(std::index_sequence<I...>) {
  return std::array<Result<E> (*)(Reader&), sizeof...(I)>{&read_variant_direct<E, I>...};
}
template <class E, std::size_t... I>
constexpr auto buffered_variant_table(std::index_sequence<I...>) {
  return std::array<Result<E> (*)(const Value&), sizeof...(I)>{&read_variant_buffered<E, I>...};
}

template <class E>
Result<E> read_tagged_direct(Reader& r) {
  constexpr auto& d = descriptor_of<E>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(d)>::size;
  // Two tables for two situations: `direct` reads the payload from the text once the tag is known,
  // `buffered` maps a payload that was kept because it came before the tag.
  static constexpr auto direct = direct_variant_table<E>(std::make_index_sequence<N>{});
  static constexpr auto buffered = buffered_variant_table<E>(std::make_index_sequence<N>{});
  const Expect expect{"adjacently tagged enum ", d.name};
  auto open = r.open(expect, Accept::Both);
  if (!open) return support::forward_error(open);

  // The array form is [tag, payload], and both must be there even for a unit variant: ["dot"]
  // fails with "invalid length 1", while ["dot",null] is read.
  if (open->kind == Container::Array) {
    auto more = r.next_element(*open);
    if (!more) return support::forward_error(more);
    if (!*more) return std::unexpected(r.abandon(*open, invalid_length(0, expect.text())));
    // The tag is read before a second element is looked for, so a wrong name is reported ahead of
    // a missing payload.
    auto index = r.read_variant_identifier(d.names);
    if (!index) return support::forward_error(index);
    more = r.next_element(*open);
    if (!more) return support::forward_error(more);
    if (!*more) return std::unexpected(r.abandon(*open, invalid_length(1, expect.text())));
    auto value = direct[*index](r);
    if (!value) return std::unexpected(r.abandon(*open, std::move(value.error())));
    TAVU_TRY(r.close(*open));
    return value;
  }

  // Object form: keys other than the tag and content keys are skipped wherever they stand.
  auto next_relevant = [&]() -> Result<std::optional<TagKey>> {
    for (;;) {
      auto key = r.next_key(*open);
      if (!key) return support::forward_error(key);
      if (!*key) return std::optional<TagKey>{};
      if (same_bytes(**key, d.tag_key)) return std::optional<TagKey>{TagKey::Tag};
      if (same_bytes(**key, d.content_key)) return std::optional<TagKey>{TagKey::Content};
      TAVU_TRY(r.colon());
      TAVU_TRY(r.skip_value());
    }
  };
  auto fail = [&](Error e) -> Result<E> { return std::unexpected(r.abandon(*open, std::move(e))); };
  auto fail_at_key = [&](Error e) -> Result<E> { return std::unexpected(r.abandon_at_key(*open, std::move(e))); };
  // After the payload: only other keys may follow.
  auto finish = [&](Result<E> value) -> Result<E> {
    // Both keys have been used by now, so meeting either again is a repeat. An empty optional
    // equals neither and leads to close().
    auto k = next_relevant();
    if (!k) return support::forward_error(k);
    if (*k == TagKey::Tag) return fail_at_key(duplicate_field(d.tag_key));
    if (*k == TagKey::Content) return fail_at_key(duplicate_field(d.content_key));
    TAVU_TRY(r.close(*open));
    return value;
  };

  auto first = next_relevant();
  if (!first) return support::forward_error(first);
  if (!*first) return fail(missing_field(d.tag_key));
  // Tag first is the cheap order: the payload can be read straight into its type without being
  // kept.
  if (*first == TagKey::Tag) {
    TAVU_TRY(r.colon());
    auto index = r.read_unit_variant(d.names);
    if (!index) return support::forward_error(index);
    auto second = next_relevant();
    if (!second) return support::forward_error(second);
    if (!*second) {
      // Content may be left out only for a unit variant, which is then built from a null as if
      // that had been written.
      if (!d.unit[*index]) return fail(missing_field(d.content_key));
      TAVU_TRY(r.close(*open));
      return buffered[*index](Value::null());
    }
    if (*second == TagKey::Tag) return fail_at_key(duplicate_field(d.tag_key));
    TAVU_TRY(r.colon());
    auto value = direct[*index](r);
    if (!value) return fail(std::move(value.error()));
    return finish(std::move(value));
  }
  // The payload came first: keep it whole until the tag is known.
  TAVU_TRY(r.colon());
  // The payload's type is unknown here, so it is parsed into a Value; a syntax fault in it is
  // therefore reported before the tag is seen.
  auto payload = r.read_value();
  if (!payload) return support::forward_error(payload);
  auto second = next_relevant();
  if (!second) return support::forward_error(second);
  if (!*second) return fail(missing_field(d.tag_key));
  if (*second == TagKey::Content) return fail_at_key(duplicate_field(d.content_key));
  TAVU_TRY(r.colon());
  auto index = r.read_unit_variant(d.names);
  if (!index) return support::forward_error(index);
  // Errors from the kept payload have no place; fail() passes them on through abandon().
  auto value = buffered[*index](*payload);
  if (!value) return fail(std::move(value.error()));
  return finish(std::move(value));
}

template <class E>
Result<E> read_tagged_buffered(const Value& v) {
  constexpr auto& d = descriptor_of<E>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(d)>::size;
  static constexpr auto buffered = buffered_variant_table<E>(std::make_index_sequence<N>{});
  const Expect expect{"adjacently tagged enum ", d.name};
  if (v.kind() == Value::Kind::Array) {
    const auto& items = v.as_array();
    if (items.empty()) return std::unexpected(invalid_length(0, expect.text()));
    // As on the direct route, the tag is judged before the length, so an unknown name in a
    // one-element array is reported as such.
    auto index = buffered_variant_identifier(items[0], d.names);
    if (!index) return support::forward_error(index);
    if (items.size() < 2) return std::unexpected(invalid_length(1, expect.text()));
    auto value = buffered[*index](items[1]);
    if (!value) return value;
    // Comes after the payload was read, so a fault in the payload is reported ahead of surplus
    // elements.
    if (items.size() > 2) return std::unexpected(invalid_length(items.size(), elements_in_sequence(2)));
    return value;
  }
  if (v.kind() != Value::Kind::Object) return std::unexpected(invalid_type(v.unexpected(), expect.text()));
  const auto& members = v.as_object();
  // Shared by all calls of next_relevant: each call resumes behind the member returned last, so
  // the order of the calls is the order of the keys.
  std::size_t at = 0;
  auto next_relevant = [&]() -> const Value::Member* {
    for (; at < members.size(); ++at) {
      // The pointers handed out refer into v's own members, which stay unchanged during the read.
      const auto& m = members[at];
      if (same_bytes(m.key, d.tag_key) || same_bytes(m.key, d.content_key)) return &members[at++];
    }
    return nullptr;
  };
  auto finish = [&](Result<E> value) -> Result<E> {
    // Tag and content were both taken already, so whichever of them turns up here is a repeat and
    // its own key names it.
    if (const auto* m = next_relevant()) return std::unexpected(duplicate_field(m->key));
    return value;
  };
  const Value::Member* first = next_relevant();
  if (first == nullptr) return std::unexpected(missing_field(d.tag_key));
  if (same_bytes(first->key, d.tag_key)) {
    auto index = buffered_unit_variant(first->value, d.names);
    if (!index) return support::forward_error(index);
    const Value::Member* second = next_relevant();
    // Same rule as in the direct reader: a lone tag is enough for a unit variant and an error for
    // the others.
    if (second == nullptr) {
      if (!d.unit[*index]) return std::unexpected(missing_field(d.content_key));
      return buffered[*index](Value::null());
    }
    if (same_bytes(second->key, d.tag_key)) return std::unexpected(duplicate_field(d.tag_key));
    auto value = buffered[*index](second->value);
    if (!value) return value;
    return finish(std::move(value));
  }
  // The content came first, and it is left unread until the tag behind it has named the variant.
  const Value::Member* second = next_relevant();
  if (second == nullptr) return std::unexpected(missing_field(d.tag_key));
  if (same_bytes(second->key, d.content_key)) return std::unexpected(duplicate_field(d.content_key));
  auto index = buffered_unit_variant(second->value, d.names);
  if (!index) return support::forward_error(index);
  auto value = buffered[*index](first->value);
  if (!value) return value;
  return finish(std::move(value));
}

// ---- enums tagged inside their own object

// Maps the kept members (an object's other entries, or the array's elements
// after the name) to variant `index`. Errors without a place.
template <class E, std::size_t I>
Result<E> read_internal_variant(const Value& kept) {
  constexpr auto& d = descriptor_of<E>;
  // A unit variant ignores the other entries of an object but accepts no further array elements:
  // ["dot",1] gives "invalid length 1, expected 0 elements in sequence".
  if constexpr (d.unit[I]) {
    if (kept.kind() == Value::Kind::Array && !kept.as_array().empty())
      return std::unexpected(invalid_length(kept.as_array().size(), elements_in_sequence(0)));
    return Result<E>(std::in_place, std::in_place_index<I>);
  } else {
    // The payload is read from the members without the tag: {"t":"circle","r":2} with tag key t
    // arrives as {"r":2}. A payload record that refuses unknown keys would otherwise fail on the
    // tag.
    return variant_from_content<E, I>(kept);
  }
}

template <class E, std::size_t... I>
constexpr auto internal_variant_table(std::index_sequence<I...>) {
  return std::array<Result<E> (*)(const Value&), sizeof...(I)>{&read_internal_variant<E, I>...};
}

template <class E>
Result<E> read_internally_tagged_direct(Reader& r) {
  constexpr auto& d = descriptor_of<E>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(d)>::size;
  static constexpr auto table = internal_variant_table<E>(std::make_index_sequence<N>{});
  auto open = r.open(Expect{"internally tagged enum ", d.name}, Accept::Both);
  if (!open) return support::forward_error(open);
  // Empty until the tag was read; this is how both a repeated and a missing tag are noticed.
  std::optional<std::size_t> index;
  Value kept;
  if (open->kind == Container::Object) {
    // The tag may stand anywhere in the object, so the other entries are kept whole and typed only
    // after the end.
    Value::Object members;
    for (;;) {
      auto key = r.next_key(*open);
      if (!key) return support::forward_error(key);
      if (!*key) break;
      if (same_bytes(**key, d.tag_key)) {
        if (index) return std::unexpected(r.abandon_at_key(*open, duplicate_field(d.tag_key)));
        TAVU_TRY(r.colon());
        auto i = r.read_variant_identifier(d.names);
        if (!i) return support::forward_error(i);
        index = *i;
        continue;
      }
      // make_room() and hold() can refuse, so both come before the key is copied and the entry
      // added.
      if (auto room = r.make_room(members); !room) return std::unexpected(r.abandon(*open, std::move(room.error())));
      if (auto held = r.hold((**key).size()); !held) return std::unexpected(r.abandon(*open, std::move(held.error())));
      // The kept entry must own its key, as it outlives the reading of that key.
      std::string k(**key);
      TAVU_TRY(r.colon());
      auto v = r.read_value();
      if (!v) return support::forward_error(v);
      members.push_back(Value::Member{std::move(k), std::move(*v)});
    }
    // Past this check index is set, which the table lookup at the end relies on.
    if (!index) return std::unexpected(r.abandon(*open, missing_field(d.tag_key)));
    kept = Value::object(std::move(members));
  } else {
    auto more = r.next_element(*open);
    if (!more) return support::forward_error(more);
    // An empty array is reported as a missing tag, not as a wrong length as in the adjacently
    // tagged form.
    if (!*more) return std::unexpected(r.abandon(*open, missing_field(d.tag_key)));
    auto i = r.read_variant_identifier(d.names);
    if (!i) return support::forward_error(i);
    index = *i;
    Value::Array items;
    for (;;) {
      more = r.next_element(*open);
      if (!more) return support::forward_error(more);
      if (!*more) break;
      if (auto room = r.make_room(items); !room) return std::unexpected(r.abandon(*open, std::move(room.error())));
      auto v = r.read_value();
      if (!v) return support::forward_error(v);
      items.push_back(std::move(*v));
    }
    // The name itself is not kept, so the variant sees its own first member at position 0.
    kept = Value::array(std::move(items));
  }
  // The container is closed before the variant is built, so a syntax fault up to its end is
  // reported ahead of a wrong member. With the container closed, the error below goes through
  // fix() and not abandon().
  TAVU_TRY(r.close(*open));
  auto value = table[*index](kept);
  if (!value) return std::unexpected(r.fix(std::move(value.error())));
  return value;
}

template <class E>
Result<E> read_internally_tagged_buffered(const Value& v) {
  constexpr auto& d = descriptor_of<E>;
  constexpr std::size_t N = std::remove_cvref_t<decltype(d)>::size;
  static constexpr auto table = internal_variant_table<E>(std::make_index_sequence<N>{});
  if (v.kind() == Value::Kind::Object) {
    std::optional<std::size_t> index;
    Value::Object members;
    for (const Value::Member& m : v.as_object()) {
      if (same_bytes(m.key, d.tag_key)) {
        if (index) return std::unexpected(duplicate_field(d.tag_key));
        auto i = buffered_variant_identifier(m.value, d.names);
        if (!i) return support::forward_error(i);
        index = *i;
      } else {
        // Other entries are gathered in their order without the tag; v is const, so they are
        // copied and not moved.
        members.push_back(m);
      }
    }
    if (!index) return std::unexpected(missing_field(d.tag_key));
    // The table is consulted after the loop, since the tag may have been the last member.
    return table[*index](Value::object(std::move(members)));
  }
  if (v.kind() == Value::Kind::Array) {
    const auto& items = v.as_array();
    if (items.empty()) return std::unexpected(missing_field(d.tag_key));
    auto i = buffered_variant_identifier(items[0], d.names);
    if (!i) return support::forward_error(i);
    // Drops the name: ["circle",2] passes [2] on. The check for an empty array above makes begin()
    // + 1 valid.
    return table[*i](Value::array(Value::Array(items.begin() + 1, items.end())));
  }
  return std::unexpected(invalid_type(v.unexpected(), Expect{"internally tagged enum ", d.name}.text()));
}

// ---- containers

template <class V>
Result<V> read_vector_direct(Reader& r) {
  using X = typename V::value_type;
  auto open = r.open(Expect{"a sequence"}, Accept::Array);
  if (!open) return support::forward_error(open);
  V out;
  for (;;) {
    auto more = r.next_element(*open);
    if (!more) return support::forward_error(more);
    if (!*more) break;
    // Room for a few small elements at once: short lists are the common case,
    // and growing one by one would allocate three times for three.
    if (auto room = r.make_room(out); !room) return std::unexpected(r.abandon(*open, std::move(room.error())));
    // Only records without compiled readers take this path; the others go through read_json so
    // that their reader is not instantiated again. emplace_back() gives the value-initialised
    // element the record reader needs, and if the read fails the half-filled element is dropped
    // with the whole list.
    if constexpr (inline_record<X>) {
      // Read straight into the list: a large record is not moved twice.
      if (auto x = read_record_direct_into<X>(r, out.emplace_back()); !x)
        return std::unexpected(r.abandon(*open, std::move(x.error())));
    } else {
      auto x = read_json<X>(r);
      if (!x) return std::unexpected(r.abandon(*open, std::move(x.error())));
      out.push_back(std::move(*x));
    }
  }
  TAVU_TRY(r.close(*open));
  return out;
}

template <class V>
Result<V> read_vector_buffered(const Value& v) {
  using X = typename V::value_type;
  if (v.kind() != Value::Kind::Array) return std::unexpected(invalid_type(v.unexpected(), "a sequence"));
  V out;
  // The length is known here, so one allocation serves the whole list.
  out.reserve(v.as_array().size());
  for (const Value& item : v.as_array()) {
    auto x = read_content<X>(item);
    if (!x) return support::forward_error(x);
    out.push_back(std::move(*x));
  }
  return out;
}

template <class A>
Result<A> read_array_direct(Reader& r) {
  using X = typename A::value_type;
  constexpr std::size_t N = std::tuple_size_v<A>;
  const Expect expect{"an array of length ", Digits<N>::view};
  auto open = r.open(expect, Accept::Array);
  if (!open) return support::forward_error(open);
  A out{};
  // Asks for exactly N elements; a surplus is left to close().
  for (std::size_t i = 0; i < N; ++i) {
    auto more = r.next_element(*open);
    if (!more) return support::forward_error(more);
    // i elements were read before the end came: two of three give "invalid length 2, expected an
    // array of length 3".
    if (!*more) return std::unexpected(r.abandon(*open, invalid_length(i, expect.text())));
    auto x = read_json<X>(r);
    if (!x) return std::unexpected(r.abandon(*open, std::move(x.error())));
    out[i] = std::move(*x);
  }
  TAVU_TRY(r.close(*open));
  return out;
}

template <class A>
Result<A> read_array_buffered(const Value& v) {
  using X = typename A::value_type;
  constexpr std::size_t N = std::tuple_size_v<A>;
  const Expect expect{"an array of length ", Digits<N>::view};
  if (v.kind() != Value::Kind::Array) return std::unexpected(invalid_type(v.unexpected(), expect.text()));
  const auto& items = v.as_array();
  A out{};
  for (std::size_t i = 0; i < N; ++i) {
    // Tested inside the loop, so a bad element in a short array is reported ahead of the missing
    // ones.
    if (i >= items.size()) return std::unexpected(invalid_length(i, expect.text()));
    auto x = read_content<X>(items[i]);
    if (!x) return support::forward_error(x);
    out[i] = std::move(*x);
  }
  // The short case was handled in the loop, which leaves only surplus elements to refuse.
  if (items.size() > N) return std::unexpected(invalid_length(items.size(), elements_in_sequence(N)));
  return out;
}

template <class M>
Result<M> read_map_direct(Reader& r) {
  using X = typename M::mapped_type;
  auto open = r.open(Expect{"a map"}, Accept::Object);
  if (!open) return support::forward_error(open);
  M out;
  for (;;) {
    auto key = r.next_key(*open);
    if (!key) return support::forward_error(key);
    if (!*key) break;
    // A tree node: the key and value, and about four pointers' worth of links.
    if (auto held = r.hold((**key).size() + sizeof(typename M::value_type) + 4 * sizeof(void*)); !held)
      return std::unexpected(r.abandon(*open, std::move(held.error())));
    // The map needs a key of its own, and it is copied before the reader moves on to the colon and
    // the value.
    std::string k(**key);
    TAVU_TRY(r.colon());
    auto x = read_json<X>(r);
    if (!x) return std::unexpected(r.abandon(*open, std::move(x.error())));
    // A repeated key is no error in a map, unlike in a record: the later value replaces the
    // earlier, so {"a":1,"a":2} keeps 2.
    out.insert_or_assign(std::move(k), std::move(*x));
  }
  TAVU_TRY(r.close(*open));
  return out;
}

template <class M>
Result<M> read_map_buffered(const Value& v) {
  using X = typename M::mapped_type;
  if (v.kind() != Value::Kind::Object) return std::unexpected(invalid_type(v.unexpected(), "a map"));
  M out;
  for (const Value::Member& m : v.as_object()) {
    auto x = read_content<X>(m.value);
    if (!x) return support::forward_error(x);
    // The last value of a repeated key wins here too, so both routes give the same map.
    out.insert_or_assign(m.key, std::move(*x));
  }
  return out;
}

// ---- scalars on the buffered route

Result<bool> bool_from(const Value& v);
Result<double> double_from(const Value& v);
Result<std::string> string_from(const Value& v);
Result<Number> number_from(const Value& v, std::string_view expected);

}  // namespace detail

template <class T>
Result<T> read_json(Reader& r) {
  // The choice between compiled readers and an instance built here is made at compile time. Code
  // in this engine calls read_json for nested values, so a record's compiled reader is used at any
  // depth.
  if constexpr (HasNamedReaders<T>) {
    static constexpr NamedReaders<T> named = json_named_readers(For<T>{});
    return named.direct(r);
  } else {
    return instantiate_read_json<T>(r);
  }
}

template <class T>
Result<T> read_content(const Value& v) {
  // Same choice as in read_json, on the other member of the pair, so a type has compiled readers
  // for both routes or for neither.
  if constexpr (HasNamedReaders<T>) {
    static constexpr NamedReaders<T> named = json_named_readers(For<T>{});
    return named.buffered(v);
  } else {
    return instantiate_read_content<T>(v);
  }
}

template <class T>
Result<T> instantiate_read_json(Reader& r) {
  // The order of the branches matters: bool is an integral type as well, so it must be tested
  // before is_integral_v or it would be read as a number.
  if constexpr (std::is_same_v<T, bool>) {
    // The shortcut first; if it declines, read_bool reads the value or gives the error.
    if (bool b; r.try_bool(b)) return b;
    return r.read_bool();
  } else if constexpr (std::is_integral_v<T>) {
    return r.template read_integer<T>();
  } else if constexpr (std::is_same_v<T, double>) {
    return r.read_double();
  } else if constexpr (std::is_same_v<T, std::string>) {
    std::string s;
    TAVU_TRY(r.read_string_into(s, Expect{"a string"}));
    return s;
  } else if constexpr (is_optional<T>::value) {
    // Null gives the empty outer optional, so with nested optionals an inner empty one cannot come
    // from the text.
    if (r.try_null()) return T{};
    auto null = r.read_null();
    if (!null) return support::forward_error(null);
    if (*null) return T{};
    auto x = read_json<typename T::value_type>(r);
    if (!x) return support::forward_error(x);
    return T{std::move(*x)};
  } else if constexpr (detail::is_vector<T>::value) {
    return detail::read_vector_direct<T>(r);
  } else if constexpr (detail::is_std_array<T>::value) {
    return detail::read_array_direct<T>(r);
  } else if constexpr (detail::is_string_map<T>::value) {
    return detail::read_map_direct<T>(r);
  } else if constexpr (std::is_same_v<T, Value>) {
    return r.read_value();
  } else if constexpr (Described<T>) {
    // The numbers are those of descriptor_kind; kind 4 hands over to the descriptor's own
    // function, the rest to the readers above.
    constexpr int kind = detail::kind_of<T>;
    if constexpr (kind == 1)
      return detail::read_record_direct<T>(r);
    else if constexpr (kind == 2)
      return detail::read_unit_enum_direct<T>(r);
    else if constexpr (kind == 3)
      return detail::read_tagged_direct<T>(r);
    else if constexpr (kind == 4)
      return descriptor_of<T>.direct(r);
    else if constexpr (kind == 5)
      return detail::read_internally_tagged_direct<T>(r);
    else
      static_assert(kind != 0, "json_descriptor must return a json:: descriptor");
  } else {
    // The condition depends on T, so it fires only when an unsupported type is really instantiated
    // and not when the template is parsed.
    static_assert(sizeof(T) == 0, "no JSON reading for this type: give it a json_descriptor");
  }
}

template <class T>
Result<T> instantiate_read_content(const Value& v) {
  // Keep these branches in the same order and number as in instantiate_read_json: a type handled
  // there but not here would compile on one route only.
  if constexpr (std::is_same_v<T, bool>) {
    return detail::bool_from(v);
  } else if constexpr (std::is_integral_v<T>) {
    // Two steps: number_from refuses what is not a number, naming T in the text, and integer_from
    // then converts the number to T.
    auto n = detail::number_from(v, integer_name<T>());
    if (!n) return support::forward_error(n);
    return integer_from<T>(*n);
  } else if constexpr (std::is_same_v<T, double>) {
    return detail::double_from(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return detail::string_from(v);
  } else if constexpr (is_optional<T>::value) {
    // Null is tested before the inner type sees the value, so it means none even where the inner
    // type would accept null itself.
    if (v.is_null()) return T{};
    auto x = read_content<typename T::value_type>(v);
    if (!x) return support::forward_error(x);
    return T{std::move(*x)};
  } else if constexpr (detail::is_vector<T>::value) {
    return detail::read_vector_buffered<T>(v);
  } else if constexpr (detail::is_std_array<T>::value) {
    return detail::read_array_buffered<T>(v);
  } else if constexpr (detail::is_string_map<T>::value) {
    return detail::read_map_buffered<T>(v);
  } else if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (Described<T>) {
    constexpr int kind = detail::kind_of<T>;
    if constexpr (kind == 1)
      return detail::read_record_buffered<T>(v);
    else if constexpr (kind == 2)
      return detail::read_unit_enum_buffered<T>(v);
    else if constexpr (kind == 3)
      return detail::read_tagged_buffered<T>(v);
    else if constexpr (kind == 4)
      return descriptor_of<T>.buffered(v);
    else if constexpr (kind == 5)
      return detail::read_internally_tagged_buffered<T>(v);
    else
      static_assert(kind != 0, "json_descriptor must return a json:: descriptor");
  } else {
    static_assert(sizeof(T) == 0, "no JSON reading for this type: give it a json_descriptor");
  }
}

}  // namespace tavu::json

// Defines the named readers TAVU_DECLARE_READERS declared: read_{name}_json on
// the direct route and read_{name}_content on the buffered one, each the
// engine's reading of Type's descriptor. Only in the one file that compiles them.
#define TAVU_DEFINE_READERS(Type, name)                                            \
  ::tavu::json::Result<Type> read_##name##_json(::tavu::json::Reader& r) {         \
    return ::tavu::json::instantiate_read_json<Type>(r);                           \
  }                                                                                \
  ::tavu::json::Result<Type> read_##name##_content(const ::tavu::json::Value& v) { \
    return ::tavu::json::instantiate_read_content<Type>(v);                        \
  }
