/*
 * Builds the quoted open command and decides whether a registered one starts the same program. The
 * comparison splits off two tokens in turn, the second from what the first left over, then folds
 * the program's spelling so that slash direction and ASCII case do not count.
 */
#include "client/platform/registry_command.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tavu::platform::registry {

namespace {

// The length of the White_Space character at the start of `text`, 0 when it
// starts with anything else.
std::size_t white_space_at(std::string_view text) {
  const auto decoded = support::decode_utf8(text);
  return decoded && support::is_unicode_white_space(decoded->code_point) ? decoded->length : 0;
}

}  // namespace

std::string client_command(std::string_view executable) { return fmt::format("\"{}\" \"%1\"", executable); }

std::optional<std::pair<std::string_view, std::string_view>> split_command_token(std::string_view text) {
  while (const std::size_t n = white_space_at(text)) text.remove_prefix(n);
  if (text.empty()) return std::nullopt;
  if (text.front() == '"') {
    const auto close = text.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(1, close - 1), text.substr(close + 1)};
  }
  std::size_t end = 0;
  while (end < text.size() && white_space_at(text.substr(end)) == 0) ++end;
  // For `a.exe "%1"` the token ends at 5 and the rest keeps its leading space, which the next
  // split skips.
  return std::pair{text.substr(0, end), text.substr(end)};
}

std::optional<NormalizedCommand> normalize_registered_command(std::string_view command) {
  const auto program = split_command_token(command);
  if (!program) return std::nullopt;
  const auto argument = split_command_token(program->second);
  // White space after the argument passes, but a further token, as in `"%1" --flag`, makes the
  // whole command count as nothing.
  if (!argument || argument->first != "%1" || !support::is_blank(argument->second)) return std::nullopt;
  NormalizedCommand out{std::string(support::trim_unicode_white_space(program->first)), "%1"};
  for (char& c : out.program) { c = c == '/' ? '\\' : support::ascii_lower(c); }
  return out;
}

bool registered_command_matches(const std::optional<std::string>& registered, std::string_view desired) {
  if (!registered) return false;
  const auto a = normalize_registered_command(*registered);
  const auto b = normalize_registered_command(desired);
  // Two commands that both fail to normalise do not match each other.
  return a && b && a->program == b->program;
}

}  // namespace tavu::platform::registry
