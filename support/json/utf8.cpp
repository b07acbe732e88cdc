/*
 * Scans bytes for the first break in UTF-8, passing over eight ASCII bytes at a time and judging
 * other sequences by their lead byte.
 */
#include "support/json/utf8.h"

#include <cstring>

namespace tavu::json::utf8 {

// Returns the offset of the offending byte, not of its lead: E2 28 gives 1. A result of n means
// the input ends inside a sequence.
std::optional<std::size_t> first_bad_byte(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      // memcpy allows any alignment, and the mask gives the same answer in either byte order.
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
      return i;
    }
    if (i + 1 == n) return n;
    if (p[i + 1] < lo || p[i + 1] > hi) return i + 1;
    for (std::size_t k = 2; k < len; ++k) {
      if (i + k == n) return n;
      if ((p[i + k] & 0xC0) != 0x80) return i + k;
    }
    i += len;
  }
  return std::nullopt;
}

}  // namespace tavu::json::utf8
