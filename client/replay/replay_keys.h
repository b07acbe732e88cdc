// The keyboard of a replay run: each key event becomes a review command or a
// view action that the run loop carries out. Pure, so the whole table can be
// checked without a window.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

#include "client/replay/replay_commands.h"

namespace tavu::replay {

struct ReplayKeyEvent {
  SDL_Keycode key = SDLK_UNKNOWN;
  std::uint16_t modifiers = KMOD_NONE;
  bool pressed = true;  // false for a release
  bool repeat = false;  // an auto-repeated press
};

enum class ReplayLook : std::uint8_t { LeftWing, RightWing, RearDown, ForwardUp };

enum class ReplayKeyActionKind : std::uint8_t {
  None,
  Quit,
  Command,
  ToggleMap,
  ToggleHelp,
  ToggleNameplates,
  LookSet,    // set the look flag and leave the map
  LookClear,  // the look key was released
};

struct ReplayKeyAction {
  ReplayKeyActionKind kind = ReplayKeyActionKind::None;
  ReplayControlCommand command;            // for Command
  ReplayLook look = ReplayLook::LeftWing;  // for LookSet and LookClear
  bool operator==(const ReplayKeyAction&) const = default;
};

// `playing` decides what Space does: play when paused, else pause.
ReplayKeyAction map_replay_key(const ReplayKeyEvent& event, bool playing);

}  // namespace tavu::replay
