#pragma once
// Registration of the tavu URL scheme for the current user, the freedesktop
// way: a hidden desktop entry "tavu-client.desktop" in the user's
// applications folder that runs the client with the URL, and the
// "x-scheme-handler/tavu" default in the user's mimeapps.list. The entries
// in the system data folders are the machine-wide side, only ever read.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/platform/url_scheme.h"
#include "support/env.h"

namespace tavu::platform {

inline constexpr std::string_view kSchemeDesktopEntryName = "tavu-client.desktop";
inline constexpr std::string_view kSchemeMimeType = "x-scheme-handler/tavu";

struct UrlSchemePaths {
  std::filesystem::path user_entry;                   // $XDG_DATA_HOME/applications/tavu-client.desktop
  std::filesystem::path mimeapps;                     // $XDG_CONFIG_HOME/mimeapps.list
  std::vector<std::filesystem::path> system_entries;  // each $XDG_DATA_DIRS/applications/tavu-client.desktop
};

// Nothing when neither the XDG variables nor HOME give absolute folders.
std::optional<UrlSchemePaths> url_scheme_paths(const support::EnvLookup& lookup);

// The Exec value (as the desktop entry holds it, before key-file escaping):
// the program, quoted only where the Desktop Entry rules demand it, then
// " %u". Nothing for a path holding control characters.
std::optional<std::string> desktop_exec_command(std::string_view executable);

// One token of an Exec value after leading blanks: a quoted token (the
// quotes gone, backslash escapes undone) or a run up to the next blank, and
// the rest after it. Nothing for an empty text or an unclosed quote.
std::optional<std::pair<std::string, std::string_view>> split_command_token(std::string_view text);

struct RegisteredCommand {
  std::string program;
  std::string argument;  // always "%u"
  friend bool operator==(const RegisteredCommand&, const RegisteredCommand&) = default;
};

// Program and "%u" when the Exec value is exactly a program and "%u";
// nothing otherwise (extra arguments, another field code, bad quoting).
std::optional<RegisteredCommand> normalize_registered_command(std::string_view exec_value);

// Both normalise and their programs are equal byte for byte.
bool registered_command_matches(const std::optional<std::string>& registered, std::string_view desired);

// The Exec value of a desktop entry's text ([Desktop Entry] group, key-file
// escapes undone); nothing when it has none.
std::optional<std::string> desktop_entry_exec(std::string_view entry_text);

// The desktop entry file's text for the Exec value.
std::string scheme_desktop_entry_text(std::string_view exec_value);

// mimeapps.list text with the scheme's default set in [Default
// Applications]; every other line kept.
std::string with_scheme_default(std::string_view mimeapps_text);

// Whether the list's default for the scheme names our entry first.
bool names_scheme_entry(std::string_view mimeapps_text);

}  // namespace tavu::platform
