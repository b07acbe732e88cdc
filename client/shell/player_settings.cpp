/*
 * Keeps two player choices in a small JSON file. Loading checks the path, the text, the JSON and
 * the preset name in turn, and the first one that fails gives the defaults for both values.
 * Changing one choice is a load, an edit and a store of the whole file, so after a failed load the
 * other choice is written back as its default.
 */
#include "client/shell/player_settings.h"

#include <fmt/format.h>

#include "client/platform/per_user_file.h"
#include "support/json/read.h"
#include "support/json/write.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

namespace {

constexpr std::string_view kFileName = "player-settings.json";

// The file as written; the preset and mode are checked after reading.
struct PlayerSettingsRecord {
  std::string render_target;
  // Optional, so a file without this key still yields its render target; the mode is then
  // windowed.
  std::optional<std::string> window_mode;
};

constexpr auto json_descriptor(json::For<PlayerSettingsRecord>) {
  using R = PlayerSettingsRecord;
  return json::record<R>("PlayerSettingsRecord", json::required("render_target", &R::render_target),
                         json::defaulted("window_mode", &R::window_mode));
}

}  // namespace

std::optional<std::filesystem::path> player_settings_path(const support::EnvLookup& lookup) {
  if (const auto value = support::env_text(lookup, "TAVU_PLAYER_SETTINGS_PATH")) {
    const auto trimmed = support::trim_unicode_white_space(*value);
    // The emptiness test comes after trimming, so a variable of blanks falls through to the
    // per-user folder.
    if (!trimmed.empty()) return std::filesystem::path(std::string(trimmed));
  }
  return platform::default_per_user_file(lookup, kFileName);
}

std::optional<std::filesystem::path> player_settings_path() { return player_settings_path(support::process_env()); }

PlayerSettings load_player_settings(const support::EnvLookup& lookup) {
  const auto path = player_settings_path(lookup);
  if (!path) return {};
  const auto text = platform::read_per_user_file(*path);
  if (!text) return {};
  const auto record = json::read_document<PlayerSettingsRecord>(*text);
  if (!record) return {};
  // An unknown preset name discards the whole record, including a valid "fullscreen" beside it.
  const auto preset = parse_render_target(record->render_target);
  if (!preset) return {};
  // Compared exactly, unlike the preset name, which may differ in case or have white space around
  // it: "Fullscreen" reads as windowed.
  const bool fullscreen = record->window_mode && *record->window_mode == "fullscreen";
  return {fullscreen ? WindowMode::Fullscreen : WindowMode::Windowed, *preset};
}

PlayerSettings load_player_settings() { return load_player_settings(support::process_env()); }

std::string player_settings_text(const PlayerSettings& settings) {
  json::ordered_json doc;
  doc["render_target"] = render_target_name(settings.render_target);
  // For fullscreen this name has to be exactly the text that load_player_settings compares with,
  // or the mode would not survive a restart.
  doc["window_mode"] = window_mode_name(settings.window_mode);
  return json::to_pretty(doc);
}

std::expected<void, support::FsError> store_player_settings(const PlayerSettings& settings,
                                                            const support::EnvLookup& lookup) {
  return platform::store_per_user_file(player_settings_path(lookup), player_settings_text(settings));
}

std::expected<void, support::FsError> store_player_settings(const PlayerSettings& settings) {
  return store_player_settings(settings, support::process_env());
}

namespace {

// Stores the settings; a failure prints its line, naming the kept value by `what`.
void store_kept_setting(const PlayerSettings& settings, const support::EnvLookup& lookup, support::LogField what) {
  // The error stops here: callers get no result, and the log line is the only sign that the choice
  // was not kept.
  if (auto stored = store_player_settings(settings, lookup); !stored) {
    support::write_event_line(
        support::format_log_line("player_settings_store_failed", {what, {"error", stored.error().display()}}));
  }
}

}  // namespace

void keep_render_target_setting(RenderTargetPreset preset, const support::EnvLookup& lookup) {
  // Loaded afresh from the file for each change, so the window mode written back is the stored
  // one, not the mode the running window happens to have.
  auto settings = load_player_settings(lookup);
  settings.render_target = preset;
  store_kept_setting(settings, lookup, {"target", render_target_name(preset)});
}

void keep_window_mode_setting(WindowMode mode, const support::EnvLookup& lookup) {
  auto settings = load_player_settings(lookup);
  settings.window_mode = mode;
  store_kept_setting(settings, lookup, {"window_mode", window_mode_name(mode)});
}

}  // namespace tavu::shell
