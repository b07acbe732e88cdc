/*
 * Decodes, checks, repairs and reduces text that should be UTF-8 but may hold any bytes. Most of
 * the walks take one code point off the front of a view, act on it and drop the bytes it took, so
 * each round must remove at least one byte to end. The validator does not call the decoder: it
 * tests byte ranges instead, and both must accept exactly the same sequences, because the repair
 * skips its work on the validator's word. No state is kept between calls.
 */
#include "support/text.h"

#include <cstring>

#include <fmt/format.h>

namespace tavu::support {

// The lead byte gives the length, the first payload bits and the smallest value that length may
// carry; each continuation byte then adds six bits. E2 82 AC starts with 2, becomes 0x82 and ends
// as U+20AC, length 3. Bytes after the first sequence are not looked at.
std::optional<DecodedCodePoint> decode_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // C0 and C1 are left out because they could only encode values below 0x80, which already have a
  // one-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The lead ranges alone let some bad sequences through: E0 80 80 gives 0, below 0x800; ED A0 80
  // gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return DecodedCodePoint{cp, length};
}

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // The mask tests the top bit of all eight bytes, so byte order does not matter; memcpy allows
    // any alignment. A block with a non-ASCII byte falls through to the single steps below.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return Utf8Fault{i, i};
    }
    for (std::size_t k = 1; k < len; ++k) {
      // The text ends inside a sequence: for "a" E2 82 the result is start 1, offending 3, the
      // size of the text.
      if (i + k == n) return Utf8Fault{i, n};
      const unsigned char b = p[i + k];
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return Utf8Fault{i, i + k};
    }
    i += len;
  }
  return std::nullopt;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Length of the trailing code point of `text` when it is well-formed.
std::optional<DecodedCodePoint> decode_last(std::string_view text) {
  // The decoded length must equal the suffix length. For a space followed by a stray 0x80, the
  // two-byte suffix decodes as the space alone; without the check the trimming would take the
  // stray byte for white space and remove it.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto decoded = decode_utf8(text.substr(text.size() - length));
    if (decoded && decoded->length == length) return decoded;
  }
  return std::nullopt;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_utf8(text);
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    text.remove_prefix(decoded->length);
  }
  while (!text.empty()) {
    const auto decoded = decode_last(text);
    if (!decoded || !is_unicode_white_space(decoded->code_point)) break;
    text.remove_suffix(decoded->length);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ascii_case_insensitive(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_case_insensitive(text.substr(0, prefix.size()), prefix);
}

std::string escape_log_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  while (!value.empty()) {
    const auto decoded = decode_utf8(value);
    if (!decoded) {
      out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(value.front()));
      // Only one byte goes, so the rest of a broken sequence is decoded afresh: E2 82 followed by
      // "a" becomes \xE2\x82a.
      value.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->code_point;
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else if (c >= 0x80 && c <= 0x9F) {
      out += fmt::format("\\u{{{:04X}}}", static_cast<unsigned>(c));
    } else {
      out.append(value.substr(0, decoded->length));
    }
    value.remove_prefix(decoded->length);
  }
  return out;
}

std::size_t ill_formed_prefix_length(std::string_view bytes) {
  const auto in_range = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    need = 2;
  } else if (lead == 0xE0) {
    // E0 and ED are tested before the E1 to EF range, which would otherwise swallow ED and lose
    // its narrower second-byte bound.
    need = 3, lo = 0xA0;
  } else if (lead == 0xED) {
    need = 3, hi = 0x9F;
  } else if (in_range(lead, 0xE1, 0xEF)) {
    need = 3;
  } else if (lead == 0xF0) {
    need = 4, lo = 0x90;
  } else if (in_range(lead, 0xF1, 0xF3)) {
    need = 4;
  } else if (lead == 0xF4) {
    need = 4, hi = 0x8F;
  } else {
    return 1;
  }
  // Only the second byte has the narrowed bounds. E2 82 41 gives 2; ED A0 80 gives 1, since A0 is
  // above 9F, and the two bytes left then count 1 each.
  std::size_t n = 1;
  if (n < bytes.size() && in_range(static_cast<unsigned char>(bytes[n]), lo, hi)) {
    ++n;
    while (n < need && n < bytes.size() && in_range(static_cast<unsigned char>(bytes[n]), 0x80, 0xBF)) ++n;
  }
  return n;
}

std::string repair_utf8(std::string_view bytes, bool (*keep)(char32_t)) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size() + 8);
  while (!bytes.empty()) {
    if (const auto decoded = decode_utf8(bytes)) {
      // A rejected code point is replaced once, whatever its length in bytes.
      if (keep == nullptr || keep(decoded->code_point)) {
        out.append(bytes.substr(0, decoded->length));
      } else {
        out += kReplacement;
      }
      bytes.remove_prefix(decoded->length);
    } else {
      out += kReplacement;
      bytes.remove_prefix(ill_formed_prefix_length(bytes));
    }
  }
  return out;
}

std::string repair_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return repair_utf8(bytes, nullptr);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string log_token(std::string_view value, const LogTokenRule& rule) {
  if (rule.trim_white_space) value = trim_unicode_white_space(value);
  std::string out;
  // Each character looked at adds one byte, so the smaller number is enough; the limit defaults to
  // SIZE_MAX and must not be reserved as it is.
  out.reserve(value.size() < rule.max_characters ? value.size() : rule.max_characters);
  for (std::size_t count = 0; count < rule.max_characters && !value.empty(); ++count) {
    const auto decoded = decode_utf8(value);
    // A multi-byte character counts once towards the limit and gives one "_"; an ill-formed byte
    // counts as a character of its own.
    const std::size_t length = decoded ? decoded->length : 1;
    const char c = value.front();
    const bool kept = length == 1 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                      rule.punctuation.find(c) != std::string_view::npos);
    out += kept ? c : '_';
    value.remove_prefix(length);
  }
  // The empty word stands only for a result with no characters. A value of nothing but unkept
  // characters comes out as underscores instead.
  return out.empty() ? std::string(rule.empty_word) : out;
}

std::string log_word(std::string_view value) {
  return log_token(value, {.punctuation = "-./:_", .max_characters = 96, .empty_word = "-"});
}

}  // namespace tavu::support
