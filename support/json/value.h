// A parsed JSON value kept whole: the buffered payload of a tagged enum whose
// "payload" came before its "type", and the free-form values some documents
// carry. Objects keep their keys in document order, duplicates included.
// Non-negative whole numbers are Unsigned, negative ones Signed, everything
// else (fraction, exponent, -0, beyond 64 bits) Float, as the reader saw them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/json/error.h"

namespace tavu::json {

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  struct Member;
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;
  static Value null();
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t v);
  static Value signed_integer(std::int64_t v);
  static Value floating(double v);
  static Value string(std::string s);
  static Value array(Array a);
  static Value object(Object o);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool as_bool() const { return std::get<1>(storage_); }
  std::uint64_t as_unsigned() const { return std::get<2>(storage_); }
  std::int64_t as_signed() const { return std::get<3>(storage_); }
  double as_float() const { return std::get<4>(storage_); }
  const std::string& as_string() const { return std::get<5>(storage_); }
  const Array& as_array() const;
  const Object& as_object() const;
  Array& as_array();
  Object& as_object();

  // How error texts describe this value ("integer `5`", "map", ...). The
  // result refers to this value's text; keep the value alive while using it.
  Unexpected unexpected() const;

  bool operator==(const Value& other) const;

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;
  template <std::size_t I, class A>
  static Value make(A&& a);
  Storage storage_;
};

struct Value::Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const;
};

template <std::size_t I, class A>
Value Value::make(A&& a) {
  Value v;
  v.storage_.template emplace<I>(std::forward<A>(a));
  return v;
}
inline Value Value::null() { return {}; }
inline Value Value::boolean(bool b) { return make<1>(b); }
inline Value Value::unsigned_integer(std::uint64_t v) { return make<2>(v); }
inline Value Value::signed_integer(std::int64_t v) { return make<3>(v); }
inline Value Value::floating(double v) { return make<4>(v); }
inline Value Value::string(std::string s) { return make<5>(std::move(s)); }
inline Value Value::array(Array a) { return make<6>(std::move(a)); }
inline Value Value::object(Object o) { return make<7>(std::move(o)); }
inline const Value::Array& Value::as_array() const { return std::get<6>(storage_); }
inline const Value::Object& Value::as_object() const { return std::get<7>(storage_); }
inline Value::Array& Value::as_array() { return std::get<6>(storage_); }
inline Value::Object& Value::as_object() { return std::get<7>(storage_); }

}  // namespace tavu::json
