/*
 * Makes this client the handler of the scheme for the current user while writing as little as
 * possible. The entry point turns the executable's path into a command, and register_url_protocol
 * compares that command with what both registry roots hold before it keeps, deletes or writes the
 * user's key. Text stays UTF-8 until a registry call needs it and is then converted to
 * zero-terminated UTF-16. Failures travel back as message strings that carry the Win32 error
 * number.
 */
#include <windows.h>

#include <fmt/format.h>

#include "client/platform/registry_command.h"
#include "client/platform/url_scheme.h"
#include "client/platform/url_scheme_windows.h"
#include "client/platform/wide_text.h"

namespace tavu::platform {

namespace registry {

namespace {

// The cast holds because wchar_t is a 16-bit unit on Windows. The pointer lives only as long as
// the string, so callers keep the converted text in a named local.
LPCWSTR wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

HKEY root_key(Root root) { return root == Root::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// Either code means absence, which callers take as an ordinary answer and not as a failure.
bool is_missing(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// Closes the handle on every way out of a function, early error returns included. Don't copy it:
// each copy would close the same handle.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h != nullptr) RegCloseKey(h);
  }
};

// Whether the current user's scheme key exists.
std::expected<bool, std::string> user_key_exists(std::string_view scheme_key) {
  const std::u16string name = to_utf16_nul(scheme_key);
  Key key;
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, wide(name), 0, KEY_READ, &key.h);
  if (status == ERROR_SUCCESS) return true;
  if (is_missing(status)) return false;
  return std::unexpected(fmt::format("registry key read failed for {}: Win32 error {}", scheme_key, status));
}

}  // namespace

std::string command_key(std::string_view scheme_key) { return fmt::format("{}\\shell\\open\\command", scheme_key); }

std::expected<std::optional<std::string>, std::string> read_registry_command(Root root, std::string_view scheme_key) {
  const std::string key = command_key(scheme_key);
  const std::u16string name = to_utf16_nul(key);
  const auto failed = [&](LSTATUS status) {
    return std::unexpected(fmt::format("registry read failed for {} value (default): Win32 error {}", key, status));
  };
  DWORD size = 0;
  // Without a buffer the call only reports the size in bytes; the second call fetches the text.
  // The null value name selects the (default) value.
  LSTATUS status = RegGetValueW(root_key(root), wide(name), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size);
  if (is_missing(status)) return std::optional<std::string>{};
  if (status != ERROR_SUCCESS) return failed(status);
  // Whole UTF-16 units, at least one, however odd the size the system gave.
  std::u16string buffer(std::max<DWORD>(1, (size + 1) / 2), u'\0');
  // The capacity in bytes after rounding: a reported size of 7 gives 4 units and so 8 bytes, a
  // size of 0 gives 1 unit and 2 bytes.
  size = static_cast<DWORD>(buffer.size() * 2);
  status = RegGetValueW(root_key(root), wide(name), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
  // The value can disappear between the two calls, which still counts as missing. One that grew in
  // between no longer fits and ends as a failure.
  if (is_missing(status)) return std::optional<std::string>{};
  if (status != ERROR_SUCCESS) return failed(status);
  // The size now tells what was really stored, terminator included; from_utf16 drops everything
  // from the first zero unit on.
  buffer.resize(std::min<std::size_t>(buffer.size(), size / 2));
  return std::optional<std::string>(from_utf16(buffer));
}

std::expected<void, std::string> write_registry_string(std::string_view key, std::optional<std::string_view> value_name,
                                                       std::string_view data) {
  const std::u16string key_name = to_utf16_nul(key);
  Key handle;
  // Opens the key or creates it with any missing parents, asking only for the rights needed here.
  // The root is fixed, so the machine's side can't be written through this function.
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide(key_name), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, &handle.h, nullptr);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(fmt::format("registry key create failed for {}: Win32 error {}", key, status));
  }
  const std::u16string value = to_utf16_nul(value_name.value_or(""));
  // Even an empty text holds its terminator, so the empty "URL Protocol" value is stored with a
  // size of 2 bytes.
  const std::u16string text = to_utf16_nul(data);
  // The size counts the terminating NUL: two bytes per UTF-16 unit.
  status = RegSetValueExW(handle.h, value_name ? wide(value) : nullptr, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.data()), static_cast<DWORD>(text.size() * 2));
  if (status != ERROR_SUCCESS) {
    return std::unexpected(fmt::format("registry value write failed for {} value {}: Win32 error {}", key,
                                       value_name.value_or("(default)"), status));
  }
  return {};
}

// The command goes last because register_url_protocol judges a registration by its command alone.
// If an earlier write fails under a fresh key, no command matches and the next call writes all
// three values again.
std::expected<void, std::string> write_protocol_keys(std::string_view scheme_key, std::string_view command) {
  if (auto w = write_registry_string(scheme_key, std::nullopt, kSchemeDescription); !w) return w;
  if (auto w = write_registry_string(scheme_key, "URL Protocol", ""); !w) return w;
  return write_registry_string(command_key(scheme_key), std::nullopt, command);
}

std::expected<void, std::string> delete_protocol_key(std::string_view scheme_key) {
  const std::u16string name = to_utf16_nul(scheme_key);
  const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, wide(name));
  if (status == ERROR_SUCCESS || is_missing(status)) return {};
  return std::unexpected(fmt::format("registry delete failed for HKCU\\{}: Win32 error {}", scheme_key, status));
}

std::expected<void, std::string> register_url_protocol(std::string_view scheme_key, std::string_view desired_command) {
  // Asked separately from the command, since a user key can exist without one. All three reads
  // come before the first change, so a failed read leaves the registry as it was.
  const auto exists = user_key_exists(scheme_key);
  if (!exists) return std::unexpected(exists.error());
  const auto user = read_registry_command(Root::CurrentUser, scheme_key);
  if (!user) return std::unexpected(user.error());
  const auto machine = read_registry_command(Root::LocalMachine, scheme_key);
  if (!machine) return std::unexpected(machine.error());
  // The user's side is compared first, so a matching user command stays even when the machine's
  // command matches too.
  if (registered_command_matches(*user, desired_command)) return {};
  if (registered_command_matches(*machine, desired_command)) {
    // The machine's registration runs this client: the user's key would
    // only shadow it.
    if (*exists) return delete_protocol_key(scheme_key);
    return {};
  }
  return write_protocol_keys(scheme_key, desired_command);
}

}  // namespace registry

std::expected<void, std::string> register_auth_url_protocol(const std::filesystem::path& executable,
                                                            const support::EnvLookup&) {
  // Refused before the registry is touched, so no command without a program gets registered. The
  // environment lookup plays no part here.
  if (executable.empty()) return std::unexpected(std::string("current executable path unavailable: empty path"));
  return registry::register_url_protocol(registry::kSchemeKey, registry::client_command(path_text(executable)));
}

}  // namespace tavu::platform
