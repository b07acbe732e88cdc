/*
 * Holds the parts of typed reading that do not depend on the target type, so they are compiled
 * once instead of with each template instance. The enum helpers take a descriptor's name list and
 * return a position in it, which the templates in read.h use to index their value and function
 * tables. The scalar helpers turn a kept Value into a plain value. Errors made here have no place.
 */
#include "support/json/read.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tavu::json::detail {

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view s) {
  // The first match wins, and its position is what callers index with, so the order of names must
  // match their tables.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_bytes(names[i], s)) return i;
  return std::nullopt;
}

std::string elements_in_sequence(std::size_t n) {
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

std::string record_length_text(std::string_view prefix, std::string_view name, std::size_t n) {
  return fmt::format("{}{} with {} element{}", prefix, name, n, n == 1 ? "" : "s");
}

std::string unit_variant_label(std::string_view enum_name, std::string_view type) {
  return fmt::format("unit variant {}::{}", enum_name, type);
}

// Separators are dropped and the letter after one is raised, as is the first letter: "fixed_vec3"
// gives "FixedVec3".
std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = true;
  for (char c : snake) {
    if (c == '_' || c == '-') {
      upper = true;
      continue;
    }
    out.push_back(upper ? support::ascii_upper(c) : c);
    upper = false;
  }
  return out;
}

Result<std::size_t> buffered_unit_variant(const Value& v, std::span<const std::string_view> names) {
  if (v.kind() == Value::Kind::String) {
    if (auto i = find_name(names, v.as_string())) return *i;
    return std::unexpected(unknown_variant(v.as_string(), names));
  }
  if (v.kind() != Value::Kind::Object) return std::unexpected(invalid_type(v.unexpected(), "string or map"));
  const auto& members = v.as_object();
  // The key count is checked before any name, so {} and {"a":null,"b":null} both get this error
  // whatever their keys are.
  if (members.size() != 1) return std::unexpected(invalid_value(Unexpected::map(), "map with a single key"));
  const auto& m = members.front();
  auto i = find_name(names, m.key);
  if (!i) return std::unexpected(unknown_variant(m.key, names));
  // Both {"dot":null} and {"dot":{}} select "dot"; another payload is refused even though the name
  // is known.
  const bool unit = m.value.is_null() || (m.value.kind() == Value::Kind::Object && m.value.as_object().empty());
  if (!unit) return std::unexpected(invalid_type(m.value.unexpected(), "unit"));
  return *i;
}

Result<std::size_t> buffered_variant_identifier(const Value& v, std::span<const std::string_view> names) {
  if (v.kind() == Value::Kind::String) {
    if (auto i = find_name(names, v.as_string())) return *i;
    return std::unexpected(unknown_variant(v.as_string(), names));
  }
  if (v.kind() == Value::Kind::Unsigned) {
    // The bound is tested on the full 64-bit value before the cast. With three names, 2 is
    // accepted and 3 gives "variant index 0 <= i < 3".
    if (v.as_unsigned() < names.size()) return static_cast<std::size_t>(v.as_unsigned());
    return std::unexpected(invalid_value(v.unexpected(), fmt::format("variant index 0 <= i < {}", names.size())));
  }
  return std::unexpected(invalid_type(v.unexpected(), "variant identifier"));
}

Result<bool> bool_from(const Value& v) {
  if (v.kind() == Value::Kind::Bool) return v.as_bool();
  return std::unexpected(invalid_type(v.unexpected(), "a boolean"));
}

// Keeps the number's own kind and does no range check; the caller hands the result to integer_from
// for the target type.
Result<Number> number_from(const Value& v, std::string_view expected) {
  switch (v.kind()) {
    case Value::Kind::Unsigned: return Number::of_unsigned(v.as_unsigned());
    case Value::Kind::Signed: return Number::of_signed(v.as_signed());
    case Value::Kind::Float: return Number::of_float(v.as_float());
    default: return std::unexpected(invalid_type(v.unexpected(), expected));
  }
}

Result<double> double_from(const Value& v) {
  switch (v.kind()) {
    // Integers are accepted for a double; beyond 2^53 the conversion may round.
    case Value::Kind::Unsigned: return static_cast<double>(v.as_unsigned());
    case Value::Kind::Signed: return static_cast<double>(v.as_signed());
    case Value::Kind::Float: return v.as_float();
    default: return std::unexpected(invalid_type(v.unexpected(), "f64"));
  }
}

Result<std::string> string_from(const Value& v) {
  if (v.kind() == Value::Kind::String) return v.as_string();
  return std::unexpected(invalid_type(v.unexpected(), "a string"));
}

}  // namespace tavu::json::detail
