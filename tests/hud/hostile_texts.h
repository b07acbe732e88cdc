/*
 * Supplies a fixed list of awkward strings for tests, from overlong and control-character text to
 * format specifiers, direction marks, emoji and malformed UTF-8.
 */
#pragma once
// Outside texts that must neither crash nor escape their columns.

#include <string>
#include <vector>

namespace tavu::hud::testing {

inline std::vector<std::string> hostile_texts() {
  std::string long_line;
  for (int i = 0; i < 30; ++i) long_line += "word" + std::to_string(i) + " ";
  // The loop yields 10 * 6 + 20 * 7 = 200 characters, so this appends 100 'x' with no space to
  // break at.
  long_line.resize(300, 'x');
  return {
      long_line,
      "cr\rlf\nnul" + std::string(1, '\0') + "esc\x1b[2J\x1b[31mred",
      "{} {:>99999} {0} %n %s%s%s",
      "\xE2\x80\xAE"
      "desrever\xE2\x80\xAC \xE2\x81\xA6isolate\xE2\x81\xA9",
      "\xF0\x9F\x98\x80\xF0\x9F\x9A\x80\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 emoji pilot",
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97\xE3\x81\xAE\xE3\x83\x91\xE3\x82\xA4\xE3\x83\xAD\xE3\x83\x83\xE3"
      "\x83\x88",
      "bad\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF8\x88\x80\x80\x80\xFF\xFE utf8 \xE2\x82",
  };
}

}  // namespace tavu::hud::testing
