#pragma once
// The display-settings step of each frame: carries out the render-target and
// window-mode changes the game menu asks for, runs the 15-second keep-or-revert
// confirmation, handles the fullscreen toggle and stores the choices the
// player kept. The menu's own steps (input/game_menu.h) move its state;
// everything that touches the window happens here. Main thread only.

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
  // The preset now in force (the fallback when the requested one failed).
  std::uint8_t apply_requested_render_target(std::uint8_t requested, std::uint8_t restore_index);
  RenderTargetPreset preset_in_force() const;

  DisplaySettingsParts parts_;
  WindowMode window_mode_;
};

}  // namespace tavu::shell
