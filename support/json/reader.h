// The pull reader: one forward pass over the bytes of one JSON document.
//
// Most code never calls it directly: record readers are descriptors (see
// support/json/descriptor.h) read through `read_json<T>(reader)`,
// `read_content<T>(value)` and `read_document<T>(text)` (support/json/read.h).
// The building blocks below are for the few hand-written readers (an enum
// tagged inside its own object, say). They follow these conventions:
//
// - Every `read_*` skips leading whitespace (space, tab, LF, CR) itself.
// - Errors carry a place: a syntax error the offending byte, anything else the
//   last byte read. Functions that return an error without a place say so.
// - Objects and arrays that are read take one level of the nesting budget
//   (`Limits::max_depth`, 128 by default: the 128th open level fails with
//   "recursion limit exceeded"); `skip_value` takes none and allocates nothing
//   for values nested up to 4096 deep.
//
// Object loop, as the typed engine writes it:
//
//   auto open = r.open(Expect{"struct ", "Foo"}, Accept::Both);      // '{' or '['
//   if (!open) return support::forward_error(open);
//   for (;;) {
//     auto key = r.next_key(*open);            // nullopt at '}'
//     if (!key) return support::forward_error(key);
//     if (!*key) break;
//     if (**key is a repeat) return std::unexpected(r.abandon_at_key(*open, duplicate_field(..)));
//     if (auto c = r.colon(); !c) return support::forward_error(c);
//     ... read the value, or r.skip_value() ...
//   }
//   ... a record-rule error here: return std::unexpected(r.abandon(*open, missing_field(..)));
//   if (auto c = r.close(*open); !c) return support::forward_error(c);
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/error.h"
#include "support/json/value.h"
#include "support/try.h"

// The few small steps every value goes through: inlined into their callers,
// which the compiler's size heuristics otherwise decline in the larger readers.
#define TAVU_JSON_HOT [[gnu::always_inline]] inline

namespace tavu::json {

struct Limits {
  // Opening the max_depth-th nested array or object fails. Values above 1000
  // are taken as 1000, so that building a buffered value cannot exhaust the
  // stack; 0 is taken as 1 (no array or object may open).
  std::uint32_t max_depth = 128;
  // What the values read may hold in memory, as `Reader::hold` counts it;
  // past it the read fails with "decoded size exceeds {} bytes".
  std::uint64_t max_held_bytes = UINT64_MAX;
};

// What a reader expected, as error texts name it: up to four parts joined
// ("struct " + "FixedVec3", "a string", "unit variant " + "E" + "::" + "V").
struct Expect {
  std::string_view a;
  std::string_view b = {};
  std::string_view c = {};
  std::string_view d = {};
  std::string text() const;
};

enum class Container : std::uint8_t { Array, Object };
enum class Accept : std::uint8_t { Array, Object, Both };

// An array or object being read (see the loop above).
struct Open {
  Container kind = Container::Object;
  bool first = true;
};

// A number as read: non-negative whole numbers Unsigned, negative Signed,
// everything else Float (fraction, exponent, -0, or beyond 64 bits).
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Unexpected unexpected() const;
  static Number of_unsigned(std::uint64_t v) {
    Number n;
    n.u = v;
    return n;
  }
  static Number of_signed(std::int64_t v) {
    Number n;
    n.kind = Kind::Signed;
    n.i = v;
    return n;
  }
  static Number of_float(double v) {
    Number n;
    n.kind = Kind::Float;
    n.f = v;
    return n;
  }
};

// Classification of a key inside an adjacently tagged enum.
enum class TagKey : std::uint8_t { Tag = 0, Content = 1, Other = 2 };

// A name in its quotes, and as a key with the colon after it, as a few 64-bit
// words, for comparing the raw bytes of the text in place with loads and
// masks instead of a call to memcmp.
struct PlainKey {
  static constexpr std::size_t kWords = 3;  // up to 24 bytes with quotes and colon; longer ones use memcmp
  std::string_view key;
  std::size_t size = 0;
  bool plain = false;                    // printable ASCII without '"' or '\\': its raw bytes are its text
  std::uint64_t word[kWords] = {};       // '"', the name, '"', ':'
  std::uint64_t name_mask[kWords] = {};  // the quoted name
  std::uint64_t key_mask[kWords] = {};   // the quoted name and the colon

  constexpr PlainKey() = default;
  explicit constexpr PlainKey(std::string_view k) : key(k), size(k.size()), plain(true) {
    for (const char c : k)
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') plain = false;
    for (std::size_t i = 0; i < size + 3 && i < kWords * 8; ++i) {
      const unsigned char b =
          i == 0 || i == size + 1 ? '"' : (i == size + 2 ? ':' : static_cast<unsigned char>(k[i - 1]));
      word[i / 8] |= std::uint64_t{b} << (8 * (i % 8));  // byte i of the text is byte i of the word: little endian
      if (i < size + 2) name_mask[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
      key_mask[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    }
  }

  // Whether the bytes from `p` are the name in its quotes.
  TAVU_JSON_HOT bool matches_name(const unsigned char* p, const unsigned char* end) const {
    return matches(p, end, name_mask, size + 2);
  }
  // Whether the bytes from `p` are the name in its quotes and a colon.
  TAVU_JSON_HOT bool matches_key(const unsigned char* p, const unsigned char* end) const {
    return matches(p, end, key_mask, size + 3);
  }

 private:
  TAVU_JSON_HOT bool matches(const unsigned char* p, const unsigned char* end, const std::uint64_t (&mask)[kWords],
                             std::size_t length) const {
    if (!plain) return false;
    if constexpr (std::endian::native == std::endian::little) {
      if (length <= kWords * 8 && static_cast<std::size_t>(end - p) >= kWords * 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w ^ word[0]) & mask[0]) != 0) return false;
        if (length <= 8) return true;
        std::memcpy(&w, p + 8, 8);
        if (((w ^ word[1]) & mask[1]) != 0) return false;
        if (length <= 16) return true;
        std::memcpy(&w, p + 16, 8);
        return ((w ^ word[2]) & mask[2]) == 0;
      }
    }
    if (static_cast<std::size_t>(end - p) < length || p[0] != '"' || p[size + 1] != '"') return false;
    if (length == size + 3 && p[size + 2] != ':') return false;
    return std::memcmp(p + 1, key.data(), size) == 0;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text, Limits limits = {});

  // ---- place
  std::size_t offset() const { return static_cast<std::size_t>(cur_ - begin_); }
  // Gives a place to an error that has none: the byte at `offset` - 1 is the
  // last byte read.
  Error place(Error e, std::size_t at_offset) const;
  Error fix(Error e) const { return place(std::move(e), offset()); }  // at the last byte read
  Error error_here(ErrorKind kind) const;                             // syntax error, last byte read
  Error peek_error(ErrorKind kind) const;                             // syntax error at the next byte

  // The whole document text; with `offset` it gives the bytes of a value
  // just read (the digits of a number, say).
  std::string_view text() const {
    return {reinterpret_cast<const char*>(begin_), static_cast<std::size_t>(end_ - begin_)};
  }

  // ---- bytes
  // Skips whitespace; the next byte, or -1 at the end of the text. Inline:
  // most calls find a byte that is not whitespace at once.
  TAVU_JSON_HOT int peek() {
    if (cur_<end_&& * cur_> ' ') return *cur_;
    return skip_whitespace();
  }
  void eat() { ++cur_; }  // only after peek() gave a byte
  // Only whitespace may follow: "trailing characters" otherwise.
  Result<void> finish();

  // ---- nesting budget
  Result<void> enter();  // before eating '[' or '{'
  void leave() { ++remaining_depth_; }

  // ---- memory held by what is read
  // The engine counts what its values hold as it builds them: the room each
  // list grows to (counted before it grows), the bytes of strings and keys,
  // and the nodes of buffered values. Records read from a buffered value are
  // not counted again. A text of a few bytes per element (empty frames, say)
  // can otherwise decode to many times its size.
  std::uint64_t held_bytes() const { return held_; }
  // Counts `bytes` more; past the limit, the error has no place.
  TAVU_JSON_HOT Result<void> hold(std::uint64_t bytes) {
    if (bytes <= max_held_ - held_) {
      held_ += bytes;
      return {};
    }
    return std::unexpected(held_limit_error());
  }
  // Room for one more element of `list`, counted before the list grows:
  // doubling, from four small elements or one large one. The error has no place.
  template <class V>
  TAVU_JSON_HOT Result<void> make_room(V& list) {
    if (list.size() < list.capacity()) return {};
    using X = typename V::value_type;
    const std::size_t room = list.empty() ? (sizeof(X) <= 64 ? 4 : 1) : list.capacity() * 2;
    TAVU_TRY(hold((room - list.capacity()) * sizeof(X)));
    list.reserve(room);
    return {};
  }

  // ---- arrays and objects
  // Opens '[' and/or '{' (taking a level); another value fails as an invalid
  // type against `expect`, the end of text with "EOF while parsing a value".
  Result<Open> open(const Expect& expect, Accept accept) {
    const int c = peek();
    if (((c == '{' && accept != Accept::Array) || (c == '[' && accept != Accept::Object)) && remaining_depth_ > 1) {
      --remaining_depth_;
      eat();
      return Open{c == '[' ? Container::Array : Container::Object, true};
    }
    return open_slow(expect, accept);
  }
  // The next key of an object (escapes decoded; valid until the next read),
  // or nullopt at '}' (which `close` then consumes).
  Result<std::optional<std::string_view>> next_key(Open& o);
  Result<void> colon() {
    if (cur_ < end_ && *cur_ == ':') {
      ++cur_;
      return {};
    }
    return colon_slow();
  }
  // True when another element follows (the reader stands before it); false at ']'.
  Result<bool> next_element(Open& o) {
    const unsigned char* const at = cur_;
    int c = peek();
    if (o.first) {
      if (c != ']' && c != -1) {
        o.first = false;
        return true;
      }
    } else if (c == ',') {
      eat();
      c = peek();
      if (c != ']' && c != -1) return true;
      cur_ = at;
    }
    return next_element_slow(o);
  }
  // Takes the next key of an object when it is `key` written plainly (no
  // escapes) with the colon right after it, comparing the bytes in place:
  // the separator, the key, its quotes and the colon are consumed and true
  // returned, as next_key and colon would have read them. Otherwise nothing
  // but whitespace is consumed and next_key reads on. A key that is not
  // plain is never taken here.
  [[gnu::always_inline]] bool try_key(Open& o, const PlainKey& key) {
    const unsigned char* const at = cur_;
    const int c = peek();
    if (!o.first) {
      if (c != ',') return false;
      eat();
      peek();
    }
    if (!key.matches_key(cur_, end_)) {
      cur_ = at;
      return false;
    }
    cur_ += key.size + 3;
    o.first = false;
    return true;
  }
  // Consumes the closing byte; in an array, a further element fails with
  // "trailing characters" (or "trailing comma"), and gives the level back.
  Result<void> close(const Open& o) {
    if (peek() == (o.kind == Container::Object ? '}' : ']')) {
      leave();
      eat();
      return {};
    }
    return close_slow(o);
  }
  // For an error raised at the level of `o` (record rules, buffered mapping):
  // steps over whitespace and the closing byte when it is next, then gives the
  // error the place reached, unless it already has one.
  Error abandon(const Open& o, Error e);
  // For an error about the key just read (a repeat): gives the level back and
  // places the error at the key's closing quote, whatever follows it.
  Error abandon_at_key(const Open& o, Error e);

  // ---- values
  // `null` (consumed, true) or anything else (nothing consumed but whitespace, false).
  Result<bool> read_null();
  Result<bool> read_bool();
  // The fast paths of read_null and read_bool: the whole word compared at
  // once. False with nothing consumed but whitespace where the word is not
  // there in full (near the end of the text, say); the general reader then
  // gives the value or the error.
  TAVU_JSON_HOT bool try_null() {
    peek();
    if (end_ - cur_ < 4 || std::memcmp(cur_, "null", 4) != 0) return false;
    cur_ += 4;
    return true;
  }
  TAVU_JSON_HOT bool try_bool(bool& out) {
    peek();
    if (end_ - cur_ < 5) return false;
    if (std::memcmp(cur_, "true", 4) == 0) {
      cur_ += 4;
      out = true;
      return true;
    }
    if (std::memcmp(cur_, "false", 5) == 0) {
      cur_ += 5;
      out = false;
      return true;
    }
    return false;
  }
  Result<Number> read_number(const Expect& expect);
  template <class I>
  Result<I> read_integer();
  // read_integer's fast path: true with `out` set, or false with nothing
  // consumed but whitespace (read_integer then gives the value or the error).
  template <class I>
  TAVU_JSON_HOT bool try_integer(I& out);
  Result<double> read_double();
  // A string into `out` (replaced), or an invalid type against `expect`.
  Result<void> read_string_into(std::string& out, const Expect& expect);
  // A string as a view into the text or into scratch space; valid until the next read.
  Result<std::string_view> read_str(const Expect& expect);
  // Takes the string that comes next when it is `name` written plainly,
  // comparing the bytes in place; false (nothing but whitespace consumed)
  // otherwise.
  TAVU_JSON_HOT bool try_name(const PlainKey& name) {
    peek();
    if (!name.matches_name(cur_, end_)) return false;
    cur_ += name.size + 2;
    return true;
  }
  // A unit-enum value: a string naming one of `names`, or a one-key object
  // {"name": null}. Gives the index of the name.
  Result<std::size_t> read_unit_variant(std::span<const std::string_view> names);
  // A variant name that must be a string ("variant identifier").
  Result<std::size_t> read_variant_identifier(std::span<const std::string_view> names);
  // `null`, or an invalid type against `expect` ("unit", "unit variant E::V").
  Result<void> read_unit(const Expect& expect);
  // Any JSON value, kept whole (takes nesting levels).
  Result<Value> read_value();
  // Any JSON value, checked for syntax only; no nesting limit.
  Result<void> skip_value();
  // The invalid-type error for the value that starts here (scalars are read
  // first, so a malformed one reports its syntax error instead).
  Error invalid_type_here(const Expect& expect);

  // Reads an object key (a JSON string) and classifies it against the tag and
  // content keys, byte for byte after escapes are decoded.
  Result<TagKey> read_tag_key(std::string_view tag = "type", std::string_view content = "payload");

 private:
  int skip_whitespace();
  Result<void> colon_slow();
  Result<Open> open_slow(const Expect& expect, Accept accept);
  Result<bool> next_element_slow(Open& o);
  Result<void> close_slow(const Open& o);
  template <class I>
  Result<I> read_integer_slow();
  Result<void> parse_ident(const char* rest);
  Result<Number> parse_number_here();
  Result<void> scan_number(bool& integral, const unsigned char*& start);
  Result<bool> parse_string_raw(std::string* out, std::string_view* view);
  Result<void> check_utf8(const unsigned char* from, const unsigned char* to) const;
  Result<void> parse_escape(std::string& out);
  Result<std::uint16_t> decode_hex4();
  Result<void> skip_string();
  Result<Value> parse_value_at(int c);
  Error held_limit_error() const;

  const unsigned char* begin_;
  const unsigned char* cur_;
  const unsigned char* end_;
  std::uint32_t remaining_depth_;
  std::uint64_t held_ = 0;
  std::uint64_t max_held_;
  std::string scratch_;
};

// Reads one object key and gives 0 for "type", 1 for "payload", 2 for any
// other key.
Result<TagKey> read_adjacent_tag_key(Reader& r);

// ---- integers (shared with the buffered route)

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>)
    return "i64";
  else
    static_assert(sizeof(I) == 0, "unsupported integer width");
}

// ---- eight digits at a time (bytes in memory order: the first is the lowest)

inline constexpr std::uint64_t kPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How many of the word's bytes, from the first, are ASCII digits (0 to 8).
// A byte is a digit when its high nibble is 3 both before and after adding
// 6; adding 6 to a digit never carries, so every byte up to the first
// non-digit is judged on its own.
TAVU_JSON_HOT std::size_t leading_digits(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
  const std::uint64_t off = ((word & kHigh) ^ kThrees) | (((word + 0x0606060606060606) & kHigh) ^ kThrees);
  return off == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(off)) / 8;
}

// The value of the first n (1 to 8) bytes of the word, all digits.
TAVU_JSON_HOT std::uint64_t digits_value(std::uint64_t word, std::size_t n) {
  // The digits moved to the top bytes, zeros below them as leading zeros;
  // subtracting '0' borrows only from the bytes after the digits.
  std::uint64_t v = (word - 0x3030303030303030) << (8 * (8 - n));
  v = v * 10 + (v >> 8);  // pairs: 10a + b in every other byte
  v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(v);
}

// The integer a number holds, or an error without a place.
template <class I>
TAVU_JSON_HOT Result<I> integer_from(const Number& n) {
  constexpr auto name = integer_name<I>();
  switch (n.kind) {
    case Number::Kind::Unsigned:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(n.u);
      return std::unexpected(invalid_value(Unexpected::of_unsigned(n.u), name));
    case Number::Kind::Signed:
      if constexpr (std::is_signed_v<I>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) return static_cast<I>(n.i);
      }
      return std::unexpected(invalid_value(Unexpected::of_signed(n.i), name));
    case Number::Kind::Float: break;
  }
  return std::unexpected(invalid_type(Unexpected::of_float(n.f), name));
}

template <class I>
Result<I> Reader::read_integer_slow() {
  auto n = read_number(Expect{integer_name<I>()});
  if (!n) return support::forward_error(n);
  auto v = integer_from<I>(*n);
  if (!v) return std::unexpected(fix(std::move(v.error())));
  return v;
}

// A plain integer of up to 17 digits (it cannot overflow 64 bits) that fits I,
// with at least 16 more bytes of text after its first digit, is read here in
// one pass, two words of eight digits at most. Anything else (a fraction, an
// exponent, -0, a leading zero before a digit, more digits, a value out of
// range, the end of the text near) leaves the reader where it was but for
// whitespace, and read_integer goes the general way from the start.
template <class I>
TAVU_JSON_HOT bool Reader::try_integer(I& out) {
  const int c = peek();
  const unsigned char* p = cur_ + (c == '-' ? 1 : 0);
  if (end_ - p < 17) return false;
  std::uint64_t mag = static_cast<unsigned>(*p) - '0';
  if (mag > 9) return false;
  ++p;
  if (mag != 0) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    std::size_t n = leading_digits(word);
    if (n != 0) {
      mag = mag * kPowersOfTen[n] + digits_value(word, n);
      p += n;
      if (n == 8) {
        std::memcpy(&word, p, 8);
        n = leading_digits(word);
        if (n == 8) return false;  // 17 digits or more
        if (n != 0) {
          mag = mag * kPowersOfTen[n] + digits_value(word, n);
          p += n;
        }
      }
    }
  }
  // p is inside the text: at most 17 bytes past the first digit, of which 16 exist.
  const unsigned char next = *p;
  if (static_cast<unsigned>(next - '0') <= 9 || next == '.' || (next | 0x20) == 'e') return false;
  if (c == '-') {
    if constexpr (std::is_signed_v<I>) {
      // -0 is a float; below the type's minimum goes the general way for its error.
      if (mag == 0 || mag > static_cast<std::uint64_t>(std::numeric_limits<I>::max()) + 1) return false;
      out = static_cast<I>(0 - static_cast<std::make_unsigned_t<I>>(mag));
    } else {
      return false;
    }
  } else {
    if (mag > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
    out = static_cast<I>(mag);
  }
  cur_ = p;
  return true;
}

template <class I>
Result<I> Reader::read_integer() {
  I v;
  if (try_integer(v)) return v;
  return read_integer_slow<I>();
}

}  // namespace tavu::json
