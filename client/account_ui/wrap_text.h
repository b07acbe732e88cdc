#pragma once
// Word wrap in the built-in bitmap font: a text broken into lines that fit a
// pixel width, counted in characters as the font counts them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::account_ui {

// Characters * 6 * scale - scale, saturated to the 32-bit range; the account
// screens measure every text by this rule.
std::int32_t text_width_for(std::size_t characters, std::int32_t scale);

// Lines of at most `max_width` pixels at `scale`. Each line starts with the
// text's leading white space, or with "> " when the text (after that white
// space) begins with ">". An empty text gives one empty line, white space
// alone none; a word wider than the width is split, one character a line at
// least. `upper` turns a-z into A-Z first.
std::vector<std::string> wrap_text_lines(std::string_view text, std::int32_t max_width, std::int32_t scale, bool upper);

}  // namespace tavu::account_ui
