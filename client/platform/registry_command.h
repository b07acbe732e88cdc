#pragma once
// The command the Windows registry keeps for the tavu URL scheme, and how a
// registered command is compared with the one this client wants. Plain text
// rules, so every build tests them; the registry calls themselves live in
// url_scheme_windows.cpp.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavu::platform::registry {

// `"{}" "%1"` with the executable's path.
std::string client_command(std::string_view executable);

// One token after leading white space: a quoted token runs to the next
// double quote (the rest starts after it), an unquoted one to the next white
// space (the rest starts there). Nothing for an empty text or an unclosed
// quote.
std::optional<std::pair<std::string_view, std::string_view>> split_command_token(std::string_view text);

struct NormalizedCommand {
  std::string program;   // trimmed, '/' as '\', ASCII lower case
  std::string argument;  // always "%1"
  friend bool operator==(const NormalizedCommand&, const NormalizedCommand&) = default;
};

// A program followed by exactly "%1" (quoted or not) and nothing else.
std::optional<NormalizedCommand> normalize_registered_command(std::string_view command);

// Both normalise and name the same program.
bool registered_command_matches(const std::optional<std::string>& registered, std::string_view desired);

}  // namespace tavu::platform::registry
