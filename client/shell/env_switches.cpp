/*
 * Recognises one debug chat command by cutting the first word off the trimmed text and comparing
 * it whole.
 */
#include "client/shell/env_switches.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "support/text.h"

namespace tavu::shell {

bool is_debug_combat_event_command(bool enabled, std::string_view text) {
  if (!enabled) return false;
  text = support::trim_unicode_white_space(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const auto decoded = support::decode_utf8(text.substr(end));
    if (decoded && support::is_unicode_white_space(decoded->code_point)) break;
    // A byte that does not decode counts as part of the word, so the scan always moves forward.
    end += decoded ? decoded->length : 1;
  }
  return support::equals_ascii_case_insensitive(text.substr(0, end), "debug_combat_event");
}

}  // namespace tavu::shell
