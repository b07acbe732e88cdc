// Descriptors: how a C++ type maps onto JSON. A record reader is its
// descriptor plus its tests; the engine (support/json/read.h) does the rest.
//
// A type gets a descriptor by a constexpr function `json_descriptor(json::For<T>)`
// in the type's own namespace (found by argument-dependent lookup). Inside
// namespace tavu::<area>, `json::` already names tavu::json:
//
//   struct FixedVec3 { std::int32_t x = 0, y = 0, z = 0; };
//   constexpr auto json_descriptor(json::For<FixedVec3>) {
//     using R = FixedVec3;
//     return json::record<R>("FixedVec3",
//                            json::required("x", &R::x),
//                            json::required("y", &R::y),
//                            json::required("z", &R::z));
//   }
//
// Kinds of descriptor:
// - `json::record<R>(name, members...)`: a record, read from an object (keys
//   in any order) or an array (members by position in declaration order).
//   Members, in declaration order:
//     json::required("k", &R::m)           must be given; null is refused unless m's type takes it
//     json::optional("k", &R::m)           m is std::optional<X>: absent or null gives none; in the
//                                          array form its position must be there (null for none)
//     json::defaulted("k", &R::m)          absent (or left off the end of the array) gives M{}
//     json::defaulted("k", &R::m, d)       ... gives d: a value M is made from, or a function returning M
//   A defaulted std::optional member is an optional member that may also be
//   left off the end of the array. `.alias("other")` on a member accepts a
//   second spelling of its key (both given: duplicate, named by the first).
//   `.refuse_unknown_keys()` on the record fails on keys it does not define
//   ("unknown field `{}`, expected {}") instead of skipping them.
//   `.struct_variant()` names the record "struct variant {name}" in error texts.
// - `json::unit_enum<E>({{"name", E::Value}, ...})`: a closed set of names,
//   each written as its string (or as the one-key object {"name": null}).
// - `json::tagged_enum<E>(name, json::variant("a"), json::unit_variant("b"), ...)`:
//   an enum tagged by "type" and "payload" (`.keys("t", "p")` for other keys).
//   A unit variant's payload other than null fails expecting
//   "unit variant {name}::{Type}", Type being the wire name in CamelCase
//   ("world" -> "World") unless `.named("Type")` says otherwise.
//   E is a std::variant, or a type derived from one that inherits its
//   constructors; the descriptor lists the variants in the order of its
//   alternatives. A payload variant's alternative is read as the payload; a
//   unit variant's alternative is default-constructed and takes no payload
//   (or null).
// - `json::internally_tagged<E>(name, "kind", json::unit_variant("a"), json::variant("b"), ...)`:
//   an enum whose tag key stands among the variant's own members (see below).
// - `json::custom<T>(direct, buffered)`: a hand-written reader pair,
//   `Result<T>(Reader&)` and `Result<T>(const Value&)`.
//
// A record type is default-constructible; the engine fills a fresh value and
// hands it over only when the whole record was read. A record has at most 64 members. Keys, names and tag keys are
// compared byte for byte after escapes are decoded (length first).
//
// Member types the engine knows without a descriptor: bool, std::string,
// std::uint8_t .. std::uint64_t, std::int8_t .. std::int64_t (each checked
// against its width), double, std::optional<X>, std::vector<X>,
// std::array<X, N> ("an array of length N"), std::map<std::string, X>
// ("a map"; a repeated key keeps the last value), and json::Value (any JSON
// value, kept whole).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "support/json/error.h"

namespace tavu::json {

class Reader;
class Value;

// The tag by which `json_descriptor` overloads are found.
template <class T>
struct For {};

// ---- records

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// The default of a member without an explicit one: a value-initialised M.
struct ValueInit {};

template <class R, class M, class D = ValueInit>
struct Member {
  using record_type = R;
  using member_type = M;
  static constexpr std::size_t kMaxAliases = 3;

  std::string_view key;
  M R::*pointer;
  Presence presence;
  D default_value{};
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;

  // Another spelling of the key.
  constexpr Member alias(std::string_view other) const {
    Member m = *this;
    m.aliases[m.alias_count++] = other;  // more than kMaxAliases fails to compile in a constant expression
    return m;
  }

  M make_default() const {
    if constexpr (std::is_same_v<D, ValueInit>)
      return M{};
    else if constexpr (std::is_invocable_v<const D&>)
      return M(default_value());
    else
      return M(default_value);
  }
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
constexpr Member<R, M> required(std::string_view key, M R::*pointer) {
  static_assert(!is_optional<M>::value, "a std::optional member is json::optional or json::defaulted");
  return {key, pointer, Presence::Required};
}

template <class R, class M>
constexpr Member<R, M> optional(std::string_view key, M R::*pointer) {
  static_assert(is_optional<M>::value, "json::optional needs a std::optional member");
  return {key, pointer, Presence::Optional};
}

template <class R, class M>
constexpr Member<R, M> defaulted(std::string_view key, M R::*pointer) {
  return {key, pointer, Presence::Defaulted};
}

template <class R, class M, class D>
constexpr Member<R, M, D> defaulted(std::string_view key, M R::*pointer, D default_value) {
  return {key, pointer, Presence::Defaulted, default_value};
}

enum class UnknownKeys : std::uint8_t { Skip, Refuse };

// A record's members: a plain aggregate with one base per member. std::tuple
// would do, but its constructor's constraint checks are instantiated for every
// record in every file that includes the record's header, and they cost more
// than the rest of the descriptor.
template <std::size_t I, class M>
struct MemberSlot {
  M member;
};

template <class Seq, class... Ms>
struct MemberSlots;
template <std::size_t... I, class... Ms>
struct MemberSlots<std::index_sequence<I...>, Ms...> : MemberSlot<I, Ms>... {};

template <class... Ms>
using MemberList = MemberSlots<std::index_sequence_for<Ms...>, Ms...>;

// Member I of a list (the slot's type is deduced from the list's bases).
template <std::size_t I, class M>
constexpr const M& member_at(const MemberSlot<I, M>& slot) {
  return slot.member;
}

// f(member 0, member 1, ...).
template <class F, std::size_t... I, class... Ms>
constexpr decltype(auto) apply_members(F&& f, const MemberSlots<std::index_sequence<I...>, Ms...>& list) {
  return static_cast<F&&>(f)(member_at<I>(list)...);
}

template <class R, class... Ms>
struct RecordDescriptor {
  using type = R;
  static constexpr std::size_t size = sizeof...(Ms);
  static_assert(size <= 64, "records have at most 64 members");

  std::string_view name;
  MemberList<Ms...> members;
  UnknownKeys unknown_keys = UnknownKeys::Skip;
  std::string_view prefix = "struct ";  // error texts: prefix + name

  constexpr RecordDescriptor refuse_unknown_keys() const {
    RecordDescriptor d = *this;
    d.unknown_keys = UnknownKeys::Refuse;
    return d;
  }
  constexpr RecordDescriptor struct_variant() const {
    RecordDescriptor d = *this;
    d.prefix = "struct variant ";
    return d;
  }
};

template <class R, class... Ms>
constexpr RecordDescriptor<R, Ms...> record(std::string_view name, Ms... members) {
  static_assert((std::is_same_v<typename Ms::record_type, R> && ...), "members must belong to the record");
  return {name, MemberList<Ms...>{{members}...}};
}

// ---- unit enums

template <class E, std::size_t N>
struct UnitEnumDescriptor {
  using type = E;
  static constexpr std::size_t size = N;
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

template <class E, std::size_t N>
constexpr UnitEnumDescriptor<E, N> unit_enum(const std::pair<std::string_view, E> (&cases)[N]) {
  UnitEnumDescriptor<E, N> d{};
  for (std::size_t i = 0; i < N; ++i) {
    d.names[i] = cases[i].first;
    d.values[i] = cases[i].second;
  }
  return d;
}

// ---- tagged enums

struct VariantCase {
  std::string_view name;  // the wire name
  bool unit = false;
  std::string_view type_name;  // "World" in "unit variant DamageSource::World"; empty: from the wire name

  constexpr VariantCase named(std::string_view type) const {
    VariantCase c = *this;
    c.type_name = type;
    return c;
  }
};

constexpr VariantCase variant(std::string_view name) { return {name, false, {}}; }
constexpr VariantCase unit_variant(std::string_view name) { return {name, true, {}}; }

template <class... A>
std::variant<A...> variant_base(const std::variant<A...>&);
template <class E>
using variant_base_t = decltype(variant_base(std::declval<const E&>()));

template <class E, std::size_t N>
struct TaggedEnumDescriptor {
  using type = E;
  static constexpr std::size_t size = N;
  std::string_view name;
  std::array<std::string_view, N> names;
  std::array<bool, N> unit;
  std::array<std::string_view, N> type_names;
  std::string_view tag_key = "type";
  std::string_view content_key = "payload";

  constexpr TaggedEnumDescriptor keys(std::string_view tag, std::string_view content) const {
    TaggedEnumDescriptor d = *this;
    d.tag_key = tag;
    d.content_key = content;
    return d;
  }
};

template <class E, class... Cs>
constexpr TaggedEnumDescriptor<E, sizeof...(Cs)> tagged_enum(std::string_view name, Cs... cases) {
  static_assert(std::variant_size_v<variant_base_t<E>> == sizeof...(Cs),
                "one variant case per alternative of the std::variant, in order");
  TaggedEnumDescriptor<E, sizeof...(Cs)> d{name, {cases.name...}, {cases.unit...}, {cases.type_name...}};
  return d;
}

// ---- enums tagged inside their own object

// The tag key stands among the variant's own members ({"kind":"side",
// "side_id":"a"}), or the array form holds the name first and the members
// after it (["side","a"]). The members are kept whole while the object is
// read and mapped once the whole object has been read. A payload variant's
// alternative must be a record; name it "{Enum}::{Variant}" with
// `.struct_variant()` so its errors read "struct variant {Enum}::{Variant}".
template <class E, std::size_t N>
struct InternallyTaggedDescriptor {
  using type = E;
  static constexpr std::size_t size = N;
  std::string_view name;
  std::string_view tag_key;
  std::array<std::string_view, N> names;
  std::array<bool, N> unit;
};

template <class E, class... Cs>
constexpr InternallyTaggedDescriptor<E, sizeof...(Cs)> internally_tagged(std::string_view name,
                                                                         std::string_view tag_key, Cs... cases) {
  static_assert(std::variant_size_v<variant_base_t<E>> == sizeof...(Cs),
                "one variant case per alternative of the std::variant, in order");
  return {name, tag_key, {cases.name...}, {cases.unit...}};
}

// ---- hand-written readers

template <class T>
struct CustomDescriptor {
  using type = T;
  Result<T> (*direct)(Reader&);
  Result<T> (*buffered)(const Value&);
};

template <class T>
constexpr CustomDescriptor<T> custom(Result<T> (*direct)(Reader&), Result<T> (*buffered)(const Value&)) {
  return {direct, buffered};
}

// ---- compiled readers

// A type's readers compiled in one file. Registered in the type's header
// (TAVU_DECLARE_READERS, or TAVU_USE_READERS for readers named otherwise), they
// are what the engine calls wherever the type is read, so a parent record never
// re-instantiates its members' readers: a record boundary is a compilation
// boundary. The defining file builds them with TAVU_DEFINE_READERS
// (support/json/read.h).
template <class T>
struct NamedReaders {
  Result<T> (*direct)(Reader&);
  Result<T> (*buffered)(const Value&);
};

// ---- lookup

template <class T>
concept Described = requires { json_descriptor(For<T>{}); };

template <class T>
inline constexpr auto descriptor_of = json_descriptor(For<T>{});

}  // namespace tavu::json

// Declares read_{name}_json and read_{name}_content for Type and registers them
// as Type's compiled readers. In the type's header, in the type's namespace:
//
//   TAVU_DECLARE_READERS(FixedVec3, fixed_vec3)
//
// A type with a comma in its name goes through an alias first.
#define TAVU_DECLARE_READERS(Type, name)                                          \
  ::tavu::json::Result<Type> read_##name##_json(::tavu::json::Reader& r);         \
  ::tavu::json::Result<Type> read_##name##_content(const ::tavu::json::Value& v); \
  TAVU_USE_READERS(Type, read_##name##_json, read_##name##_content)

// Registers already declared readers (`direct`: Result<Type>(Reader&),
// `buffered`: Result<Type>(const Value&)) as Type's compiled readers. Their
// definitions must build the engine's reading with TAVU_DEFINE_READERS or
// json::instantiate_read_json / json::instantiate_read_content: calling
// json::read_json<Type> there would call themselves.
#define TAVU_USE_READERS(Type, direct, buffered)                                           \
  constexpr ::tavu::json::NamedReaders<Type> json_named_readers(::tavu::json::For<Type>) { \
    return {&direct, &buffered};                                                           \
  }
