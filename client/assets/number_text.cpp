/*
 * Converts between decimal text and floats, and cuts lines into arguments. Both parsers rest on
 * std::from_chars and share one helper that settles values outside the float range. Trimming and
 * splitting return views into the caller's text, so that text must outlive the results.
 */
#include "client/assets/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "support/text.h"

namespace tavu::client_assets {

namespace {

constexpr std::string_view kInvalidFloat = "invalid float literal";

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The infinity or zero a decimal text beyond the float range stands for.
float out_of_range_value(std::string_view text) {
  const bool negative = text.starts_with('-');
  double d = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  // A number such as 1e-50 fits a double and narrows to 0 here.
  if (r.ec == std::errc()) return static_cast<float>(d);
  // Beyond the double range too: the exponent's sign says which end.
  const auto e = text.find_first_of("eE");
  // With 1e-400 the character after the 'e' is '-', giving 0; 1e400 gives infinity, and -1e-400
  // gives -0.
  const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
  const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::expected<float, std::string> parse_f32(std::string_view text) {
  std::string_view body = text;
  if (body.starts_with('+')) {
    body.remove_prefix(1);
    // from_chars takes a minus but no plus, so without this check "+-5" would pass as -5.
    if (body.starts_with('+') || body.starts_with('-')) return std::unexpected(std::string(kInvalidFloat));
  }
  if (body.empty()) return std::unexpected(std::string(kInvalidFloat));
  // from_chars also takes "nan(...)"; the syntax has only the plain word.
  if (body.find('(') != std::string_view::npos) return std::unexpected(std::string(kInvalidFloat));
  float value = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Tested before the range error: "1e999x" is out of range too, but its trailing text must make
  // it invalid.
  if (r.ptr != body.data() + body.size()) return std::unexpected(std::string(kInvalidFloat));
  if (r.ec == std::errc::result_out_of_range) return out_of_range_value(body);
  if (r.ec != std::errc()) return std::unexpected(std::string(kInvalidFloat));
  return value;
}

float nearest_f32(std::string_view number_text) {
  float value = 0;
  // Unlike parse_f32, this reports no failure: text that is no number leaves 0, and anything after
  // the number is ignored.
  const auto r = std::from_chars(number_text.data(), number_text.data() + number_text.size(), value);
  if (r.ec == std::errc::result_out_of_range) return out_of_range_value(number_text);
  return value;
}

std::string format_f32_plain(float value) {
  // Handled apart because to_chars may add a sign or a suffix to a NaN.
  if (std::isnan(value)) return "nan";
  // Fixed notation of a tiny float is long: 1e-45 takes 47 characters.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, r.ptr);
}

std::string_view trim_white_space(std::string_view text) {
  // Plain ASCII lines are the rule; the Unicode trim only runs on the rest.
  while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return text;
  if (static_cast<unsigned char>(text.front()) >= 0x80 || static_cast<unsigned char>(text.back()) >= 0x80)
    return support::trim_unicode_white_space(text);
  return text;
}

void split_arguments(std::string_view text, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  // npos means that no argument is open; otherwise this is the offset where the current one began.
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t width = 1;
    bool space = false;
    if (c < 0x80) {
      space = is_ascii_space(c);
    } else if (auto decoded = support::decode_utf8(text.substr(i))) {
      // Steps over the whole code point. A byte that does not decode counts as one non-space byte,
      // so the loop still advances.
      width = decoded->length;
      space = support::is_unicode_white_space(decoded->code_point);
    }
    if (space) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += width;
  }
  // Closes an argument that runs to the end of the text, with no space after it.
  if (start != std::string_view::npos) out.push_back(text.substr(start));
}

}  // namespace tavu::client_assets
