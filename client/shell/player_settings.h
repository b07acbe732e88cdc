#pragma once
// The player settings file, "player-settings.json": the render target and
// window mode the player last kept in the game menu.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "client/shell/launch_options.h"
#include "client/shell/render_target.h"
#include "support/env.h"
#include "support/fs.h"

namespace tavu::shell {

struct PlayerSettings {
  WindowMode window_mode = WindowMode::Windowed;
  RenderTargetPreset render_target = RenderTargetPreset::R640x480;
  friend bool operator==(const PlayerSettings&, const PlayerSettings&) = default;
};

// TAVU_PLAYER_SETTINGS_PATH, trimmed, when it holds more than white space;
// else "TAVU/player-settings.json" in the per-user data folder; else nothing.
// Reads the environment on every call.
std::optional<std::filesystem::path> player_settings_path(const support::EnvLookup& lookup);
std::optional<std::filesystem::path> player_settings_path();

// The stored settings; the defaults (windowed, 640x480) for a missing,
// unreadable or invalid file. Never fails and prints nothing.
PlayerSettings load_player_settings(const support::EnvLookup& lookup);
PlayerSettings load_player_settings();

// The file's text: pretty JSON, no line feed at the end.
std::string player_settings_text(const PlayerSettings& settings);

// Replaces the file; without a path nothing is written.
std::expected<void, support::FsError> store_player_settings(const PlayerSettings& settings,
                                                            const support::EnvLookup& lookup);
std::expected<void, support::FsError> store_player_settings(const PlayerSettings& settings);

// What the game menu does when the player keeps a change: the file's other
// value stays as loaded. A failed store prints
// "player_settings_store_failed target=... error=..." (or window_mode=...)
// on standard error; the game goes on either way.
void keep_render_target_setting(RenderTargetPreset preset, const support::EnvLookup& lookup);
void keep_window_mode_setting(WindowMode mode, const support::EnvLookup& lookup);

}  // namespace tavu::shell
