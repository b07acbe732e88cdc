#include "client/shell/display_settings.h"

#include <SDL.h>

#include <utility>

#include <fmt/format.h>

#include "client/shell/player_settings.h"
#include "support/log.h"

namespace tavu::shell {
namespace ms = input::menu_state;

namespace {

// The window's background while nothing is drawn on the new output yet.
constexpr Uint8 kClearRed = 8;
constexpr Uint8 kClearGreen = 12;
constexpr Uint8 kClearBlue = 24;

RenderTargetPreset preset_of(std::uint8_t index) {
  return index < kRenderTargetPresetCount ? static_cast<RenderTargetPreset>(index) : RenderTargetPreset::R640x480;
}

std::uint8_t fullscreen_flag(WindowMode mode) { return mode == WindowMode::Fullscreen ? 1 : 0; }

}  // namespace

void advance_timed_notice_state(input::GameMenuState& menu, SteadyInstant frame_start) {
  if (menu.state != ms::KeepResolution && menu.state != ms::KeepWindowMode) return;
  if (!menu.deadline || frame_start < *menu.deadline) return;
  input::game_menu_revert(menu);
}

DisplaySettings::DisplaySettings(DisplaySettingsParts parts)
    : parts_(std::move(parts)), window_mode_(parts_.start_mode) {}

RenderTargetPreset DisplaySettings::preset_in_force() const { return preset_of(ui_scale()); }

std::expected<void, RunError> DisplaySettings::step(input::FlightControlState& controls, SteadyInstant frame_start) {
  auto& menu = controls.game_menu;
  advance_timed_notice_state(menu, frame_start);

  // The menu only ever asks for a preset 0..3 or a mode 0..1; anything else
  // is no request.
  if (const auto requested = std::exchange(menu.pending_resolution, input::kNoResolution);
      requested < kRenderTargetPresetCount) {
    if (auto applied = apply_requested_render_target(menu, requested, frame_start); !applied) return applied;
  }
  if (const auto requested = std::exchange(menu.pending_window_mode, input::kNoWindowMode); requested <= 1)
    apply_requested_window_mode(menu, requested, frame_start);

  // F11 only while nothing is pending: a toggle in the middle of a
  // confirmation would make the revert restore the wrong mode.
  if (std::exchange(controls.window_mode_request, false) && display_settings_stable(menu.state)) {
    const auto opposite = parts_.window.is_fullscreen() ? WindowMode::Windowed : WindowMode::Fullscreen;
    window_mode_ =
        apply_window_mode(parts_.window, parts_.reset_cached_textures, opposite, preset_in_force(), parts_.bounds);
  }

  if (const auto kept = std::exchange(menu.confirmed_resolution, input::kNoResolution); kept < kRenderTargetPresetCount)
    keep_render_target_setting(preset_of(kept), parts_.env);
  if (const auto kept = std::exchange(menu.confirmed_window_mode, input::kNoWindowMode); kept <= 1)
    keep_window_mode_setting(kept == 1 ? WindowMode::Fullscreen : WindowMode::Windowed, parts_.env);

  if (display_settings_stable(menu.state)) menu.current_window_mode = parts_.window.is_fullscreen() ? 1 : 0;
  // The menu copies the preset in force when it opens.
  controls.render_target_preset = ui_scale();
  return {};
}

std::expected<void, RunError> DisplaySettings::apply_requested_render_target(input::GameMenuState& menu,
                                                                             std::uint8_t requested,
                                                                             SteadyInstant frame_start) {
  auto& window = parts_.window;
  std::uint8_t applied = 0;
  if (auto first = apply_render_target(window, preset_of(requested), parts_.bounds); first) {
    set_ui_scale(preset_of(requested));
    applied = requested;
  } else {
    // Only the first failure and the last one are printed: the restore
    // attempt's own error would mostly repeat the first.
    const auto restore = preset_of(menu.pending_resolution_from);
    support::write_event_line(fmt::format(
        "{}; restoring {}",
        support::format_log_line("render_target_apply_failed",
                                 {{"target", render_target_name(preset_of(requested))}, {"error", first.error()}}),
        render_target_name(restore)));
    if (apply_render_target(window, restore, parts_.bounds)) {
      set_ui_scale(restore);
      applied = static_cast<std::uint8_t>(restore);
    } else if (auto baseline = apply_render_target(window, RenderTargetPreset::R640x480, parts_.bounds); baseline) {
      set_ui_scale(RenderTargetPreset::R640x480);
    } else {
      support::write_event_line(support::format_log_line(
          "render_target_restore_failed",
          {{"target", render_target_name(RenderTargetPreset::R640x480)}, {"error", baseline.error()}}));
    }
  }

  if (parts_.reset_cached_textures) parts_.reset_cached_textures();
  const auto& sdl = window.sdl();
  if (sdl.set_render_draw_color(window.renderer(), kClearRed, kClearGreen, kClearBlue, SDL_ALPHA_OPAQUE) != 0 ||
      sdl.render_clear(window.renderer()) != 0)
    return std::unexpected(RunError{RunError::Kind::Sdl, SDL_GetError()});
  if (window.is_fullscreen()) window_mode_status_line(window_mode_, window);

  menu.current_resolution = applied;
  if (menu.state == ms::ResolutionReverting) {
    menu.state = ms::ResolutionList;
    menu.selection = applied;
  } else if (menu.state == ms::ResolutionRequested) {
    if (applied == menu.selection) {
      menu.deadline = frame_start + kKeepSettingsTimeout;
      menu.keep_choice = 0;
      menu.state = ms::KeepResolution;
    } else {
      menu.state = ms::ResolutionList;
      menu.selection = applied;
    }
  }
  return {};
}

void DisplaySettings::apply_requested_window_mode(input::GameMenuState& menu, std::uint8_t requested,
                                                  SteadyInstant frame_start) {
  const auto mode = requested == 1 ? WindowMode::Fullscreen : WindowMode::Windowed;
  window_mode_ = apply_window_mode(parts_.window, parts_.reset_cached_textures, mode, preset_in_force(), parts_.bounds);
  const auto result = fullscreen_flag(window_mode_);
  if (menu.state == ms::WindowModeRequested) {
    menu.current_window_mode = result;
    if (result == requested) {
      menu.deadline = frame_start + kKeepSettingsTimeout;
      menu.keep_choice = 0;
      menu.state = ms::KeepWindowMode;
    } else {
      menu.selection = result;
      menu.state = ms::WindowModeList;
    }
  } else if (menu.state == ms::WindowModeReverting) {
    menu.current_window_mode = result;
    menu.selection = result;
    menu.state = ms::WindowModeList;
  }
}

}  // namespace tavu::shell
