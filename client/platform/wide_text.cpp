/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, and paths to and from UTF-8.
 * Damaged input turns into replacement characters, so the text conversions have no failure to
 * report. The support helpers judge and write UTF-8, while the surrogate arithmetic is done here.
 */
#include "client/platform/wide_text.h"

#include "support/text.h"

namespace tavu::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  // An upper bound: UTF-16 never takes more units than UTF-8 takes bytes.
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const auto decoded = support::decode_utf8(utf8);
    char32_t cp = kReplacement;
    std::size_t length = 1;
    if (decoded) {
      cp = decoded->code_point;
      length = decoded->length;
    } else {
      // One replacement for the whole ill-formed sequence, not per byte.
      length = support::ill_formed_prefix_length(utf8);
    }
    // The loop ends only because every pass drops something, so the length must never be 0.
    utf8.remove_prefix(length);
    if (cp >= 0x10000) {
      // U+1F600 leaves v = 0xF600, which splits into 0x3D and 0x200 and gives the pair D83D DE00.
      const char32_t v = cp - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::u16string to_utf16_nul(std::string_view utf8) {
  std::u16string out = to_utf16(utf8);
  out += u'\0';
  return out;
}

std::string from_utf16(std::u16string_view utf16) {
  if (const auto nul = utf16.find(u'\0'); nul != std::u16string_view::npos) utf16 = utf16.substr(0, nul);
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      support::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise be taken for an unpaired surrogate.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      support::append_utf8(out, kReplacement);
    } else {
      support::append_utf8(out, unit);
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace tavu::platform
