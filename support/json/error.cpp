/*
 * Builds the JSON engine's error values and the texts inside them. Syntax kinds map to fixed
 * messages, while the record-rule builders format the key, name, length or found value into the
 * message. They leave line and column at 0, so display() gives the message alone until a place is
 * set. A found value arrives as an Unexpected and is worded by describe(), which leans on
 * format_float() and quote(). Lists of expected names go through one_of().
 */
#include "support/json/error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tavu::json {

// The views point at string literals, so they stay valid for the whole run. A kind without fixed
// text falls to the default and gives an empty view.
std::string_view syntax_message(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::TrailingCharacters: return "trailing characters";
    case ErrorKind::RecursionLimitExceeded: return "recursion limit exceeded";
    case ErrorKind::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorKind::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorKind::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorKind::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorKind::ExpectedColon: return "expected `:`";
    case ErrorKind::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorKind::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorKind::ExpectedIdent: return "expected ident";
    case ErrorKind::ExpectedValue: return "expected value";
    case ErrorKind::KeyMustBeAString: return "key must be a string";
    case ErrorKind::TrailingComma: return "trailing comma";
    case ErrorKind::InvalidNumber: return "invalid number";
    case ErrorKind::NumberOutOfRange: return "number out of range";
    case ErrorKind::InvalidEscape: return "invalid escape";
    case ErrorKind::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ErrorKind::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case ErrorKind::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorKind::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    default: return {};
  }
}

std::string Error::display() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string format_float(double d) {
  // NaN and the infinities must leave here: the steps below look for an exponent, and their text
  // has none.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out like the
  // usual shortest-float printers: plain decimal for exponents -5..15.
  char buf[64];
  // The longest text this form gives is 24 characters, as in -2.2250738585072014e-308, so buf has
  // room to spare.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  std::size_t e = sci.find('e');
  std::string digits;
  // Collects the digits without the point: 1.5e+300 gives "15", with 300 left for the exponent.
  for (std::size_t i = pos; i < e; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  // The exponent text carries its sign, as in "+03" or "-07"; atoi accepts both signs and the
  // leading zero.
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The sign was written above, so negative zero comes out as "-0.0".
  if (digits == "0") {
    out += "0.0";
    return out;
  }
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the digits are "12345" and exp10 is 3, so kk is 4 and the text becomes "1234.5".
  const int kk = exp10 + 1;  // position of the decimal point after the first kk digits
  // The upper bound keeps 1e15 (kk 16) as "1000000000000000.0" and sends 1e16 (kk 17) to the
  // exponent form.
  if (kk > 0 && kk <= 16) {
    if (length <= kk) {
      out += digits;
      // Pads up to the decimal point: 100 has the single digit "1" and kk 3, so two zeros follow.
      out.append(static_cast<std::size_t>(kk - length), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(kk));
      out.push_back('.');
      out += digits.substr(static_cast<std::size_t>(kk));
    }
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    // 1e-5 has kk -4, so four zeros go before the digit: "0.00001". 1e-6 has kk -5 and takes the
    // exponent form.
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    // Printing the integer drops the plus sign and the padding, so "1e-07" becomes "1e-7".
    out += fmt::format("e{}", exp10);
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  // Bytes are taken as unsigned so that those of multi-byte UTF-8 characters (0x80 and up) are
  // copied as they are; as negative values they would pass the test for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string describe(const Unexpected& u) {
  using K = Unexpected::Kind;
  switch (u.kind) {
    case K::Null: return "null";
    case K::Bool: return u.boolean ? "boolean `true`" : "boolean `false`";
    case K::Unsigned: return fmt::format("integer `{}`", u.unsigned_value);
    case K::Signed: return fmt::format("integer `{}`", u.signed_value);
    // Going through format_float keeps ".0" on whole values, so a float 5 can be told from the
    // integer `5` in the message.
    case K::Float: return fmt::format("floating point `{}`", format_float(u.float_value));
    case K::String: return fmt::format("string {}", quote(u.text));
    case K::Sequence: return "sequence";
    case K::Map: return "map";
  }
  // Reached only when kind holds a value outside the enumerators.
  return "null";
}

// Callers deal with an empty list first, as unknown_field and unknown_variant do, because there
// would be no name to put after "one of ".
std::string one_of(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// The builders from here on set kind and message only; line and column keep their default 0, which
// means no place yet.
Error missing_field(std::string_view key) { return {ErrorKind::MissingField, fmt::format("missing field `{}`", key)}; }
Error duplicate_field(std::string_view key) {
  return {ErrorKind::DuplicateField, fmt::format("duplicate field `{}`", key)};
}
Error unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  if (keys.empty()) return {ErrorKind::UnknownField, fmt::format("unknown field `{}`, there are no fields", key)};
  return {ErrorKind::UnknownField, fmt::format("unknown field `{}`, expected {}", key, one_of(keys))};
}
Error unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  if (names.empty())
    return {ErrorKind::UnknownVariant, fmt::format("unknown variant `{}`, there are no variants", name)};
  return {ErrorKind::UnknownVariant, fmt::format("unknown variant `{}`, expected {}", name, one_of(names))};
}
Error invalid_length(std::uint64_t length, std::string_view expected) {
  return {ErrorKind::InvalidLength, fmt::format("invalid length {}, expected {}", length, expected)};
}
Error invalid_type(const Unexpected& found, std::string_view expected) {
  // An integer 5 where text was wanted gives "invalid type: integer `5`, expected a string".
  return {ErrorKind::InvalidType, fmt::format("invalid type: {}, expected {}", describe(found), expected)};
}
Error invalid_value(const Unexpected& found, std::string_view expected) {
  return {ErrorKind::InvalidValue, fmt::format("invalid value: {}, expected {}", describe(found), expected)};
}
Error custom_error(std::string message) { return {ErrorKind::Custom, std::move(message)}; }
Error syntax_error(ErrorKind kind) { return {kind, std::string(syntax_message(kind))}; }

}  // namespace tavu::json
