/*
 * Carries out the display changes asked for in the game menu or with F11. On each `step` the menu
 * gives up its pending requests, the window takes them on, and the menu is told the outcome so
 * that it can run its confirmation. Choices the menu reports as kept then go to the player
 * settings. `window_mode_` carries the result of the last mode change from one step to the next.
 */
#include "client/shell/display_settings.h"

#include <SDL.h>

#include <utility>

#include <fmt/format.h>

#include "client/shell/player_settings.h"
#include "support/log.h"

namespace tavu::shell {

namespace {

// The window's background while nothing is drawn on the new output yet.
constexpr Uint8 kClearRed = 8;
constexpr Uint8 kClearGreen = 12;
constexpr Uint8 kClearBlue = 24;

std::uint8_t fullscreen_flag(WindowMode mode) { return mode == WindowMode::Fullscreen ? 1 : 0; }

}  // namespace

// `parts` has been moved from by the time the mode is read, so the mode comes from `parts_`, which
// must be declared before `window_mode_` in the class.
DisplaySettings::DisplaySettings(DisplaySettingsParts parts)
    : parts_(std::move(parts)), window_mode_(parts_.start_mode) {}

RenderTargetPreset DisplaySettings::preset_in_force() const {
  return render_target_preset(parts_.window.screen().preset());
}

std::expected<void, RunError> DisplaySettings::step(input::FlightControlState& controls, SteadyInstant frame_start) {
  auto& menu = controls.game_menu;
  // Runs before the requests are taken, so any request that the expiry leaves in the menu is
  // carried out in this same step.
  input::expire_keep_settings(menu, frame_start);

  if (const auto requested = input::take_requested_resolution(menu)) {
    const std::uint8_t applied = apply_requested_render_target(*requested, menu.pending_resolution_from);
    if (parts_.reset_cached_textures) parts_.reset_cached_textures();
    const auto& window = parts_.window;
    const auto& sdl = window.sdl();
    // A refused resolution is no error here, as `applied` reports it to the menu; only a failed
    // clear is returned.
    if (sdl.set_render_draw_color(window.renderer(), kClearRed, kClearGreen, kClearBlue, SDL_ALPHA_OPAQUE) != 0 ||
        sdl.render_clear(window.renderer()) != 0)
      return std::unexpected(RunError{RunError::Kind::Sdl, SDL_GetError()});
    if (window.is_fullscreen()) window_mode_status_line(window_mode_, window);
    input::resolution_applied(menu, applied, frame_start);
  }
  if (const auto requested = input::take_requested_window_mode(menu)) {
    const auto mode = *requested == 1 ? WindowMode::Fullscreen : WindowMode::Windowed;
    window_mode_ =
        apply_window_mode(parts_.window, parts_.reset_cached_textures, mode, preset_in_force(), parts_.bounds);
    // Passes both the requested mode and the one in force, each as 1 for fullscreen and 0 for
    // windowed, since they can differ.
    input::window_mode_applied(menu, *requested, fullscreen_flag(window_mode_), frame_start);
  }

  // F11 only while nothing is pending: a toggle in the middle of a
  // confirmation would make the revert restore the wrong mode.
  if (std::exchange(controls.window_mode_request, false) && input::game_menu_settled(menu)) {
    // The request flag is cleared even while the menu is unsettled, so an F11 press during a
    // confirmation is dropped, not delayed.
    const auto opposite = parts_.window.is_fullscreen() ? WindowMode::Windowed : WindowMode::Fullscreen;
    window_mode_ =
        apply_window_mode(parts_.window, parts_.reset_cached_textures, opposite, preset_in_force(), parts_.bounds);
  }

  if (const auto kept = input::take_kept_resolution(menu))
    keep_render_target_setting(render_target_preset(*kept), parts_.env);
  if (const auto kept = input::take_kept_window_mode(menu))
    keep_window_mode_setting(*kept == 1 ? WindowMode::Fullscreen : WindowMode::Windowed, parts_.env);

  input::note_window_mode(menu, parts_.window.is_fullscreen());
  // The menu copies the preset in force when it opens.
  controls.render_target_preset = parts_.window.screen().preset();
  return {};
}

// Tries the requested preset, then the restore preset, then 640x480, and returns the index
// reported to the menu. With 2 requested and 1 to restore, that is 2 if the request applies, 1 if
// only the restore does, and 0 after the 640x480 attempt.
std::uint8_t DisplaySettings::apply_requested_render_target(std::uint8_t requested, std::uint8_t restore_index) {
  auto& window = parts_.window;
  const RenderTargetPreset target = render_target_preset(requested);
  auto first = apply_render_target(window, target, parts_.bounds);
  if (first) return requested;
  // Only the first failure and the last one are printed: the restore
  // attempt's own error would mostly repeat the first.
  const auto restore = render_target_preset(restore_index);
  support::write_event_line(
      fmt::format("{}; restoring {}",
                  support::format_log_line("render_target_apply_failed",
                                           {{"target", render_target_name(target)}, {"error", first.error()}}),
                  render_target_name(restore)));
  if (apply_render_target(window, restore, parts_.bounds)) return static_cast<std::uint8_t>(restore);
  if (auto baseline = apply_render_target(window, RenderTargetPreset::R640x480, parts_.bounds); !baseline) {
    support::write_event_line(support::format_log_line(
        "render_target_restore_failed",
        {{"target", render_target_name(RenderTargetPreset::R640x480)}, {"error", baseline.error()}}));
  }
  return 0;
}

}  // namespace tavu::shell
