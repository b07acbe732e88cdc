/*
 * Parses JSON text in one forward pass, either handing pieces to a caller that knows the expected
 * shape, building a whole Value, or checking and discarding a value. Callers peek at the next
 * byte, pick a read by it and eat it; many steps rely on that byte still being unread when they
 * start. Containers go through an Open: the opening call takes a nesting level, next_key or
 * next_element steps through the members and stops before the closing bracket, and close consumes
 * it and gives the level back. Strings without escapes are viewed in place, while escaped ones are
 * decoded into a buffer that later reads reuse. Errors are placed by the cursor, so whether a byte
 * is eaten before or after a check decides which byte the error names.
 */
#include "support/json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <fmt/format.h>

#include "support/text.h"
#include "support/try.h"

namespace tavu::json {

namespace {

constexpr std::uint32_t kMaxDepthCap = 1000;

inline bool is_ws(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Gives 0 to 15, or -1 for a byte that is not a hex digit; decode_hex4 relies on the negative
// value to spot a malformed escape.
inline int hex_val(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end the plain run of a string: quote, backslash, control characters.
inline bool string_special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Advances p over plain string bytes (none special); `high` gathers bit 7 of
// the bytes passed, so a run without it needs no UTF-8 check. SSE2 (every
// x86-64 has it) takes 16 bytes at a time; elsewhere words of 8 do, with the
// same result.
inline const unsigned char* scan_plain(const unsigned char* p, const unsigned char* end, unsigned& high) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // x <= 0x1F, unsigned: max(x, 0x1F) == 0x1F.
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                     _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    // One bit per byte, bit 0 for the byte at p, so the count of trailing zeros is the index of
    // the first special byte.
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const unsigned top = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (mask != 0) {
      const int at = std::countr_zero(mask);
      // Only bytes before the special one count towards `high`. With at = 3 the mask is 0b111,
      // which keeps the top bits of bytes 0 to 2; bytes after a closing quote belong to other
      // tokens and must not force a UTF-8 check.
      high |= top & ((1U << at) - 1U);
      return p + at;
    }
    high |= top;
    p += 16;
  }
#endif
  // Also runs after the SSE2 loop, for a tail of 8 to 15 bytes.
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // Bytes equal to '"' or '\\' or below 0x20, found with the usual
    // has-zero-byte trick on x ^ pattern and on x - 0x20.
    const std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    // A borrow can flag a wrong byte, but only above a truly special one, so the test is exact for
    // the word as a whole though not for the position. The byte loop below therefore finds the
    // exact place.
    const std::uint64_t hit = ((q - ones) & ~q) | ((b - ones) & ~b) | ((w - ones * 0x20) & ~w);
    // Leaves before `high` is updated, because the word may hold bytes past the end of the run;
    // the byte loop goes over it again.
    if (hit & highs) break;
    high |= (w & highs) != 0 ? 1U : 0U;
    p += 8;
  }
  while (p < end && !string_special(*p)) high |= *p++ & 0x80U;
  return p;
}

}  // namespace

std::string Expect::text() const {
  std::string s;
  s.reserve(a.size() + b.size() + c.size() + d.size());
  s.append(a).append(b).append(c).append(d);
  return s;
}

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::Unsigned: return Unexpected::of_unsigned(u);
    case Kind::Signed: return Unexpected::of_signed(i);
    case Kind::Float: break;
  }
  return Unexpected::of_float(f);
}

// The reader keeps pointers into `text`, so the bytes must outlive it and any view it hands out.
// The depth is raised to at least 1 because enter decrements before it tests: from 0 the unsigned
// counter would wrap to a huge budget.
Reader::Reader(std::string_view text, Limits limits)
    : begin_(reinterpret_cast<const unsigned char*>(text.data())),
      cur_(begin_),
      end_(begin_ + text.size()),
      remaining_depth_(std::clamp<std::uint32_t>(limits.max_depth, 1, kMaxDepthCap)),
      max_held_(limits.max_held_bytes) {}

// Left without a place because hold and make_room do not know where the value stands; their
// callers add it with fix.
Error Reader::held_limit_error() const {
  return Error{ErrorKind::HeldLimit, fmt::format("decoded size exceeds {} bytes", max_held_)};
}

Error Reader::place(Error e, std::size_t at) const {
  // The first place given wins, so an error can pass through several levels that each call fix and
  // still name the innermost spot.
  if (e.has_position()) return e;
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (begin_[i] == '\n') {
      if (line != UINT32_MAX) ++line;
      line_start = i + 1;
    }
  }
  e.line = line;
  // Columns saturate on (absurd) lines longer than 4 GiB rather than wrap.
  e.column = static_cast<std::uint32_t>(std::min<std::size_t>(at - line_start, UINT32_MAX));
  return e;
}

Error Reader::error_here(ErrorKind kind) const { return place(syntax_error(kind), offset()); }

// Counts the unread next byte as if it were read, hence the + 1. In "[1 x" with the cursor before
// x the offset is 3 and the place is 4; at the end of the text there is no next byte and the place
// stays at the length.
Error Reader::peek_error(ErrorKind kind) const {
  return place(syntax_error(kind), std::min(offset() + 1, static_cast<std::size_t>(end_ - begin_)));
}

// Returns the byte without consuming it. As bytes are unsigned, 0 to 255, the -1 for the end of
// the text cannot be mistaken for one of them.
int Reader::skip_whitespace() {
  while (cur_ < end_ && is_ws(*cur_)) ++cur_;
  return cur_ < end_ ? *cur_ : -1;
}

Result<void> Reader::finish() {
  if (peek() != -1) return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
  return {};
}

Result<void> Reader::enter() {
  // The level that brings the counter to 0 is the one refused: with a limit of 3, two containers
  // open and the third fails. The test for more than 1 in `open` is the same rule and must change
  // along with this one. The bracket is still unread here, so the error points at it.
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(ErrorKind::RecursionLimitExceeded));
  return {};
}

// Takes over when the inline path of `open` declines. A bracket of an accepted kind comes here
// from `open` only when the budget is used up, and enter then produces the error; other input ends
// as an early end of text or a wrong type.
Result<Open> Reader::open_slow(const Expect& expect, Accept accept) {
  const int c = peek();
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  if ((c == '[' && accept != Accept::Object) || (c == '{' && accept != Accept::Array)) {
    TAVU_TRY(enter());
    eat();
    return Open{c == '[' ? Container::Array : Container::Object, true};
  }
  return std::unexpected(invalid_type_here(expect));
}

// `first` tells whether a comma is due: the first key must come without one, later keys must
// follow one. For {"a":1,} the second call eats the comma, sees '}' and reports a trailing comma.
Result<std::optional<std::string_view>> Reader::next_key(Open& o) {
  int c = peek();
  // The brace stays unread, since close expects to find it and gives the nesting level back there.
  if (c == '}') return std::optional<std::string_view>{};
  if (c == ',' && !o.first) {
    eat();
    c = peek();
  } else if (c == -1) {
    return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
  } else if (o.first) {
    o.first = false;
  } else {
    return std::unexpected(peek_error(ErrorKind::ExpectedObjectCommaOrEnd));
  }
  if (c == '"') {
    eat();
    std::string_view view;
    // With no output string given, a key holding escapes is decoded into scratch_, so the next
    // such string overwrites it. Copy the key if it must last longer.
    TAVU_TRY(parse_string_raw(nullptr, &view));
    return std::optional<std::string_view>{view};
  }
  if (c == '}') return std::unexpected(peek_error(ErrorKind::TrailingComma));
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(peek_error(ErrorKind::KeyMustBeAString));
}

// Reached when the colon does not directly follow the key: whitespace stands between them, or the
// colon is missing.
Result<void> Reader::colon_slow() {
  const int c = peek();
  if (c == ':') {
    eat();
    return {};
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
  return std::unexpected(peek_error(ErrorKind::ExpectedColon));
}

// Starts again from the separator: the inline path puts the cursor back before a comma it had
// eaten and leaves `first` as it was, so the cases here see the same input and can pick the exact
// error.
Result<bool> Reader::next_element_slow(Open& o) {
  int c = peek();
  if (c == ']') return false;
  if (c == ',' && !o.first) {
    eat();
    c = peek();
  } else if (c == -1) {
    return std::unexpected(peek_error(ErrorKind::EofWhileParsingList));
  } else if (o.first) {
    o.first = false;
  } else {
    return std::unexpected(peek_error(ErrorKind::ExpectedListCommaOrEnd));
  }
  if (c == ']') return std::unexpected(peek_error(ErrorKind::TrailingComma));
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return true;
}

Result<void> Reader::close_slow(const Open& o) {
  // The level is given back before the outcome is known, so a failed close has released it too.
  leave();
  const int c = peek();
  if (o.kind == Container::Object) {
    if (c == '}') {
      eat();
      return {};
    }
    if (c == ',') return std::unexpected(peek_error(ErrorKind::TrailingComma));
    if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
    return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
  }
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    // The comma is eaten so that the error falls on what follows it. Closing [1, 2] right after
    // the 1 reports trailing characters at the 2, column 5.
    eat();
    if (peek() == ']') return std::unexpected(peek_error(ErrorKind::TrailingComma));
    return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingList));
  return std::unexpected(peek_error(ErrorKind::TrailingCharacters));
}

// Gives the level back even when the error already has a place; only an error without one moves
// the cursor. Call it once per opened container and not together with close, or the level is
// returned twice.
Error Reader::abandon(const Open& o, Error e) {
  leave();
  if (e.has_position()) return e;
  const int c = peek();
  if (o.kind == Container::Object) {
    if (c == '}') eat();
  } else if (c == ']') {
    eat();
  } else if (c == ',') {
    eat();
    // Called only to skip whitespace, which moves the offset that fix uses.
    peek();
  }
  return fix(std::move(e));
}

// Must run before colon: the cursor then still stands right after the key's closing quote, which
// is the byte fix names.
Error Reader::abandon_at_key(const Open&, Error e) {
  leave();
  return fix(std::move(e));
}

// Matches the rest of a literal whose first letter the caller has eaten. Going byte by byte puts
// the error on the first wrong byte: "nux" fails at the x, while "nu" is an early end of text.
// What comes after the word is not looked at; the next read judges it.
Result<void> Reader::parse_ident(const char* rest) {
  for (; *rest != '\0'; ++rest) {
    if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingValue));
    const unsigned char c = *cur_++;
    if (c != static_cast<unsigned char>(*rest)) return std::unexpected(error_here(ErrorKind::ExpectedIdent));
  }
  return {};
}

Result<bool> Reader::read_null() {
  if (peek() != 'n') return false;
  eat();
  TAVU_TRY(parse_ident("ull"));
  return true;
}

Result<bool> Reader::read_bool() {
  const int c = peek();
  if (c == 't') {
    eat();
    TAVU_TRY(parse_ident("rue"));
    return true;
  }
  if (c == 'f') {
    eat();
    TAVU_TRY(parse_ident("alse"));
    return false;
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(invalid_type_here(Expect{"a boolean"}));
}

// Scans the syntax of a number starting here ('-' or digit next). On success
// cur_ stands after it; `integral` tells whether it had neither fraction nor exponent.
Result<void> Reader::scan_number(bool& integral, const unsigned char*& start) {
  // Needs at least one unread byte, as the sign test below reads it without checking for the end.
  start = cur_;
  integral = true;
  if (*cur_ == '-') ++cur_;
  if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingValue));
  const unsigned char first = *cur_++;
  // A zero must stand alone before a point or exponent, so "01" fails at the 1, while "0", "0.5"
  // and "0e1" pass.
  if (first == '0') {
    if (cur_ < end_ && support::is_ascii_digit(*cur_)) return std::unexpected(peek_error(ErrorKind::InvalidNumber));
  } else if (first >= '1' && first <= '9') {
    while (cur_ < end_ && support::is_ascii_digit(*cur_)) ++cur_;
  } else {
    return std::unexpected(error_here(ErrorKind::InvalidNumber));
  }
  if (cur_ < end_ && *cur_ == '.') {
    integral = false;
    ++cur_;
    // Remembers where the fraction starts, because at least one digit is required: "1." and "1.e5"
    // both stop with no digit passed.
    const unsigned char* digits = cur_;
    while (cur_ < end_ && support::is_ascii_digit(*cur_)) ++cur_;
    if (cur_ == digits) {
      if (cur_ == end_) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
      return std::unexpected(peek_error(ErrorKind::InvalidNumber));
    }
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    integral = false;
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingValue));
    // The byte is eaten before it is tested, so error_here names it: "1e+x" fails at the x.
    if (!support::is_ascii_digit(*cur_++)) return std::unexpected(error_here(ErrorKind::InvalidNumber));
    while (cur_ < end_ && support::is_ascii_digit(*cur_)) ++cur_;
  }
  return {};
}

// Scans the syntax first, then converts the accepted bytes from `start` to cur_. Whole numbers are
// summed exactly in 64 bits; those that do not fit, negative zero, fractions and exponents go on
// to the floating-point conversion.
Result<Number> Reader::parse_number_here() {
  bool integral;
  const unsigned char* start;
  TAVU_TRY(scan_number(integral, start));
  const bool negative = *start == '-';
  if (integral) {
    const unsigned char* p = start + (negative ? 1 : 0);
    std::uint64_t mag = 0;
    bool overflow = false;
    for (; p < cur_; ++p) {
      const std::uint64_t d = static_cast<std::uint64_t>(*p - '0');
      // Tests before multiplying, so mag * 10 + d cannot wrap. For 18446744073709551615 the last
      // step has mag 1844674407370955161 and d 5, just equal to the bound; a final 6 lowers the
      // bound by one and overflows.
      if (mag > (UINT64_MAX - d) / 10) {
        overflow = true;
        break;
      }
      mag = mag * 10 + d;
    }
    if (!overflow) {
      if (!negative) return Number::of_unsigned(mag);
      // Negates in unsigned arithmetic, so a magnitude of exactly 2^63 becomes the smallest int64
      // without signed overflow.
      if (mag != 0 && mag <= (std::uint64_t{1} << 63)) return Number::of_signed(static_cast<std::int64_t>(0 - mag));
      // -0 and negatives beyond 64 bits are floating point.
    }
  }
  double value = 0;
  const char* first = reinterpret_cast<const char*>(start);
  const char* last = reinterpret_cast<const char*>(cur_);
  // Depends on no locale, and the range is already known to be a JSON number, so leading spaces or
  // words such as "inf" cannot get here.
  auto res = std::from_chars(first, last, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: decide from the decimal magnitude of the text.
    const char* p = first + (negative ? 1 : 0);
    long long mag = 0;  // position of the first significant digit relative to the point
    bool seen_point = false, seen_sig = false;
    long long int_digits = 0, lead_zeros = 0;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        seen_point = true;
        continue;
      }
      // Zeros before the first significant digit do not count as integer digits; those after the
      // point are counted, because each one makes the number ten times smaller.
      if (!seen_sig && *p == '0') {
        if (seen_point) ++lead_zeros;
        continue;
      }
      if (!seen_sig) seen_sig = true;
      if (!seen_point) ++int_digits;
    }
    long long exp = 0;
    if (p < last) {
      ++p;
      bool eneg = false;
      if (*p == '+' || *p == '-') eneg = *p++ == '-';
      // Clamped at each step, so an exponent of any length cannot overflow the sum.
      for (; p < last; ++p) exp = std::min<long long>(exp * 10 + (*p - '0'), 1'000'000'000);
      if (eneg) exp = -exp;
    }
    // For 1e400 this is 1 + 400 = 401, positive, so the number is too large and fails. For
    // 0.001e-400 it is -2 - 400 = -402, so it is too small and becomes zero with its sign kept.
    mag = (int_digits > 0 ? int_digits : -lead_zeros) + exp;
    if (seen_sig && mag > 0) return std::unexpected(error_here(ErrorKind::NumberOutOfRange));
    value = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return std::unexpected(error_here(ErrorKind::InvalidNumber));
  }
  return Number::of_float(value);
}

Result<Number> Reader::read_number(const Expect& expect) {
  const int c = peek();
  if (c == '-' || support::is_ascii_digit(c)) return parse_number_here();
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(invalid_type_here(expect));
}

// Accepts whole numbers too; beyond 2^53 in magnitude the conversion may round them.
Result<double> Reader::read_double() {
  auto n = read_number(Expect{"f64"});
  if (!n) return support::forward_error(n);
  switch (n->kind) {
    case Number::Kind::Unsigned: return static_cast<double>(n->u);
    case Number::Kind::Signed: return static_cast<double>(n->i);
    case Number::Kind::Float: break;
  }
  return n->f;
}

// One byte at a time, so that a malformed escape near the end of the text is
// an invalid escape at its offending byte; only text that really ends inside
// the escape is the end of the string.
Result<std::uint16_t> Reader::decode_hex4() {
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
    const int v = hex_val(*cur_++);
    if (v < 0) return std::unexpected(error_here(ErrorKind::InvalidEscape));
    // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xE, 0xE9.
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

// After the backslash.
Result<void> Reader::parse_escape(std::string& out) {
  // Consumes the whole escape, including the second half of a surrogate pair, and appends its
  // decoded form to `out`.
  if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
  const unsigned char c = *cur_++;
  switch (c) {
    case '"': out.push_back('"'); return {};
    case '\\': out.push_back('\\'); return {};
    case '/': out.push_back('/'); return {};
    case 'b': out.push_back('\b'); return {};
    case 'f': out.push_back('\f'); return {};
    case 'n': out.push_back('\n'); return {};
    case 'r': out.push_back('\r'); return {};
    case 't': out.push_back('\t'); return {};
    case 'u': break;
    default: return std::unexpected(error_here(ErrorKind::InvalidEscape));
  }
  auto n1 = decode_hex4();
  if (!n1) return support::forward_error(n1);
  // A trailing surrogate cannot come first; it shares the error kind of a leading one without its
  // partner.
  if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return std::unexpected(error_here(ErrorKind::LoneLeadingSurrogateInHexEscape));
  if (*n1 < 0xD800 || *n1 > 0xDBFF) {
    support::append_utf8(out, *n1);
    return {};
  }
  // A leading surrogate: a trailing one must follow as another \u escape.
  if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
  if (*cur_++ != '\\') return std::unexpected(error_here(ErrorKind::UnexpectedEndOfHexEscape));
  if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
  if (*cur_++ != 'u') return std::unexpected(error_here(ErrorKind::UnexpectedEndOfHexEscape));
  auto n2 = decode_hex4();
  if (!n2) return support::forward_error(n2);
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error_here(ErrorKind::LoneLeadingSurrogateInHexEscape));
  // Each half gives ten bits, and the pair counts from 0x10000. For D83D DE00 that is 0x3D << 10 |
  // 0x200 = 0xF600, plus 0x10000 = 0x1F600.
  support::append_utf8(
      out, ((static_cast<std::uint32_t>(*n1) - 0xD800) << 10 | (static_cast<std::uint32_t>(*n2) - 0xDC00)) + 0x10000);
  return {};
}

// Fails at the offending byte of a run of string bytes that is not UTF-8 (the
// quote or backslash after the run when the run ends inside a sequence).
Result<void> Reader::check_utf8(const unsigned char* from, const unsigned char* to) const {
  const std::string_view run(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
  // The fault is an index within the run; adding the run's offset and 1 makes it a count of bytes
  // up to and including the offending one, which is what place expects.
  if (auto fault = support::find_utf8_fault(run))
    return std::unexpected(place(syntax_error(ErrorKind::InvalidUnicodeCodePoint),
                                 static_cast<std::size_t>(from - begin_) + fault->offending + 1));
  return {};
}

// After the opening quote. Decodes into *out, or, with out == nullptr, gives a
// view of the text (no escapes) or of the scratch space (escapes).
Result<bool> Reader::parse_string_raw(std::string* out, std::string_view* view) {
  // Start of the run of plain bytes not yet copied; it moves forward only after an escape.
  const unsigned char* start = cur_;
  std::string* buf = nullptr;  // set once an escape was met
  for (;;) {
    unsigned high = 0;
    cur_ = scan_plain(cur_, end_, high);
    if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
    const unsigned char c = *cur_;
    if (c == '"') {
      const unsigned char* stop = cur_;
      // Runs end at ASCII bytes, which never occur inside a multi-byte sequence, so each run can
      // be checked alone. Text without high bytes skips the check.
      if (high != 0) TAVU_TRY(check_utf8(start, stop));
      ++cur_;
      if (buf == nullptr) {
        if (out != nullptr)
          out->assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
        else
          *view = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
      } else {
        // For a\nb the buffer already holds "a" and the decoded newline, and only the final run
        // "b" is added here.
        buf->append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start));
        // The view is taken after the last append, since an append may move the buffer.
        if (out == nullptr) *view = scratch_;
      }
      return true;
    }
    if (c == '\\') {
      if (high != 0) TAVU_TRY(check_utf8(start, cur_));
      if (buf == nullptr) {
        // The first escape switches from viewing to copying. The buffer is cleared here because it
        // may still hold an earlier string.
        buf = out != nullptr ? out : &scratch_;
        buf->clear();
      }
      buf->append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(cur_ - start));
      ++cur_;
      TAVU_TRY(parse_escape(*buf));
      start = cur_;
      continue;
    }
    // Eaten first so that error_here names the control character itself.
    ++cur_;  // a control character
    return std::unexpected(error_here(ErrorKind::ControlCharacterWhileParsingString));
  }
}

// Expects the opening quote to be eaten. Follows the control flow of parse_string_raw but keeps
// nothing: escapes are checked for form only, and `high` is gathered but not used.
Result<void> Reader::skip_string() {
  for (;;) {
    unsigned high = 0;
    cur_ = scan_plain(cur_, end_, high);
    if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
    const unsigned char c = *cur_++;
    if (c == '"') return {};
    if (c == '\\') {
      if (cur_ == end_) return std::unexpected(error_here(ErrorKind::EofWhileParsingString));
      const unsigned char e = *cur_++;
      switch (e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': break;
        // Run for its check of the four hex digits; the value is dropped.
        case 'u': TAVU_TRY(decode_hex4()); break;
        default: return std::unexpected(error_here(ErrorKind::InvalidEscape));
      }
      continue;
    }
    return std::unexpected(error_here(ErrorKind::ControlCharacterWhileParsingString));
  }
}

Result<void> Reader::read_string_into(std::string& out, const Expect& expect) {
  const int c = peek();
  if (c == '"') {
    eat();
    TAVU_TRY(parse_string_raw(&out, nullptr));
    // Counts the decoded size, not the length in the text, and only once the string is built. The
    // error from hold has no place, so fix adds it.
    if (auto held = hold(out.size()); !held) return std::unexpected(fix(std::move(held.error())));
    return {};
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(invalid_type_here(expect));
}

Result<std::string_view> Reader::read_str(const Expect& expect) {
  const int c = peek();
  if (c == '"') {
    eat();
    std::string_view view;
    TAVU_TRY(parse_string_raw(nullptr, &view));
    return view;
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(invalid_type_here(expect));
}

namespace {
// Linear search, first match wins. Comparing sizes first keeps memcmp within both strings.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view s) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i].size() == s.size() && std::memcmp(names[i].data(), s.data(), s.size()) == 0) return i;
  return std::nullopt;
}
}  // namespace

Result<std::size_t> Reader::read_variant_identifier(std::span<const std::string_view> names) {
  auto s = read_str(Expect{"variant identifier"});
  if (!s) return support::forward_error(s);
  if (auto i = find_name(names, *s)) return *i;
  // The name may be a view of scratch_, so the error has to be built before another string is
  // read.
  return std::unexpected(fix(unknown_variant(*s, names)));
}

Result<void> Reader::read_unit(const Expect& expect) {
  const int c = peek();
  if (c == 'n') {
    eat();
    return parse_ident("ull");
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(invalid_type_here(expect));
}

Result<std::size_t> Reader::read_unit_variant(std::span<const std::string_view> names) {
  const int c = peek();
  if (c == '"') return read_variant_identifier(names);
  if (c == '{') {
    // The object form takes a nesting level like any other object, and enter comes before eat so
    // that a depth error points at the brace.
    TAVU_TRY(enter());
    eat();
    // The key is read as a plain string, so an unknown name gives the same error as in the string
    // form.
    auto index = read_variant_identifier(names);
    if (!index) return index;
    TAVU_TRY(colon());
    TAVU_TRY(read_unit(Expect{"unit"}));
    leave();
    const int d = peek();
    if (d == '}') {
      eat();
      return index;
    }
    if (d == -1) return std::unexpected(error_here(ErrorKind::EofWhileParsingObject));
    return std::unexpected(error_here(ErrorKind::ExpectedValue));
  }
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return std::unexpected(peek_error(ErrorKind::ExpectedValue));
}

// Consumes a scalar before reporting it, so the error can quote its value and is placed at its
// last byte. The callers here rule out the end of the text first and give it its own error.
Error Reader::invalid_type_here(const Expect& expect) {
  const int c = peek();
  const std::string expected = expect.text();
  switch (c) {
    case 'n': {
      eat();
      if (auto r = parse_ident("ull"); !r) return std::move(r.error());
      return fix(invalid_type(Unexpected::null(), expected));
    }
    case 't': {
      eat();
      if (auto r = parse_ident("rue"); !r) return std::move(r.error());
      return fix(invalid_type(Unexpected::of_bool(true), expected));
    }
    case 'f': {
      eat();
      if (auto r = parse_ident("alse"); !r) return std::move(r.error());
      return fix(invalid_type(Unexpected::of_bool(false), expected));
    }
    case '"': {
      eat();
      std::string_view view;
      if (auto s = parse_string_raw(nullptr, &view); !s) return std::move(s.error());
      // The view may point into scratch_, so it is used at once, before anything else is read.
      return fix(invalid_type(Unexpected::of_string(view), expected));
    }
    // The bracket is left unread, so fix names the last byte before it.
    case '[': return fix(invalid_type(Unexpected::sequence(), expected));
    case '{': return fix(invalid_type(Unexpected::map(), expected));
    default: break;
  }
  if (c == '-' || support::is_ascii_digit(c)) {
    auto n = parse_number_here();
    if (!n) return std::move(n.error());
    return fix(invalid_type(n->unexpected(), expected));
  }
  return peek_error(ErrorKind::ExpectedValue);
}

// Leaves the cursor after the key's closing quote; the caller reads the colon. The tag is compared
// first, so it wins if both names are equal.
Result<TagKey> Reader::read_tag_key(std::string_view tag, std::string_view content) {
  const int c = peek();
  if (c != '"') {
    if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
    return std::unexpected(peek_error(ErrorKind::KeyMustBeAString));
  }
  eat();
  std::string_view key;
  TAVU_TRY(parse_string_raw(nullptr, &key));
  if (key == tag) return TagKey::Tag;
  if (key == content) return TagKey::Content;
  return TagKey::Other;
}

Result<TagKey> read_adjacent_tag_key(Reader& r) { return r.read_tag_key("type", "payload"); }

// Checks for the end of the text here because parse_value_at would report it as an expected value
// instead.
Result<Value> Reader::read_value() {
  const int c = peek();
  if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  return parse_value_at(c);
}

// Recursive, but bounded by the nesting budget (at most 1000 levels).
Result<Value> Reader::parse_value_at(int c) {
  switch (c) {
    case 'n':
      eat();
      TAVU_TRY(parse_ident("ull"));
      return Value::null();
    case 't':
      eat();
      TAVU_TRY(parse_ident("rue"));
      return Value::boolean(true);
    case 'f':
      eat();
      TAVU_TRY(parse_ident("alse"));
      return Value::boolean(false);
    case '"': {
      eat();
      std::string s;
      TAVU_TRY(parse_string_raw(&s, nullptr));
      if (auto held = hold(s.size()); !held) return std::unexpected(fix(std::move(held.error())));
      return Value::string(std::move(s));
    }
    case '[': {
      TAVU_TRY(enter());
      eat();
      Open o{Container::Array, true};
      Value::Array items;
      for (;;) {
        auto more = next_element(o);
        if (!more) return support::forward_error(more);
        if (!*more) break;
        // Room is counted and reserved before the element is parsed, so a list that would pass the
        // limit fails before it grows, and the push_back below needs no reallocation.
        if (auto room = make_room(items); !room) return std::unexpected(fix(std::move(room.error())));
        // next_element returned true, so a byte is there and the end of the text needs no check.
        auto item = parse_value_at(peek());
        if (!item) return support::forward_error(item);
        items.push_back(std::move(*item));
      }
      TAVU_TRY(close(o));
      return Value::array(std::move(items));
    }
    case '{': {
      TAVU_TRY(enter());
      eat();
      Open o{Container::Object, true};
      Value::Object members;
      for (;;) {
        auto key = next_key(o);
        if (!key) return support::forward_error(key);
        if (!*key) break;
        if (auto room = make_room(members); !room) return std::unexpected(fix(std::move(room.error())));
        if (auto held = hold((**key).size()); !held) return std::unexpected(fix(std::move(held.error())));
        // Copied before the value is read: a nested key with escapes would overwrite scratch_,
        // which the view may point into. Repeated keys are not checked for here; each is appended
        // in text order.
        std::string k(**key);
        TAVU_TRY(colon());
        auto item = read_value();
        if (!item) return support::forward_error(item);
        members.push_back(Value::Member{std::move(k), std::move(*item)});
      }
      TAVU_TRY(close(o));
      return Value::object(std::move(members));
    }
    default: break;
  }
  if (c == '-' || support::is_ascii_digit(c)) {
    auto n = parse_number_here();
    if (!n) return support::forward_error(n);
    switch (n->kind) {
      case Number::Kind::Unsigned: return Value::unsigned_integer(n->u);
      case Number::Kind::Signed: return Value::signed_integer(n->i);
      case Number::Kind::Float: return Value::floating(n->f);
    }
  }
  return std::unexpected(peek_error(ErrorKind::ExpectedValue));
}

namespace {

// Frame kinds of the values being skipped: one bit per level (1 = object),
// kept in place for 4096 levels and on the heap only beyond.
class BitStack {
 public:
  // Level n lives in word n / 64, bit n % 64. The first level past the inline words has depth_
  // 4096, so word 64, which is heap_[0].
  void push(bool object) {
    const std::size_t word = depth_ / 64, bit = depth_ % 64;
    if (word < kInline) {
      if (bit == 0) inline_[word] = 0;  // words are cleared when first reached, not up front
      set(inline_[word], bit, object);
    } else {
      // Depth grows by one at a time, so one new word is enough. Words stay after pop and are used
      // again.
      if (heap_.size() <= word - kInline) heap_.push_back(0);
      set(heap_[word - kInline], bit, object);
    }
    ++depth_;
  }
  void pop() { --depth_; }
  bool empty() const { return depth_ == 0; }
  bool top_is_object() const {
    // Needs a non-empty stack: with depth_ 0 the subtraction would wrap.
    const std::size_t i = depth_ - 1, word = i / 64, bit = i % 64;
    const std::uint64_t w = word < kInline ? inline_[word] : heap_[word - kInline];
    return (w >> bit) & 1U;
  }

 private:
  static void set(std::uint64_t& w, std::size_t bit, bool v) {
    // Clears the bit before setting it, as it may still hold the kind of a frame already popped.
    w = (w & ~(std::uint64_t{1} << bit)) | (std::uint64_t{v} << bit);
  }
  static constexpr std::size_t kInline = 64;
  std::uint64_t inline_[kInline];
  std::vector<std::uint64_t> heap_;
  std::size_t depth_ = 0;
};

}  // namespace

// Walks nested values with a loop and an explicit stack instead of recursion, so depth uses no
// call stack. The switch takes a value, the inner loop closes containers or finds a separator, and
// `key` takes a member name. For {"a":[1]} it pushes an object, takes the key, pushes an array,
// takes 1, pops at ']' and at '}', and returns with the stack empty.
Result<void> Reader::skip_value() {
  BitStack stack;
  int c = peek();
  for (;;) {
    // A value starts here.
    switch (c) {
      case -1: return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
      case 'n':
        eat();
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        eat();
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        eat();
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '"':
        eat();
        if (auto r = skip_string(); !r) return r;
        break;
      case '[':
        eat();
        // Empty containers are finished here and never pushed, so a pushed one has a first member
        // due. `c` already holds its first byte, which is why the loop continues without another
        // peek.
        c = peek();
        if (c == ']') {
          eat();
          break;
        }
        if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingList));
        stack.push(false);
        continue;
      case '{':
        eat();
        c = peek();
        if (c == '}') {
          eat();
          break;
        }
        if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
        stack.push(true);
        goto key;
      default:
        if (c == '-' || support::is_ascii_digit(c)) {
          bool integral;
          const unsigned char* start;
          if (auto r = scan_number(integral, start); !r) return r;
          break;
        }
        return std::unexpected(peek_error(ErrorKind::ExpectedValue));
    }
    // After a complete value: close finished containers, find the next value.
    for (;;) {
      if (stack.empty()) return {};
      c = peek();
      const bool object = stack.top_is_object();
      if (c == ',') {
        eat();
        c = peek();
        // Tested right after the comma; otherwise the closing bracket would be reported as a
        // missing value or key.
        if (c == (object ? '}' : ']')) return std::unexpected(peek_error(ErrorKind::TrailingComma));
        if (object) goto key;
        // Leaves the inner loop with `c` at the next element. The `continue` below then returns to
        // the switch and steps over the key code, which is for objects only.
        break;  // next element
      }
      if (c == (object ? '}' : ']')) {
        eat();
        stack.pop();
        // The closed container is itself a complete value, so the container around it is examined
        // next; "]]]" unwinds here one level per pass.
        continue;
      }
      if (c == -1)
        return std::unexpected(peek_error(object ? ErrorKind::EofWhileParsingObject : ErrorKind::EofWhileParsingList));
      return std::unexpected(
          peek_error(object ? ErrorKind::ExpectedObjectCommaOrEnd : ErrorKind::ExpectedListCommaOrEnd));
    }
    continue;
  key:
    // Inside an object, a key is due (c holds the peeked byte).
    if (c != '"') {
      if (c == -1) return std::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
      return std::unexpected(peek_error(ErrorKind::KeyMustBeAString));
    }
    eat();
    if (auto r = skip_string(); !r) return r;
    if (auto r = colon(); !r) return r;
    // Peeks at the member's value, so the next pass of the outer loop enters the switch with `c`
    // set as it expects.
    c = peek();
  }
}

}  // namespace tavu::json
