/*
 * Maps one key event to one action through a chain of early returns, keeping no state between
 * events. The order of the tests carries the rules: releases are settled first, then Escape, then
 * repeats are dropped, and only fresh presses reach the look keys and the command table. An event
 * that matches nothing gives the default action of kind None.
 */
#include "client/replay/replay_keys.h"

#include <optional>

namespace tavu::replay {

namespace {

// The look is a fixed filler here. Action equality compares every field, so unused ones must not
// vary.
ReplayKeyAction action(ReplayKeyActionKind kind) { return {kind, {}, ReplayLook::LeftWing}; }
ReplayKeyAction command(ReplayControlCommand c) { return {ReplayKeyActionKind::Command, c, ReplayLook::LeftWing}; }

std::optional<ReplayLook> look_of(SDL_Keycode key) {
  switch (key) {
    case SDLK_j: return ReplayLook::LeftWing;
    case SDLK_l: return ReplayLook::RightWing;
    case SDLK_k: return ReplayLook::RearDown;
    case SDLK_SEMICOLON: return ReplayLook::ForwardUp;
    default: return std::nullopt;
  }
}

}  // namespace

ReplayKeyAction map_replay_key(const ReplayKeyEvent& e, bool playing) {
  if (e.key == SDLK_UNKNOWN) return {};
  const std::optional<ReplayLook> look = look_of(e.key);
  if (!e.pressed) {
    // The released key's look goes along, so the caller can tell which one ended.
    if (look) return {ReplayKeyActionKind::LookClear, {}, *look};
    return {};
  }
  // Tested before the repeat check, so a held Escape still gives Quit.
  if (e.key == SDLK_ESCAPE) return action(ReplayKeyActionKind::Quit);
  // A held key repeats nothing but Escape.
  if (e.repeat) return {};
  // Modifiers are not consulted: a look key works the same with Shift held.
  if (look) return {ReplayKeyActionKind::LookSet, {}, *look};
  // KMOD_SHIFT covers both Shift keys, so either one turns a scrub of 1 into 10.
  const bool shift = (e.modifiers & KMOD_SHIFT) != 0;
  switch (e.key) {
    case SDLK_TAB: return action(ReplayKeyActionKind::ToggleMap);
    case SDLK_SPACE: return command(playing ? ReplayControlCommand::pause() : ReplayControlCommand::play());
    case SDLK_r: return command(ReplayControlCommand::restart());
    case SDLK_RIGHT: return command(ReplayControlCommand::scrub(shift ? 10 : 1));
    case SDLK_LEFT: return command(ReplayControlCommand::scrub(shift ? -10 : -1));
    case SDLK_PERIOD: return command(ReplayControlCommand::step(1));
    case SDLK_COMMA: return command(ReplayControlCommand::step(-1));
    case SDLK_EQUALS: return command(ReplayControlCommand::speed(1));
    case SDLK_MINUS: return command(ReplayControlCommand::speed(-1));
    case SDLK_0:
    case SDLK_KP_0: return command(ReplayControlCommand::speed_reset());
    case SDLK_e: return command(ReplayControlCommand::focus(1));
    case SDLK_q: return command(ReplayControlCommand::focus(-1));
    case SDLK_v: return command(ReplayControlCommand::camera_next());
    case SDLK_n: return action(ReplayKeyActionKind::ToggleNameplates);
    case SDLK_h:
    case SDLK_F1: return action(ReplayKeyActionKind::ToggleHelp);
    default: return {};
  }
}

}  // namespace tavu::replay
