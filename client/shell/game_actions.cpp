/*
 * Consumes the player's pending requests, then builds the control values for the frame. A request
 * is cleared as it is read, so one press acts once even when its command cannot go out. Commands
 * pass through one helper that drops the network handle when a send does not succeed; later steps
 * test the handle again, so a failure midway leaves the rest of the frame offline without ending
 * the run. The control step picks a mode from the aircraft and the connection, lets the autopilot
 * rewrite the input, runs the local weapons on the result, and returns the values with their fire
 * reports.
 */
#include "client/shell/game_actions.h"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "client/audio/sound_cues.h"
#include "client/input/autopilot.h"
#include "client/input/debug_damage.h"
#include "client/shell/env_switches.h"
#include "client/shell/network_link.h"
#include "client/state/feed.h"
#include "client/state/game_rules.h"
#include "client/state/local_weapons.h"
#include "client/state/session_queries.h"
#include "client/state/spawn_selection.h"
#include "client/state/status_line.h"
#include "support/try.h"

namespace tavu::shell {
namespace {

using SendResult = std::expected<bool, RunError>;

// Sends one command; false when it could not go out and the loop went
// offline (or was offline already).
SendResult send(GameActionParts& parts, net::NetworkCommand command) {
  // An error here goes up to the caller and stops the step, while a send that merely did not
  // happen comes back as false.
  auto sent = send_network_command(parts.network, std::move(command), parts.pending_failure);
  if (!sent) return support::forward_error(sent);
  if (*sent == SendOutcome::Sent) return true;
  // With a failure text and a callback, the callback takes the loop offline; otherwise the handle
  // is dropped here. Either way the callers' later network tests fail and nothing more is sent.
  if (parts.pending_failure && parts.go_offline) {
    parts.go_offline();
  } else {
    parts.network.reset();
  }
  return false;
}

// Sends and, once sent, shows `status`.
std::expected<void, RunError> send_with_status(GameActionParts& parts, net::NetworkCommand command,
                                               std::string_view status) {
  // Going offline still returns success, but leaves the status line alone, so the player is not
  // told of a request that never left.
  auto sent = send(parts, std::move(command));
  if (!sent) return support::forward_error(sent);
  if (*sent) state::set_status_text(parts.state.session, status);
  return {};
}

bool unusable(const state::AircraftSnapshot& aircraft) { return aircraft.status.fatal || aircraft.status.crashed; }

std::string_view channel_word(std::uint8_t channel) { return channel == input::kChatChannelTeam ? "team" : "global"; }

// Any channel value other than team is sent as global, matching the word shown by `channel_word`.
protocol::ChatChannel chat_channel(std::uint8_t channel) {
  return channel == input::kChatChannelTeam ? protocol::ChatChannel::Team : protocol::ChatChannel::Global;
}

std::expected<void, RunError> spawn(GameActionParts& parts, bool requested) {
  // Runs on every call, with or without a request and before the network test. A returned text
  // means a spawn command is due, and it becomes the status once that command is sent.
  const auto status = state::take_spawn_step(parts.state.session, requested);
  if (!status || !parts.network) return {};
  return send_with_status(parts, net::NetworkCommand::Spawn{}, *status);
}

std::expected<void, RunError> select_side(GameActionParts& parts, std::int32_t step) {
  // The cycling is done before the connection is tested, so offline it still runs but neither a
  // command nor a status follows. An empty result also ends the step quietly.
  auto side = state::cycle_side_selection(parts.state.session, parts.state.fleet, step);
  if (!side || !parts.network) return {};
  // Formatted first, because the next line moves the name into the command.
  const auto status = fmt::format("select side {}", *side);
  return send_with_status(parts, net::NetworkCommand::SelectSide{std::move(*side)}, status);
}

std::expected<void, RunError> select_field(GameActionParts& parts, std::int32_t step) {
  auto field = state::cycle_field_selection(parts.state.session, parts.state.fleet, step);
  if (!field || !parts.network) return {};
  const auto status = fmt::format("select field {}", *field);
  return send_with_status(parts, net::NetworkCommand::SelectSpawnField{std::move(*field)}, status);
}

std::expected<void, RunError> load_bomb(GameActionParts& parts) {
  if (!state::may_request_bomb_load(parts.state.session, parts.state.fleet) || !parts.network) return {};
  return send_with_status(parts, net::NetworkCommand::TextCommand{std::string(state::kLoadBombCommand)},
                          state::kLoadBombRequestedText);
}

void cycle_autopilot(GameActionParts& parts) {
  state::set_status_text(parts.state.session,
                         input::cycle_autopilot(parts.controls.autopilot, state::local_aircraft_from_maps(
                                                                              parts.state.session, parts.state.fleet)));
}

std::expected<void, RunError> return_to_ready_room(GameActionParts& parts) {
  auto& state = parts.state;
  // The aircraft is checked before the connection, so both refusal texts also appear offline. A
  // usable aircraft without a connection does nothing.
  const auto* aircraft = state::local_aircraft_from_maps(state.session, state.fleet);
  if (aircraft == nullptr) {
    state::set_status_text(state.session, "spawn required before returning to ready room");
  } else if (unusable(*aircraft)) {
    state::set_status_text(state.session, "usable aircraft required before returning to ready room");
  } else if (parts.network) {
    // Only the command: the server's answer removes the aircraft and the
    // view switching opens the map; the session goes on.
    return send_with_status(parts, net::NetworkCommand::ReturnToReadyRoom{}, "return to ready room requested");
  }
  return {};
}

void zoom_map(GameActionParts& parts, bool in) {
  if (!parts.view.map_open) return;
  // Two zoom levels are kept, one for flying and one for having no aircraft. The reference makes
  // the change land in the one in use, and the other keeps its value.
  auto& level = state::has_local_aircraft(parts.state.session, parts.state.fleet) ? parts.map_zoom_with_aircraft
                                                                                  : parts.view.zoom_without_aircraft;
  // Zooming in at 4 compares 5 with 4 and stays at 4; zooming out at 1 compares 0 with 1 and stays
  // at 1. The stored level must be at least 1, since 0 less one becomes 255 in eight bits.
  level = in ? std::min<std::uint8_t>(level + 1, kMapZoomMax) : std::max<std::uint8_t>(level - 1, kMapZoomMin);
  state::set_status_text(parts.state.session, fmt::format("map zoom {}", level));
}

void open_chat_entry(GameActionParts& parts, std::uint8_t channel) {
  // An entry in progress is discarded.
  parts.controls.chat_entry = input::ChatEntry{.text = {}, .cursor = 0, .channel = channel};
  state::set_status_text(parts.state.session, fmt::format("{} chat", channel_word(channel)));
}

std::expected<void, RunError> send_chat(GameActionParts& parts, input::OutgoingChat chat) {
  auto& state = parts.state;
  if (!parts.network) {
    state::push_local_warning_text(state.session, state.feed, "network disconnected: chat not sent");
    return {};
  }
  // A debug command typed as chat goes out as a text command and adds no pending chat line to the
  // feed.
  if (is_debug_combat_event_command(parts.controls.debug_damage_enabled, chat.text)) {
    const auto status = fmt::format("debug: {}", chat.text);
    return send_with_status(parts, net::NetworkCommand::TextCommand{std::move(chat.text)}, status);
  }
  // The text is not moved here, because the pending line below still needs it.
  auto sent = send(parts, net::NetworkCommand::Chat{chat_channel(chat.channel), chat.text});
  if (!sent) return support::forward_error(sent);
  if (*sent) {
    state::push_local_chat_pending(state.feed, state.session, chat.channel, chat.text);
    state::set_status_text(state.session, fmt::format("{} chat sent", channel_word(chat.channel)));
  }
  return {};
}

void scroll_history(GameActionParts& parts) {
  // Reading and zeroing in one step applies a scroll once; a frame without scrolling passes 0.
  state::scroll_feed_history(parts.state.feed, std::exchange(parts.controls.chat_history_scroll, 0));
}

diagnostics::GunFrame gun_frame(const GameActionParts& parts, const ControlStepFrame& frame) {
  // The trace pairs the next input sequence, as the local tick, with the tick held in the session.
  return {.at = frame.frame_start,
          .map_view = parts.view.map_open,
          .camera = parts.view.camera,
          .local_tick = frame.next_input_sequence,
          .replicated_tick = parts.state.session.tick};
}

}  // namespace

std::uint8_t next_camera(std::uint8_t camera) {
  switch (camera) {
    case kCameraChase: return kCameraBomb;
    case kCameraBomb: return kCameraFocus;
    case kCameraFocus: return kCameraPov;
    // POV and any unknown value both land here, so a bad camera number returns to the cycle at the
    // next press.
    default: return kCameraChase;
  }
}

std::uint8_t look_direction(const input::FlightControlState& c) {
  if (c.look_rear_down) return 0;
  // Wing looks win over the tests below: D-pad left held together with forward-up gives 1, not 3.
  if (c.look_left_wing || c.hat_left) return 1;
  if (c.look_right_wing || c.hat_right) return 2;
  if (c.look_forward_up) return 3;
  if (c.hat_down) return 4;
  if (c.hat_up) return 5;
  return 6;
}

std::expected<void, RunError> take_one_shot_requests(GameActionParts& parts, const ControlStepFrame& frame) {
  auto& c = parts.controls;
  auto& state = parts.state;
  // Clears the flag before its action runs, so a refused or failed request is not repeated next
  // frame.
  const auto take = [](bool& flag) { return std::exchange(flag, false); };

  // Unlike the requests below, the spawn step is called every frame, with the flag as its
  // argument.
  if (auto done = spawn(parts, take(c.confirm_request)); !done) return done;
  if (take(c.up_pressed))
    if (auto done = select_side(parts, -1); !done) return done;
  if (take(c.down_pressed))
    if (auto done = select_side(parts, 1); !done) return done;
  if (take(c.left_pressed))
    if (auto done = select_field(parts, -1); !done) return done;
  if (take(c.right_pressed))
    if (auto done = select_field(parts, 1); !done) return done;
  if (take(c.load_bomb_request))
    if (auto done = load_bomb(parts); !done) return done;
  if (take(c.autopilot_request)) cycle_autopilot(parts);
  if (take(c.ready_room_request))
    if (auto done = return_to_ready_room(parts); !done) return done;
  // With an aircraft Tab closes the map; without one it stays open.
  if (take(c.map_request))
    parts.view.map_open = !(parts.view.map_open && state::has_local_aircraft(state.session, state.fleet));
  // Follows the map toggle, so a zoom pressed in the same frame counts only if the map is now
  // open.
  if (take(c.map_zoom_in_request)) zoom_map(parts, true);
  if (take(c.map_zoom_out_request)) zoom_map(parts, false);
  if (take(c.camera_request)) parts.view.camera = next_camera(parts.view.camera);
  // Placed after the map and camera requests so that it sees the view this frame settled on.
  if (parts.gun_timing != nullptr) diagnostics::log_view_change(*parts.gun_timing, gun_frame(parts, frame));
  if (take(c.perf_overlay_request) && parts.perf_overlay != nullptr)
    diagnostics::toggle_perf_overlay(*parts.perf_overlay);
  // Both flags are taken before choosing. If both are set, global wins and the team request is
  // dropped instead of replacing the entry next frame.
  const bool global_chat = take(c.global_chat_request);
  const bool team_chat = take(c.team_chat_request);
  if (global_chat) {
    open_chat_entry(parts, input::kChatChannelGlobal);
  } else if (team_chat) {
    open_chat_entry(parts, input::kChatChannelTeam);
  }
  if (auto chat = std::exchange(c.outgoing_chat, std::nullopt))
    if (auto done = send_chat(parts, std::move(*chat)); !done) return done;
  if (take(c.chat_visibility_request)) state::toggle_feed_hidden(state.feed);
  if (take(c.chat_history_request)) state::toggle_feed_history(state.feed);
  scroll_history(parts);
  // The request is emptied before the network test, so one made offline is discarded and not sent
  // later.
  if (auto request = std::exchange(c.debug_damage_request, std::nullopt); request && parts.network) {
    auto label = input::format_debug_damage_label(*request);
    const auto status = fmt::format("debug: {}", label);
    if (auto done = send_with_status(parts, net::NetworkCommand::TextCommand{std::move(label)}, status); !done)
      return done;
  }
  return {};
}

ControlStepResult run_control_step(GameActionParts& parts, const ControlStepFrame& frame) {
  auto& state = parts.state;
  auto& controls = parts.controls;
  ControlStepResult result;
  // A copy: the weapon updates below change the session state.
  std::optional<state::AircraftSnapshot> aircraft;
  if (const auto* found = state::local_aircraft_from_maps(state.session, state.fleet)) aircraft = *found;

  if (!aircraft) {
    result.mode = input::StepMode::NoAircraft;
  } else if (unusable(*aircraft)) {
    result.mode = input::StepMode::AircraftUnusable;
  } else if (!parts.network) {
    // A usable aircraft without a connection is treated as no aircraft, so no controls are
    // returned.
    result.mode = input::StepMode::NoAircraft;
  } else {
    result.mode = input::StepMode::AircraftReady;
    result.aircraft_id = aircraft->aircraft_id;
  }
  // Being offline also gives the no-aircraft mode, so the aircraft is looked up again: losing the
  // connection alone keeps the autopilot mode, while losing the aircraft switches it off.
  if (result.mode == input::StepMode::AircraftUnusable ||
      (result.mode == input::StepMode::NoAircraft && !state::has_local_aircraft(state.session, state.fleet)))
    controls.autopilot.mode = input::autopilot_mode::Off;

  // Called in every mode, before the early return, so the input layer learns of the mode even when
  // nothing will be sent.
  auto values = input::take_control_input(controls, result.mode);
  if (result.mode != input::StepMode::AircraftReady || !values || !parts.network) return result;

  auto piloted = input::compute_autopilot_controls(*values, controls.autopilot, *aircraft);
  if (piloted.manual_override) state::set_status_text(state.session, "autopilot manual override");
  // A reference into the autopilot's result: clearing the bomb trigger below changes the values
  // handed back.
  auto& sent = piloted.controls;

  // Runs in every ready frame, trigger held or not, and takes the trigger as the autopilot left
  // it. The outcome may be a fire report, an empty gun, or neither.
  const auto fire = state::update_local_primary_fire(state.weapons, state.session, state.fleet, state.ownship,
                                                     frame.frame_delta, sent.fire_primary);
  if (const auto* report = std::get_if<protocol::FireReport>(&fire)) result.primary_report = *report;
  if (std::holds_alternative<state::PrimaryFireEmpty>(fire)) audio::play_gun_empty_cue(parts.audio);
  if (sent.fire_secondary) {
    result.bomb_report = state::request_local_bomb_release(state.weapons, state.session, state.fleet, state.ownship);
    // No bomb left the aircraft: the server must not see a release.
    if (!result.bomb_report) sent.fire_secondary = false;
  }
  // The cues follow the reports, not the triggers, so a held trigger that released nothing plays
  // no firing or drop sound.
  if (result.primary_report) audio::play_fire_cue(parts.audio, false);
  if (result.bomb_report) audio::play_bomb_drop_cue(parts.audio, 0);

  // Comes after the weapon update because the line needs its report; it is written for ready
  // frames without a shot too.
  if (parts.gun_timing != nullptr)
    diagnostics::write_gun_timing_event(*parts.gun_timing, gun_frame(parts, frame), sent.fire_primary,
                                        result.primary_report);
  result.controls = sent;
  return result;
}

}  // namespace tavu::shell
