#pragma once
// The tavu URL scheme in the Windows registry, under
// "Software\Classes\tavu" of the current user: the (default) value "URL:TAVU
// Native Auth", an empty "URL Protocol" value and the command under
// "shell\open\command". The machine's registration under HKEY_LOCAL_MACHINE
// is only read. The key is a parameter so tests use keys of their own.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavu::platform::registry {

inline constexpr std::string_view kSchemeKey = "Software\\Classes\\tavu";
inline constexpr std::string_view kSchemeDescription = "URL:TAVU Native Auth";

enum class Root { CurrentUser, LocalMachine };

// "{key}\shell\open\command".
std::string command_key(std::string_view scheme_key);

// The (default) command under `root`, nothing when the key or value is
// missing; "registry read failed for {} value (default): Win32 error {}"
// otherwise, a value of another type than REG_SZ included.
std::expected<std::optional<std::string>, std::string> read_registry_command(Root root, std::string_view scheme_key);

// One REG_SZ value under the current user, the key created as needed; no
// value name is the (default) value.
std::expected<void, std::string> write_registry_string(std::string_view key, std::optional<std::string_view> value_name,
                                                       std::string_view data);

// The three values, in order; the first failure ends it.
std::expected<void, std::string> write_protocol_keys(std::string_view scheme_key, std::string_view command);

// Removes the current user's key and all below it; a missing key is success.
std::expected<void, std::string> delete_protocol_key(std::string_view scheme_key);

// The registration steps with the desired command: nothing written when the
// user's command already runs it; the user's key removed when only the
// machine's does; else the three values written.
std::expected<void, std::string> register_url_protocol(std::string_view scheme_key, std::string_view desired_command);

}  // namespace tavu::platform::registry
