#pragma once
// The display-settings step of each frame: carries out the render-target and
// window-mode changes the game menu asks for, runs the 15-second keep-or-revert
// confirmation, handles the fullscreen toggle and stores the choices the
// player kept. The menu only sets the record's fields; everything that
// touches the window happens here. Main thread only.

#include <chrono>
#include <expected>
#include <optional>

#include "client/input/flight_control_state.h"
#include "client/input/game_menu.h"
#include "client/protocol/tick_time.h"
#include "client/shell/game_window.h"
#include "client/shell/launch_options.h"
#include "client/shell/render_target.h"
#include "client/shell/run_error.h"
#include "support/env.h"

namespace tavu::shell {

using SteadyInstant = protocol::SteadyInstant;

// How long an applied change waits for the player's answer before reverting.
inline constexpr std::chrono::seconds kKeepSettingsTimeout{15};

// An unanswered confirmation (menu states 7 and 8) whose deadline is at or
// before `frame_start` turns into its revert; other states are left alone.
void advance_timed_notice_state(input::GameMenuState& menu, SteadyInstant frame_start);

// True for the menu states in which nothing is requested or awaiting an answer.
constexpr bool display_settings_stable(std::uint8_t state) { return state <= input::menu_state::WindowModeList; }

struct DisplaySettingsParts {
  GameWindow& window;
  std::optional<DisplayBounds> bounds;
  // Drops the textures made for the old output (3D view and map).
  ResetCachedTextures reset_cached_textures;
  // Where the player settings file is found.
  support::EnvLookup env = support::process_env();
  // The mode the window was put in at start-up.
  WindowMode start_mode = WindowMode::Windowed;
};

class DisplaySettings {
 public:
  explicit DisplaySettings(DisplaySettingsParts parts);

  // One frame's step. Only a renderer that cannot be cleared after a
  // render-target change ends the run (Sdl); every other failure is printed
  // and the run goes on.
  std::expected<void, RunError> step(input::FlightControlState& controls, SteadyInstant frame_start);

  // The fullscreen state the last window-mode change produced.
  WindowMode window_mode() const { return window_mode_; }

 private:
  std::expected<void, RunError> apply_requested_render_target(input::GameMenuState& menu, std::uint8_t requested,
                                                              SteadyInstant frame_start);
  void apply_requested_window_mode(input::GameMenuState& menu, std::uint8_t requested, SteadyInstant frame_start);
  RenderTargetPreset preset_in_force() const;

  DisplaySettingsParts parts_;
  WindowMode window_mode_;
};

}  // namespace tavu::shell
