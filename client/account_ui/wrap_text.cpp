/*
 * Wraps text greedily: the input is split into a repeated line prefix and a remainder, then words
 * are taken from the remainder and joined to the current line while it still fits. Slicing works
 * in bytes and measuring in characters, so the loop tracks both for each word. White space between
 * words shrinks to one space or a line end.
 */
#include "client/account_ui/wrap_text.h"

#include <algorithm>
#include <limits>

#include "client/ui2d/bitmap_font.h"
#include "support/text.h"

namespace tavu::account_ui {

std::int32_t text_width_for(std::size_t characters, std::int32_t scale) {
  // Characters fit in 64 bits with room; the product saturates before the
  // subtraction can wrap.
  const __int128 width = static_cast<__int128>(characters) * 6 * scale - scale;
  if (width > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (width < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(width);
}

namespace {

// Sets `length` to the byte length of the first character whether it is white or not, so callers
// can step past it.
bool white_at(std::string_view text, std::size_t& length) {
  const auto ch = ui2d::next_text_character(text);
  length = ch.length;
  return support::is_unicode_white_space(ch.code_point);
}

std::string_view skip_white(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && white_at(text, length)) text.remove_prefix(length);
  return text;
}

}  // namespace

std::vector<std::string> wrap_text_lines(std::string_view input, std::int32_t max_width, std::int32_t scale,
                                         bool upper) {
  const std::string text = upper ? support::ascii_upper(input) : std::string(input);
  if (text.empty()) return {std::string()};

  std::string_view view(text);
  const std::string_view rest_start = skip_white(view);
  std::string prefix(view.substr(0, view.size() - rest_start.size()));
  std::string_view rest = rest_start;
  // The "> " replaces the leading white space instead of following it. A text with nothing after
  // the ">" gives no lines.
  if (!rest.empty() && rest.front() == '>') {
    prefix = "> ";
    rest = skip_white(rest.substr(1));
  }
  const std::size_t prefix_chars = ui2d::bitmap_character_count(prefix);
  const auto fits = [&](std::size_t characters) {
    return text_width_for(prefix_chars + characters, scale) <= max_width;
  };

  std::vector<std::string> lines;
  std::string line;
  std::size_t line_chars = 0;
  const auto flush = [&] {
    lines.push_back(prefix + line);
    line.clear();
    line_chars = 0;
  };

  while (true) {
    rest = skip_white(rest);
    if (rest.empty()) break;
    std::size_t word_bytes = 0;
    std::size_t word_chars = 0;
    std::size_t length = 0;
    while (word_bytes < rest.size() && !white_at(rest.substr(word_bytes), length)) {
      word_bytes += length;
      ++word_chars;
    }
    const std::string_view word = rest.substr(0, word_bytes);
    rest.remove_prefix(word_bytes);

    // At scale 1 and width 17 without a prefix, "ab" measures 11 and fits; adding "cd" makes 2 + 1
    // + 2 = 5 characters, or 29, so "cd" starts a new line.
    const std::size_t candidate_chars = line.empty() ? word_chars : line_chars + 1 + word_chars;
    if (fits(candidate_chars)) {
      if (!line.empty()) line += ' ';
      line += word;
      line_chars = candidate_chars;
      continue;
    }
    if (!line.empty()) flush();
    std::string_view letters = word;
    while (!letters.empty()) {
      const auto ch = ui2d::next_text_character(letters);
      // An empty line takes its first character without a width test, so the split advances even
      // when nothing fits. The tail stays open for the next word.
      if (!line.empty() && !fits(line_chars + 1)) flush();
      line.append(letters.substr(0, ch.length));
      ++line_chars;
      letters.remove_prefix(ch.length);
    }
  }
  if (!line.empty()) flush();
  return lines;
}

}  // namespace tavu::account_ui
