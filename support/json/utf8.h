// UTF-8 checks used by the JSON reader (kept inside the JSON engine so it has
// no dependency on other support areas).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::json::utf8 {

// The first byte of `p[0..n)` that cannot start or continue a well-formed
// UTF-8 sequence (overlong forms, surrogate code points and values above
// U+10FFFF are ill-formed): its index, n when the bytes end inside a sequence,
// or nothing when all of them are well formed. ASCII runs are checked 8 bytes
// at a time.
std::optional<std::size_t> first_bad_byte(const unsigned char* p, std::size_t n);
inline bool valid(std::string_view s) {
  return !first_bad_byte(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Appends the UTF-8 encoding of a code point below 0x110000 (surrogates included,
// which callers never pass).
inline void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace tavu::json::utf8
