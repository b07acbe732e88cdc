#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/input/autopilot.h"
#include "client/input/debug_damage.h"
#include "client/input/game_menu.h"
#include "client/protocol/control_input_state.h"

namespace tavu::input {

inline constexpr std::uint8_t kChatChannelGlobal = 0;
inline constexpr std::uint8_t kChatChannelTeam = 1;

// The chat line being typed: printable ASCII only, so `cursor` is both a
// byte and a character index.
struct ChatEntry {
  std::string text;
  std::size_t cursor = 0;
  std::uint8_t channel = kChatChannelGlobal;
};

struct OutgoingChat {
  std::string text;
  std::uint8_t channel = kChatChannelGlobal;
};

// Everything the player's input accumulates between frames; owned by the main
// loop, main thread only.
struct FlightControlState {
  // Text entry.
  std::optional<ChatEntry> chat_entry;
  std::optional<OutgoingChat> outgoing_chat;
  std::int32_t chat_history_scroll = 0;

  // Menu and debug.
  GameMenuState game_menu;
  std::optional<DebugDamageRequest> debug_damage_request;
  bool debug_damage_enabled = false;
  bool quit_requested = false;
  std::uint8_t autopilot_mode_display = autopilot_mode::Off;
  // The autopilot record the shell keeps with the controls.
  AutopilotState autopilot;
  // The render-target preset in force, kept up to date by the shell; the game
  // menu copies it when it opens.
  std::uint8_t render_target_preset = 0;

  // Analog axes; present once a device reported them.
  std::optional<std::int16_t> pitch_axis;
  std::optional<std::int16_t> roll_axis;
  std::optional<std::int16_t> yaw_axis;
  std::optional<std::uint8_t> throttle_axis;

  // Device buttons.
  bool stick_throttle_up = false;
  bool stick_throttle_down = false;
  bool left_trigger_held = false;
  bool left_shoulder_held = false;
  bool right_shoulder_held = false;
  bool device_fire_primary = false;
  bool hat_left = false;
  bool hat_right = false;
  bool hat_down = false;
  bool hat_up = false;

  // Held keys.
  bool up_held = false;
  bool down_held = false;
  bool left_held = false;
  bool right_held = false;
  bool yaw_left_held = false;
  bool yaw_right_held = false;
  bool throttle_up_held = false;
  bool throttle_down_held = false;
  bool fire_primary_held = false;
  bool look_left_wing = false;
  bool look_right_wing = false;
  bool look_rear_down = false;
  bool look_forward_up = false;

  // One-shot requests, cleared by whoever consumes them.
  bool fire_secondary_request = false;
  bool ignition_request = false;
  bool confirm_request = false;
  bool ready_room_request = false;
  bool load_bomb_request = false;
  bool autopilot_request = false;
  bool map_request = false;
  bool map_zoom_in_request = false;
  bool map_zoom_out_request = false;
  bool up_pressed = false;
  bool down_pressed = false;
  bool left_pressed = false;
  bool right_pressed = false;
  bool camera_request = false;
  bool global_chat_request = false;
  bool team_chat_request = false;
  bool chat_visibility_request = false;
  bool chat_history_request = false;
  bool perf_overlay_request = false;
  bool window_mode_request = false;

  // Toggles.
  bool help_open = false;
  bool leaderboard_open = false;
  bool nameplates_on = false;
  bool reticle_mode = false;
  bool view_banner_hidden = true;

  std::uint8_t keyboard_throttle = 0;
};

// Why the shell asks for a step's control input.
enum class StepMode : std::uint8_t {
  NoAircraft = 0,
  AircraftUnusable = 1,
  AircraftReady = 2,
};

// Applies one key of the flight key map (not the chat or menu keys).
void apply_keyboard_key(FlightControlState& state, std::int32_t keycode, bool pressed, std::uint16_t modifiers,
                        bool repeat);

// Turns the accumulated state into the step's control record; steps the
// keyboard throttle and consumes the bomb and ignition requests.
std::optional<protocol::ControlInputState> take_control_input(FlightControlState& state, StepMode step_mode);

// Escape (or START) outside the menu and the chat: close help, else the
// leaderboard, else open the game menu.
void apply_escape(FlightControlState& state);

// Routes one SDL key event: chat editor, game menu, then the flight keys.
void route_key_event(FlightControlState& state, std::int32_t keycode, bool pressed, std::uint16_t modifiers,
                     bool repeat);

// Text typed while the chat entry is open.
void route_text_input(FlightControlState& state, std::string_view text);

// Moves a confirmed quit from the menu to `quit_requested`.
void settle_menu_quit(FlightControlState& state);

}  // namespace tavu::input
