// Reading errors of the JSON engine: one value type, `Error`, with a kind, the
// message text and the place where reading stopped.
//
// The display text is the message followed by " at line {} column {}". Lines
// count from 1; the column is the 1-based byte column of the byte where reading
// stopped (the offending byte of a syntax error, otherwise the last byte read).
// An error raised while mapping a buffered value has no place yet (line 0);
// the enclosing direct reader gives it its own position when the error passes
// through it. An error without a place displays as the message alone.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tavu::json {

enum class ErrorKind : std::uint8_t {
  // Record and value rules.
  MissingField,    // "missing field `{}`"
  DuplicateField,  // "duplicate field `{}`"
  UnknownField,    // "unknown field `{}`, expected {}"
  UnknownVariant,  // "unknown variant `{}`, expected {}"
  InvalidLength,   // "invalid length {}, expected {}"
  InvalidType,     // "invalid type: {}, expected {}"
  InvalidValue,    // "invalid value: {}, expected {}"
  Custom,          // a reader's own message
  HeldLimit,       // "decoded size exceeds {} bytes" (Limits::max_held_bytes)
  // Syntax.
  TrailingCharacters,
  RecursionLimitExceeded,
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  KeyMustBeAString,
  TrailingComma,
  InvalidNumber,
  NumberOutOfRange,
  InvalidEscape,
  InvalidUnicodeCodePoint,
  LoneLeadingSurrogateInHexEscape,
  UnexpectedEndOfHexEscape,
  ControlCharacterWhileParsingString,
};

// The fixed message of a syntax kind ("trailing characters", ...); empty for
// the record-rule kinds, whose messages carry values.
std::string_view syntax_message(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Custom;
  std::string message;     // without the position suffix
  std::uint32_t line = 0;  // 0: no place yet
  std::uint32_t column = 0;

  bool has_position() const { return line != 0; }
  // "{message} at line {line} column {column}", or the message alone without a place.
  std::string display() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

// A JSON value as error texts describe it ("found" part of invalid type/value).
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;  // Kind::String: decoded text

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b) {
    Unexpected u;
    u.kind = Kind::Bool;
    u.boolean = b;
    return u;
  }
  static Unexpected of_unsigned(std::uint64_t v) {
    Unexpected u;
    u.kind = Kind::Unsigned;
    u.unsigned_value = v;
    return u;
  }
  static Unexpected of_signed(std::int64_t v) {
    Unexpected u;
    u.kind = Kind::Signed;
    u.signed_value = v;
    return u;
  }
  static Unexpected of_float(double v) {
    Unexpected u;
    u.kind = Kind::Float;
    u.float_value = v;
    return u;
  }
  static Unexpected of_string(std::string_view s) {
    Unexpected u;
    u.kind = Kind::String;
    u.text = s;
    return u;
  }
  static Unexpected sequence() {
    Unexpected u;
    u.kind = Kind::Sequence;
    return u;
  }
  static Unexpected map() {
    Unexpected u;
    u.kind = Kind::Map;
    return u;
  }
};

// "null", "boolean `true`", "integer `5`", "floating point `5.0`",
// "string \"x\"", "sequence", "map".
std::string describe(const Unexpected& u);

// Shortest text that reads back as the same double, ".0" on whole values,
// exponent form outside 1e-5..1e16 ("1e21", "1e-7", "1.5e300").
std::string format_float(double d);

// The text in double quotes with \" \\ \n \r \t and other control characters escaped.
std::string quote(std::string_view text);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// Error values without a place. The expected part is the reader's wording:
// "struct X", "a string", "u32", "struct X with 3 elements", ...
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_field(std::string_view key, std::span<const std::string_view> keys);
Error unknown_variant(std::string_view name, std::span<const std::string_view> names);
Error invalid_length(std::uint64_t length, std::string_view expected);
Error invalid_type(const Unexpected& found, std::string_view expected);
Error invalid_value(const Unexpected& found, std::string_view expected);
Error custom_error(std::string message);
Error syntax_error(ErrorKind kind);

}  // namespace tavu::json
