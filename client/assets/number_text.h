// Number and line helpers shared by the text asset readers.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::client_assets {

// A single-precision float in the standard decimal syntax: optional sign,
// digits with optional fraction and exponent, or inf, infinity and nan in any
// letter case. Values beyond the float range become an infinity of their
// sign; the whole text must be the number. Fails with "invalid float literal".
std::expected<float, std::string> parse_f32(std::string_view text);

// The float nearest to a number's decimal text (rounded once, not through a
// double); beyond the float range an infinity of its sign. The text must be
// a number in JSON syntax.
float nearest_f32(std::string_view number_text);

// The shortest plain decimal (no exponent) that reads back as the same float;
// "inf", "-inf", "nan" and "-0" as such.
std::string format_f32_plain(float value);

// Calls `line` for every line of the text: split at line feeds, one carriage
// return dropped from each end, then trimmed of Unicode white space.
template <class F>
void for_each_trimmed_line(std::string_view text, F&& line);

// The white-space separated arguments of a statement (Unicode white space).
void split_arguments(std::string_view text, std::vector<std::string_view>& out);

std::string_view trim_white_space(std::string_view text);

template <class F>
void for_each_trimmed_line(std::string_view text, F&& line) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!line(trim_white_space(piece))) return;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace tavu::client_assets
