#pragma once
// UTF-8 checks and repair, Unicode white space, ASCII case, and the escapers
// that make outside values safe in log lines.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::support {

// Where well-formed UTF-8 (no overlongs, no surrogates, nothing above
// U+10FFFF) stops: nothing when all the bytes are well formed; otherwise the
// index where the first ill-formed sequence starts and the index of its first
// byte that cannot start or continue it (the size of `bytes` when they end
// inside the sequence). ASCII runs are checked 8 bytes at a time.
struct Utf8Fault {
  std::size_t start;
  std::size_t offending;
};
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
inline bool is_valid_utf8(std::string_view bytes) { return !find_utf8_fault(bytes); }

// One decoded code point and the number of bytes it took; nothing for an
// ill-formed sequence at the start of `bytes`.
struct DecodedCodePoint {
  char32_t code_point;
  std::size_t length;
};
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes);

// The length of the maximal ill-formed subpart at the start of `bytes` (not
// empty, and not starting with a well-formed sequence): a lead byte and as many
// of its fitting continuation bytes as follow it, at least 1.
std::size_t ill_formed_prefix_length(std::string_view bytes);

// The bytes as well-formed UTF-8: each maximal ill-formed subpart becomes one
// U+FFFD, as the standard UTF-8 decoder does; well-formed text is unchanged.
std::string repair_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (below U+110000). A surrogate code
// point takes the three bytes of its generalised form: callers that must not
// write one replace it first.
void append_utf8(std::string& out, char32_t code_point);

// The bytes as well-formed UTF-8, as above, with every code point for which
// `keep` is false also becoming U+FFFD.
std::string repair_utf8(std::string_view bytes, bool (*keep)(char32_t));

// The Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes White_Space characters from both ends; ill-formed bytes count as
// ordinary characters and stop the trimming.
std::string_view trim_unicode_white_space(std::string_view text);

// True when the text holds nothing but White_Space characters (or nothing).
bool is_blank(std::string_view text);

// ASCII-only case-insensitive equality (A-Z equal a-z, nothing else folds).
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix`, folded as above.
bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix);

// The ASCII letters A-Z lowered (or raised); every other byte unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reduces an outside value to one word of a log line: ASCII letters and digits
// and the rule's punctuation stay, every other character (a whole well-formed
// sequence, or each byte of an ill-formed one) becomes "_".
struct LogTokenRule {
  std::string_view punctuation;           // kept besides letters and digits
  std::size_t max_characters = SIZE_MAX;  // characters looked at, from the start
  std::string_view empty_word;            // the word for a value with nothing in it
  bool trim_white_space = false;          // Unicode white space at both ends dropped first
};
std::string log_token(std::string_view value, const LogTokenRule& rule);
// The common rule: "-./:_" kept, the first 96 characters, "-" for nothing.
std::string log_word(std::string_view value);

// Makes an outside value safe to place in a one-line log record: printable
// text stays as it is; control characters (C0, DEL, C1) and ill-formed bytes
// become escapes (\n, \r, \t, \xHH, \u{HHHH}), so no value can start a new
// line or hide bytes from the reader.
std::string escape_log_value(std::string_view value);

}  // namespace tavu::support
