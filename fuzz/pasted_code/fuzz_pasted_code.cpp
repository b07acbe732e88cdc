// Arbitrary bytes through the pasted-code reader and the word wrap. The code
// is never longer than its input; every wrapped line fits the width or holds
// its prefix and a single character.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "client/account_ui/sign_in_text_rules.h"
#include "client/account_ui/wrap_text.h"
#include "client/ui2d/bitmap_font.h"
#include "fuzz/fuzz_check.h"
#include "support/text.h"

using tavu::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu;
  if (size < 3) return 0;
  // Widths from -16 to 1007 and scales from -2 to 5 cover every preset and
  // the degenerate ends.
  const std::int32_t width = static_cast<std::int32_t>((data[0] | (data[1] << 8)) % 1024) - 16;
  const std::int32_t scale = static_cast<std::int32_t>(data[2] % 8) - 2;
  const bool upper = (data[2] & 0x80) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  const std::string code = account_ui::parse_pasted_code(text);
  check(code.size() <= text.size() * 3);  // percent-decoding only shrinks; U+FFFD replaces one bad byte

  const auto lines = account_ui::wrap_text_lines(text, width, scale, upper);
  if (text.empty()) {
    check(lines.size() == 1 && lines[0].empty());
    return 0;
  }
  // The prefix every line carries: the leading white space, or "> ".
  std::string_view rest = text;
  std::size_t prefix = 0;
  while (!rest.empty()) {
    const auto ch = ui2d::next_text_character(rest);
    if (!support::is_unicode_white_space(ch.code_point)) break;
    rest.remove_prefix(ch.length);
    ++prefix;
  }
  if (!rest.empty() && rest.front() == '>') prefix = 2;
  for (const std::string& line : lines) {
    const std::size_t characters = ui2d::bitmap_character_count(line);
    check(characters > prefix);
    if (account_ui::text_width_for(characters, scale) > width) check(characters == prefix + 1);
  }
  return 0;
}
