/*
 * Builds the input log's settings from two environment variables and the logs folder the caller
 * supplies, which is passed through unchanged.
 */
#include "client/input/input_env.h"

#include "support/text.h"

namespace tavu::input {

bool input_log_switch_on(std::optional<std::string_view> value) {
  if (!value) return true;
  // Any text that is not an off word, even an unknown one, leaves the log on.
  return !support::parse_env_off_word(support::trim_unicode_white_space(*value));
}

InputLogSettings read_input_log_settings(const EnvLookup& lookup, std::optional<std::filesystem::path> logs_folder) {
  InputLogSettings settings;
  auto log = support::env_text(lookup, "TAVU_INPUT_LOG");
  settings.enabled = input_log_switch_on(log ? std::optional<std::string_view>(*log) : std::nullopt);
  if (auto path = support::env_os_text(lookup, "TAVU_INPUT_LOG_PATH")) {
    std::string_view trimmed = support::trim_unicode_white_space(*path);
    if (!trimmed.empty()) settings.explicit_path = std::filesystem::path(std::string(trimmed));
  }
  settings.logs_folder = std::move(logs_folder);
  return settings;
}

}  // namespace tavu::input
