/*
 * Runs the client frame by frame: input, network updates, control ticks, prediction, drawing and
 * present, in that order, until a quit or an error. Updates are applied to the shared state in
 * parts_ before controls are sampled, so the later steps work on this frame's data. Losing the
 * link does not end the run: the failure waits in pending_failure_ until take_network_failure
 * shows a notice and drops the link, after which drawing goes on. A replay run goes through the
 * same frame, but its keys steer playback and recorded frames feed the state.
 */
#include "client/shell/frame_loop.h"

#include <SDL.h>

#include <utility>

#include "client/audio/engine_sound.h"
#include "client/audio/sound_cues.h"
#include "client/hud/game_frame.h"
#include "client/hud/message_feed.h"
#include "client/input/flight_input_events.h"
#include "client/net/reliable_log.h"
#include "client/replay/replay_commands.h"
#include "client/replay/replay_keys.h"
#include "client/replay/replay_playback.h"
#include "client/replay/replay_status.h"
#include "client/state/local_weapons.h"
#include "client/state/ownship_prediction.h"
#include "client/state/prediction_reset.h"
#include "client/state/presentation_pass.h"
#include "client/state/reliable_messages.h"
#include "client/state/sent_inputs.h"
#include "client/state/session_queries.h"
#include "client/state/status_line.h"
#include "client/state/update_apply.h"
#include "client/shell/game_actions.h"
#include "client/shell/network_link.h"
#include "client/diagnostics/frame_draw_timing.h"
#include "client/view3d/raster/render_pool.h"
#include "client/view3d/raster/render_stats.h"
#include "client/view3d/frame/view_frame.h"
#include "support/try.h"
#include "core/fixed_math.h"

namespace tavu::shell {
namespace {

using std::chrono::nanoseconds;
using SteadyInstant = std::chrono::steady_clock::time_point;

// Reads the clock's nanosecond count as time since the steady clock's epoch, which is the form the
// prediction and diagnostics calls take.
SteadyInstant steady_instant(nanoseconds now) { return SteadyInstant(now); }

// Having no local aircraft counts as not fatal, so an aircraft that is removed also ends the fatal
// state.
bool local_fatal(const state::ClientState& state) {
  const auto* aircraft = state::local_aircraft_from_maps(state.session, state.fleet);
  return aircraft != nullptr && aircraft->status.fatal;
}

// Clamps to zero when the second reading is not later than the first, so a timing record never
// gets a negative span.
diagnostics::TimeSpan span_from(nanoseconds from, nanoseconds to) {
  return diagnostics::to_span(to > from ? to - from : nanoseconds::zero());
}

}  // namespace

// Both run_start_ and previous_frame_start_ begin at run_start, so the first frame's delta is the
// time since the run began and not since the clock's epoch.
FrameLoop::FrameLoop(FrameLoopParts parts, nanoseconds run_start)
    : parts_(std::move(parts)), run_start_(run_start), previous_frame_start_(run_start) {
  view_ = parts_.start_view;
  // Taken from the state as it stands, so an aircraft already fatal at construction does not look
  // like a fresh change to the first view switch.
  fatal_before_ = local_fatal(parts_.state);
  // Without a game window display_settings_ stays empty, and run_frame skips the settings step.
  if (parts_.game_window != nullptr) {
    // The game menu opens on the preset in force, from the first frame on.
    parts_.controls.render_target_preset = screen().preset();
    // A window change drops every texture made for the old output.
    display_settings_.emplace(DisplaySettingsParts{.window = *parts_.game_window,
                                                   .bounds = parts_.display_bounds,
                                                   .reset_cached_textures =
                                                       [this] {
                                                         // The callback captures this, so the loop has to
                                                         // stay at the same address for as long as
                                                         // display_settings_ can call it.
                                                         parts_.view3d.reset_cached_textures();
                                                         hud::reset_cached_textures(parts_.map_cache, parts_.canvas);
                                                       },
                                                   .env = parts_.env,
                                                   .start_mode = parts_.start_window_mode});
  }
  frame_diagnostics_.start_run(steady_instant(run_start));
}

// The diagnostics' steps of the frame, each one call site in the loop.

diagnostics::Instant FrameLoop::diagnostics_now() { return steady_instant(parts_.clock.now()); }

// local_tick is the number the next input will carry, not the last one sent: input_sequence_ moves
// on right after each successful send.
DiagnosticsFrameView FrameLoop::diagnostics_view() const {
  return {.map_view = view_.map_open,
          .camera = view_.camera,
          .local_tick = input_sequence_,
          .replicated_tick = parts_.state.session.tick};
}

void FrameLoop::diagnostics_after_network_phase() {
  frame_diagnostics_.end_network_phase(parts_.diagnostics, diagnostics_now());
}

void FrameLoop::diagnostics_presentation_trace() {
  frame_diagnostics_.write_presentation_trace(parts_.diagnostics, frame_trace_sample_, diagnostics_now());
}

// Has to run after control_step, which sets frame_controls_, and before diagnostics_after_present,
// which reads the frame_ownship_ stored here. When nothing wants these figures it leaves before
// assembling them.
void FrameLoop::diagnostics_local_feel() {
  auto& run = parts_.diagnostics;
  if (!FrameDiagnostics::wants_ownship(run)) return;
  const auto now = diagnostics_now();
  OwnshipLoopFigures loop{.now = now, .next_input_seq = input_sequence_};
  // The sampling time is given only when this frame had controls; otherwise the field keeps its
  // default.
  if (frame_controls_) loop.controls_sampled_at = frame_diagnostics_.control_start();
  if (last_input_sent_) loop.last_input_sent_at = steady_instant(*last_input_sent_);
  loop.control_send_interval = control_send_interval_;
  frame_ownship_ = assemble_ownship_diagnostics(parts_.state.ownship, loop);
  frame_diagnostics_.write_local_feel(run, diagnostics_view(), frame_ownship_, now);
}

void FrameLoop::diagnostics_frame_dump() {
  dump_frame_if_due(parts_.diagnostics, parts_.canvas.renderer(), frame_counter_, screen());
}

void FrameLoop::diagnostics_after_present() {
  frame_diagnostics_.after_present(parts_.diagnostics, diagnostics_view(), parts_.state, frame_ownship_,
                                   diagnostics_now());
}

void FrameLoop::diagnostics_first_present(nanoseconds presented) {
  if (!parts_.diagnostics.client_health) return;
  // The time recorded by show_window_with_first_frame wins. The one passed in through the parts
  // serves a window that was already visible, and with neither the figure is left out.
  const auto shown = window_shown_ ? window_shown_ : parts_.window_shown;
  diagnostics::write_first_present({.run_began = steady_instant(parts_.run_began.value_or(run_start_)),
                                    .window_shown = shown ? std::optional(steady_instant(*shown)) : std::nullopt,
                                    .presented = steady_instant(presented)},
                                   parts_.diagnostics.err);
}

// The window opened hidden. It shows once its first frame is drawn and the
// renderer has done that frame's work (reading one pixel back waits for
// it), so the player never sees it empty; the present follows at once.
void FrameLoop::show_window_with_first_frame() {
  // A run without a window, or with one that is already visible, needs no reveal, and
  // window_shown_ then stays unset.
  if (parts_.window == nullptr || (SDL_GetWindowFlags(parts_.window) & SDL_WINDOW_HIDDEN) == 0) return;
  SDL_Rect pixel{0, 0, 1, 1};
  // One ARGB8888 pixel is four bytes, so a Uint32 holds the whole read and its size doubles as the
  // row pitch.
  Uint32 ignored = 0;
  (void)SDL_RenderReadPixels(parts_.canvas.renderer(), &pixel, SDL_PIXELFORMAT_ARGB8888, &ignored, sizeof ignored);
  SDL_ShowWindow(parts_.window);
  window_shown_ = parts_.clock.now();
}

// Empties the whole SDL queue each frame and returns true when the run should end. An event goes
// either to the replay handler or to the flight input handler, never to both.
bool FrameLoop::poll_events() {
  bool reset = false;
  bool quit = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    // Tested ahead of the quit skip, so a reset queued behind a quit is still noted. Several
    // resets in one batch cause a single cache drop after the loop.
    if (event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET) reset = true;
    if (quit) continue;  // the rest are taken from the queue, unhandled
    if (parts_.replay_run) {
      if (handle_replay_event(event)) quit = true;
      continue;
    }
    if (input::handle_flight_input_event(parts_.devices, event, parts_.controls)) quit = true;
  }
  // SDL loses render-target contents on a targets reset and the textures themselves on a device
  // reset. The caches go here, before this frame draws, so that nothing stale is copied to the
  // window.
  if (reset) {
    parts_.view3d.reset_cached_textures();
    hud::reset_cached_textures(parts_.map_cache, parts_.canvas);
  }
  return quit;
}

// A replay run's keys steer playback and the view; the input layer sees none
// of them, so nothing typed here opens chat or sends anything.
bool FrameLoop::handle_replay_event(const SDL_Event& event) {
  if (event.type == SDL_QUIT) return true;
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
  const replay::ReplayKeyEvent key{.key = event.key.keysym.sym,
                                   .modifiers = event.key.keysym.mod,
                                   .pressed = event.type == SDL_KEYDOWN,
                                   .repeat = event.key.repeat != 0};
  // Asked again for each event, since an earlier key in the same batch may have started or stopped
  // playback. A run with no replay loaded counts as not playing.
  const bool playing = parts_.replay != nullptr && replay::replay_playback_status(*parts_.replay).playing;
  const replay::ReplayKeyAction action = replay::map_replay_key(key, playing);
  auto& controls = parts_.controls;
  // Gives a reference to the one flag that belongs to a look, so setting and clearing share the
  // same mapping. ForwardUp leaves the switch and takes the final return.
  const auto look_flag = [&](replay::ReplayLook look) -> bool& {
    switch (look) {
      case replay::ReplayLook::LeftWing: return controls.look_left_wing;
      case replay::ReplayLook::RightWing: return controls.look_right_wing;
      case replay::ReplayLook::RearDown: return controls.look_rear_down;
      case replay::ReplayLook::ForwardUp: break;
    }
    return controls.look_forward_up;
  };
  switch (action.kind) {
    case replay::ReplayKeyActionKind::None: break;
    case replay::ReplayKeyActionKind::Quit: return true;
    case replay::ReplayKeyActionKind::Command:
      // apply_replay_command dereferences parts_.replay, so a command without a loaded replay is
      // dropped here. The map, help, nameplate and look keys work either way.
      if (parts_.replay != nullptr) apply_replay_command(action.command);
      break;
    case replay::ReplayKeyActionKind::ToggleMap: view_.map_open = !view_.map_open; break;
    case replay::ReplayKeyActionKind::ToggleHelp: controls.help_open = !controls.help_open; break;
    case replay::ReplayKeyActionKind::ToggleNameplates: controls.nameplates_on = !controls.nameplates_on; break;
    case replay::ReplayKeyActionKind::LookSet:
      // Choosing a look also closes the map, because a frame shows either the map or the 3D view.
      // Releasing the key clears the flag but does not bring the map back.
      look_flag(action.look) = true;
      view_.map_open = false;
      break;
    case replay::ReplayKeyActionKind::LookClear: look_flag(action.look) = false; break;
  }
  return false;
}

void FrameLoop::apply_replay_command(const replay::ReplayControlCommand& command) {
  // view_ keeps the camera as a plain byte. A value above kCameraFocus becomes kCameraChase before
  // the cast, and the typed copy is written back after the command, so such a value does not
  // survive this call.
  auto camera = static_cast<replay::CameraMode>(view_.camera <= kCameraFocus ? view_.camera : kCameraChase);
  replay::apply_replay_command(
      command, *parts_.replay, parts_.state, parts_.services,
      {.camera = camera, .camera_rig = parts_.view3d.camera_rig(), .map_open = view_.map_open});
  view_.camera = static_cast<std::uint8_t>(camera);
}

// The replay clock: the recorded frames this frame passes, applied through
// the live appliers, and a fire cue for every shot among them.
void FrameLoop::advance_replay_clock(nanoseconds frame_delta) {
  if (parts_.replay == nullptr) return;
  // Stays null when no world is loaded, and playback is then advanced without one.
  const auto* world = parts_.assets.world ? &parts_.assets.world->canonical_world : nullptr;
  auto advanced = replay::advance_replay_playback(*parts_.replay, frame_delta, parts_.state, parts_.services, world);
  for (auto& report : advanced.reports) frame_diagnostics_.add_applied_report(std::move(report));
  for (const auto slot : advanced.weapon_slots)
    audio::play_fire_cue(parts_.audio, slot == protocol::WeaponSlot::Secondary);
}

// Drains the network channel, applies what arrived, adds the replay's frames, notes the input
// acknowledgement and then switches the view. An error from the drain itself ends the run, while a
// failure delivered along with a batch is only parked until that batch has been applied.
std::expected<void, RunError> FrameLoop::drain_and_apply(nanoseconds now, nanoseconds frame_delta) {
  // Read before anything is applied, so the view switch at the end can tell whether this frame's
  // messages brought or removed the local aircraft.
  const bool had_local = state::has_local_aircraft(parts_.state.session, parts_.state.fleet);
  std::vector<PendingUpdate> queue;
  if (parts_.network) {
    auto drained = drain_network_events(parts_.network->event_receiver);
    if (!drained) return support::forward_error(drained);
    auto& drain_counters = frame_diagnostics_.counters();
    const auto drain_instant = steady_instant(now);
    const auto drain_wall = std::chrono::system_clock::now();
    // Reliable messages are applied while draining and updates only afterwards, so the updates
    // meet a session that already reflects every reliable message of this batch.
    for (auto& message : drained->reliable) {
      core::increment_saturating(counters_.reliable_messages);
      core::add_saturating(drain_counters.reliable_frames, 1);
      net::log_reliable_downlink(message);
      state::apply_reliable_message(parts_.state.session, parts_.state.feed, parts_.state.weapons, parts_.services,
                                    std::move(message));
    }
    for (auto& update : drained->updates) {
      core::increment_saturating(counters_.updates);
      if (update.frame)
        frame_diagnostics_.add_drained_update(*update.frame, update.received_at, update.received_wall_clock,
                                              drain_instant, drain_wall);
      // Each drained update gives a timing sample, even one that is dropped as stale further down,
      // because the sample concerns arrival and not content.
      if (parts_.tuning.adaptive) presentation::record_timing_sample(*parts_.tuning.adaptive, update.received_at);
      queue.push_back(std::move(update));
    }
    for (auto& sent : drained->inputs_sent) {
      core::increment_saturating(counters_.inputs_sent);
      core::add_saturating(drain_counters.local_control_frames, 1);
      // Send times are taken from this drain, not from the socket. Two inputs reported in one
      // batch share the same now, so the second sets the interval to zero. The first input of the
      // run has nothing to measure against and leaves the interval as it was.
      if (last_input_sent_) control_send_interval_ = now - *last_input_sent_;
      presentation::push_sent_input(parts_.state.ownship.sent_inputs, sent.sequence, steady_instant(now));
      if (parts_.tuning.local_prediction)
        state::record_sent_input(parts_.state.ownship, parts_.state.session, parts_.state.fleet, sent.sequence,
                                 std::move(sent.aircraft_id), sent.controls);
      last_input_sent_ = now;
    }
    // Parked rather than acted on, so updates that arrived before the link failed are still
    // applied this frame.
    if (drained->failure) pending_failure_ = std::move(drained->failure);
  }

  // Oldest first; a local movement record that a newer update of this frame
  // carries again would only pull the aircraft back.
  const auto local_id = state::local_aircraft_id(parts_.state.session);
  const std::optional<std::string> local_copy = local_id ? std::optional<std::string>(*local_id) : std::nullopt;
  const auto coalesced = drop_stale_local_movement(queue, local_copy);
  // The two counters differ: when three stale records are dropped in one frame, this one rises by
  // one and the diagnostics counter below by three.
  if (coalesced > 0) core::increment_saturating(counters_.stale_local_movement_frames);
  core::add_saturating(frame_diagnostics_.counters().ownship_movement_updates_coalesced, coalesced);
  for (auto& entry : queue) {
    if (!entry.frame) continue;
    // Read for each entry just before its apply, so a report carries the moment its own work began
    // instead of one time for the whole queue.
    const auto applied_at = steady_instant(parts_.clock.now());
    // The one dispatcher replay plays through too, effects on.
    auto report = state::apply_downlink_frame(parts_.state, parts_.services, std::move(*entry.frame));
    report.applied_at = applied_at;
    frame_diagnostics_.add_applied_report(std::move(report));
    entry.frame.reset();
  }

  if (parts_.replay_run) advance_replay_clock(frame_delta);
  // Comes after the updates and the replay clock, so acknowledged_input_seq is the newest value
  // this frame can know.
  presentation::record_input_ack(parts_.state.ownship.sent_inputs, parts_.state.ownship.acknowledged_input_seq,
                                 steady_instant(now));
  take_network_failure();

  // View switching follows the local aircraft.
  const bool has_local = state::has_local_aircraft(parts_.state.session, parts_.state.fleet);
  const bool fatal_now = local_fatal(parts_.state);
  // Two before-and-after pairs go in. Presence is compared across this call, while the fatal flag
  // is compared with the end of the previous call, so a change made between the two calls is still
  // noticed.
  const auto switched = switch_view(view_, {had_local, has_local, fatal_before_, fatal_now});
  view_ = switched.view;
  // view_ was replaced just above, so the reset is given the new camera and not the one being
  // left.
  if (switched.reset_camera_state) parts_.view3d.reset_camera_state(view_.camera);
  fatal_before_ = fatal_now;
  return {};
}

// Does nothing without a parked failure, so it can be called from several points of a frame.
// Emptying parts_.network is what puts the run offline: the drain, the control ticks and the final
// stop all test it.
void FrameLoop::take_network_failure() {
  if (!pending_failure_) return;
  // The loop goes on offline: drawing continues, nothing more is sent.
  hud::network_disconnected_notice(parts_.state, std::exchange(*pending_failure_, {}));
  pending_failure_.reset();
  parts_.network.reset();
}

// Handles one-shot requests, samples the controls once, then sends them as however many fixed
// ticks the frame's time covers. That number may be zero in a short frame, and in a long one the
// same sampled controls serve all of its ticks.
std::expected<void, RunError> FrameLoop::control_step(nanoseconds frame_start, nanoseconds frame_delta) {
  // The actions toggle the perf overlay and write the gun timing lines
  // through the run's diagnostics.
  GameActionParts actions{.state = parts_.state,
                          .controls = parts_.controls,
                          .audio = parts_.audio,
                          .network = parts_.network,
                          .pending_failure = pending_failure_,
                          .go_offline = [this] { take_network_failure(); },
                          .view = view_,
                          .map_zoom_with_aircraft = map_zoom_with_aircraft_,
                          .perf_overlay = &parts_.diagnostics.render_timing,
                          .gun_timing = parts_.diagnostics.gun_timing ? &*parts_.diagnostics.gun_timing : nullptr};
  const ControlStepFrame frame{
      .frame_start = steady_instant(frame_start), .frame_delta = frame_delta, .next_input_sequence = input_sequence_};
  if (auto taken = take_one_shot_requests(actions, frame); !taken) return taken;
  auto step = run_control_step(actions, frame);
  // Kept beyond this function because prediction and the ownship figures use it later in the
  // frame. It is empty when no controls were sampled.
  frame_controls_ = step.controls;
  // Without controls or a link the tick clock is reset and this frame's time never enters it, so
  // no ticks are owed for the gap once sending resumes.
  if (!step.controls || !parts_.network) {
    reset_local_tick_clock(tick_clock_);
    return {};
  }
  // Reports go into the tick clock before the ticks are counted, so the first tick of this frame
  // can already carry them. If no tick is due, nothing is taken out and they stay queued.
  queue_fire_reports(tick_clock_, step.controls->toggle_ignition, std::move(step.primary_report),
                     std::move(step.bomb_report));

  const auto steps = step_local_ticks(tick_clock_, frame_delta);
  for (std::uint32_t i = 0; i < steps; ++i) {
    auto tick = take_tick_fire_reports(tick_clock_, *frame_controls_, frame_controls_->fire_primary);
    net::NetworkCommand command{net::NetworkCommand::ControlInput{
        protocol::TickControlInput{input_sequence_, step.aircraft_id, tick.controls, std::move(tick.primary_report),
                                   std::move(tick.bomb_report)}}};
    auto sent = send_network_command(parts_.network, std::move(command), pending_failure_);
    if (!sent) return support::forward_error(sent);
    // Going offline abandons the remaining ticks. With steps at 3 and the link lost on the second
    // send, one command is counted, one sequence number is used up and the third tick is never
    // built.
    if (*sent == SendOutcome::Offline) {
      take_network_failure();
      reset_local_tick_clock(tick_clock_);
      return {};
    }
    core::increment_saturating(counters_.commands_sent);
    // Advances only after a send that went through, so an unsent tick does not use up a number.
    input_sequence_ = next_input_sequence(input_sequence_);
  }
  return {};
}

// Chooses one treatment for the local aircraft: prediction if it is on, else smoothing, else
// clearing whatever prediction was there. The shots and then the other aircraft follow, so they
// build on the ownship state settled here.
void FrameLoop::predict_and_present(nanoseconds frame_start, nanoseconds frame_delta) {
  // The control phase ends where prediction begins.
  frame_diagnostics_.end_control_phase(diagnostics_now());
  auto& state = parts_.state;
  const auto& tuning = parts_.tuning;
  const auto since_start = frame_start - run_start_;
  if (tuning.local_prediction) {
    if (tuning.correction) {
      state::predict_ownship_smoothed(state.ownship, state.session, state.fleet, since_start, *tuning.correction);
    } else {
      state::predict_ownship(state.ownship, state.session, state.fleet);
    }
    // Runs on top of the prediction made just above, so it must follow it. It also needs controls
    // from this very frame, which control_step leaves empty when none were sampled.
    if (tuning.free_running_lead && frame_controls_) {
      state::predict_ownship_free_running(state.ownship, state.session, state.fleet,
                                          max_elapsed_since_input(frame_delta, frame_start, last_input_sent_),
                                          *frame_controls_, *tuning.free_running_lead);
    }
  } else if (tuning.local_smoothing) {
    state::extrapolate_ownship_presentation(state.ownship, state.session, state.fleet, since_start,
                                            *tuning.local_smoothing);
  } else {
    state::clear_ownship_prediction(state.ownship, state.session, state.fleet);
  }
  // Must come after the branches above, since it reads the ownship state they have just written.
  state::anchor_local_shot_visuals(state.weapons, state.session, state.ownship);

  // With remote presentation off, frame_trace_sample_ keeps the empty value run_frame gave it, so
  // the trace step has no sample for this frame.
  if (!tuning.remote) {
    state::clear_presentation_state(state.effects, state.presentation);
  } else {
    // Works on a copy, so the adaptive delay replaces delay_ms for this frame only and the
    // configured value in the tuning stays as it was.
    auto settings = *tuning.remote;
    if (parts_.tuning.adaptive)
      settings.delay_ms =
          presentation::update_adaptive_presentation_delay(*parts_.tuning.adaptive, steady_instant(frame_start));
    frame_trace_sample_ = state::present_world_frame(state, parts_.services, frame_delta, settings);
  }
}

// Gathers the frame's inputs, draws either the map or the 3D view with the HUD, and records the
// draw statistics. Nothing is presented here; run_frame does that after the title and the frame
// dump.
std::expected<void, RunError> FrameLoop::draw(nanoseconds frame_delta) {
  auto& controls = parts_.controls;
  // Copied right before drawing, so the display shows the mode as this frame's control step left
  // it.
  controls.autopilot_mode_display = controls.autopilot.mode;
  look_direction_ = look_direction(controls);
  const bool has_local = state::has_local_aircraft(parts_.state.session, parts_.state.fleet);
  hud::GameFrameInputs in(parts_.state, controls);
  in.screen = screen();
  in.assets_flag = parts_.assets.has_cockpit_glyph_sheets();
  in.content_label = parts_.assets.bundle_id;
  // The map draws terrain whenever the session names the loaded world; the
  // 3D view makes its own, stricter check (terrain on as well).
  in.world = parts_.assets.world ? &parts_.assets.world->canonical_world : nullptr;
  in.map_open = view_.map_open;
  // Two zoom levels are kept apart: the one used while flying is untouched by zooming without an
  // aircraft, and the other way round.
  in.map_zoom = has_local ? map_zoom_with_aircraft_ : view_.zoom_without_aircraft;
  in.immediate_map = parts_.immediate_map;
  in.view = hud::FrameViewState{view_.camera, look_direction_, frame_delta};
  in.now = std::chrono::steady_clock::now();
  in.perf_overlay = take_perf_overlay_text(parts_.diagnostics, controls.perf_overlay_request);
  // Declared at function level because in.replay points into it, so it has to outlive the draw
  // call.
  std::optional<hud::ReplayStatusView> replay_status;
  if (parts_.replay != nullptr) {
    replay_status = replay::replay_status_view<hud::ReplayStatusView>(replay::replay_playback_status(*parts_.replay));
    in.replay = &*replay_status;
  }
  hud::GameFrameSeams seams;
  seams.view3d = &parts_.view3d;
  seams.env = parts_.env;
  // The window's clear, like the 3D view's large copies and the map's
  // upload and copy, is shared out over the renderer's threads; so are the
  // map's raster rows (the map and the 3D view never draw in one frame).
  view3d::RenderPool& pool = parts_.view3d.pool();
  const ui2d::RowBands bands = view3d::canvas_row_bands(pool);
  parts_.canvas.set_row_bands(bands);
  seams.row_bands = bands;
  std::expected<hud::FrameDrawReport, std::string> drawn;
  {
    // The whole window's drawing is the pool's frame, the 3D view within it.
    const view3d::RenderPool::FrameMark mark(pool);
    // drawn lives outside the block so that the frame mark ends as soon as drawing does, before
    // the bands are removed and the result is examined.
    drawn = hud::draw_game_frame(parts_.canvas, parts_.map_cache, in, seams);
  }
  // Removed before the error test, so a failed draw does not leave the canvas holding bands tied
  // to the pool.
  parts_.canvas.set_row_bands({});
  if (!drawn) return std::unexpected(RunError{RunError::Kind::Sdl, drawn.error()});
  // The 3D view's statistics are its renderer's record of its last draw; a
  // frame that showed the map drew no view.
  diagnostics::record_frame_draw(frame_diagnostics_.record(), *drawn,
                                 drawn->view_stats ? parts_.view3d.last_frame_stats() : view3d::RenderStats{});
  return {};
}

// One pass of the loop. Both quit returns come before the network, control and drawing steps, so a
// quitting frame is neither drawn nor counted. Errors from the settings, network, control and draw
// steps pass straight to run.
std::expected<FrameStep, RunError> FrameLoop::run_frame() {
  auto& clock = parts_.clock;
  const auto frame_start = clock.now();
  // A clock that stands still or steps back gives a delta of zero, so the steps that consume time
  // never run backwards.
  const auto frame_delta =
      frame_start > previous_frame_start_ ? frame_start - previous_frame_start_ : nanoseconds::zero();
  // Read from the window itself each frame, so the menu follows its real state and not only the
  // changes the menu asked for.
  if (parts_.game_window != nullptr)
    input::note_window_mode(parts_.controls.game_menu, parts_.game_window->is_fullscreen());
  frame_diagnostics_.start_frame(steady_instant(frame_start), frame_delta);
  // Cleared up front so that a frame without remote presentation cannot trace the previous frame's
  // sample again.
  frame_trace_sample_.reset();
  // The helpers wake while input and the network are handled.
  parts_.view3d.pool().expect_frame();

  // Input.
  if (poll_events()) return FrameStep::Quit;
  if (parts_.controls.quit_requested) {
    // Cleared as it is taken, so one request ends one run and does not linger in the controls.
    parts_.controls.quit_requested = false;
    return FrameStep::Quit;
  }
  if (display_settings_) { TAVU_TRY(display_settings_->step(parts_.controls, steady_instant(frame_start))); }
  if (parts_.devices.status_text) {
    // The exchange empties the slot, so each text is set once and does not overwrite later status
    // messages on every frame.
    state::set_status_text(parts_.state.session, *std::exchange(parts_.devices.status_text, std::nullopt));
  }

  frame_diagnostics_.start_network_phase(diagnostics_now());

  // Network: drain, apply, view switching, weapon visuals and sounds.
  TAVU_TRY(drain_and_apply(clock.now(), frame_delta));
  const auto* canonical = parts_.assets.world ? &parts_.assets.world->canonical_world : nullptr;
  if (!parts_.replay_run) {
    state::advance_local_weapon_visuals(parts_.state.weapons, parts_.state.session, parts_.state.fleet, parts_.services,
                                        frame_delta, canonical);
    audio::update_engine_sound_live(parts_.audio,
                                    state::local_aircraft_with_grace(parts_.state.session, parts_.state.fleet));
  } else {
    // Audio is paused while playback stands still, and a run with no replay loaded counts as
    // standing still.
    audio::set_audio_paused(parts_.audio,
                            parts_.replay == nullptr || !replay::replay_playback_status(*parts_.replay).playing);
    audio::update_engine_sound_replay(
        parts_.audio, state::focused_aircraft(parts_.state.session, parts_.state.fleet, parts_.state.ownship,
                                              parts_.state.presentation));
  }
  // Taken out after the network and weapon steps, so cues they raised sound in this frame. The
  // list is emptied before playing, and a cue added later in the frame waits for the next one.
  for (const auto& cue : std::exchange(parts_.services.audio_cues, {}))
    audio::play_world_event_cue(parts_.audio, cue.kind, cue.value);
  diagnostics_after_network_phase();

  // Control: one input command per fixed step.
  TAVU_TRY(control_step(frame_start, frame_delta));

  predict_and_present(frame_start, frame_delta);
  diagnostics_presentation_trace();
  {
    // Placed after prediction and presentation, so engine sounds are positioned from what will be
    // drawn. A replay listens from the focused aircraft, a live run from the local one.
    const auto* listener = parts_.replay_run ? state::focused_aircraft(parts_.state.session, parts_.state.fleet,
                                                                       parts_.state.ownship, parts_.state.presentation)
                                             : state::local_aircraft_for_view(parts_.state.session, parts_.state.fleet,
                                                                              parts_.state.ownship);
    const auto others = parts_.replay_run
                            ? state::collect_other_aircraft_focus(parts_.state.session, parts_.state.fleet,
                                                                  parts_.state.ownship, parts_.state.presentation)
                            : state::collect_other_aircraft_local(parts_.state.session, parts_.state.fleet,
                                                                  parts_.state.ownship, parts_.state.presentation);
    audio::update_remote_engine_sounds(parts_.audio, listener, others);
  }
  diagnostics_local_feel();

  TAVU_TRY(draw(frame_delta));
  auto& timing = frame_diagnostics_.record();
  const auto title_start = clock.now();
  if (parts_.window != nullptr) {
    // The session state's title text carries no NUL, so the title cannot fail.
    const auto title =
        state::window_title_text(state::format_session_status_line(parts_.state.session, parts_.state.fleet));
    SDL_SetWindowTitle(parts_.window, title.c_str());
  }
  timing.title = span_from(title_start, clock.now());
  // Comes before the present because SDL leaves the back buffer's contents undefined once
  // SDL_RenderPresent returns.
  diagnostics_frame_dump();
  // Only before the first present: a window the player hides later stays hidden.
  if (frame_counter_ == 0) show_window_with_first_frame();
  const auto present_start = clock.now();
  SDL_RenderPresent(parts_.canvas.renderer());
  const auto presented = clock.now();
  timing.present = span_from(present_start, presented);
  if (frame_counter_ == 0) diagnostics_first_present(presented);
  diagnostics_after_present();
  if (parts_.pace) pace_frame(clock, frame_start);

  // Raised only after the first-frame tests above, which look for zero. Because it saturates, it
  // cannot wrap round to zero and set those steps off again.
  core::increment_saturating(frame_counter_);
  // Stores the frame's start, not its end, so pacing and present time count in the next delta:
  // starts at 100 ms and 116 ms give 16 ms, however long the work took.
  previous_frame_start_ = frame_start;
  // The counter has already gone up, so the callback receives 1 after the first frame.
  if (parts_.after_frame) parts_.after_frame(frame_counter_);
  return FrameStep::Continue;
}

// Repeats run_frame until it asks to quit or fails. An error is returned at once; a quit goes on
// to stop the network client.
std::expected<void, RunError> FrameLoop::run() {
  for (;;) {
    auto step = run_frame();
    if (!step) return support::forward_error(step);
    if (*step == FrameStep::Quit) break;
  }
  // Skipped when the run has already gone offline. A stop that fails turns an ordinary quit into a
  // Network error, so the caller still hears of it.
  if (parts_.network) {
    auto stopped = net::stop_network_client(std::move(*parts_.network));
    // The client was moved out above, and moving leaves the optional engaged, so it is emptied
    // explicitly before either return.
    parts_.network.reset();
    if (!stopped) return std::unexpected(RunError{RunError::Kind::Network, stopped.error().display()});
  }
  return {};
}

}  // namespace tavu::shell
