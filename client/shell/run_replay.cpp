/*
 * Loads a recording into an owned session, prints its warnings and status, and brings it to its
 * starting point with the review commands applied. Loading reports failure through its result and
 * prints nothing, so the caller chooses when print_run_replay_lines runs.
 */
#include "client/shell/run_replay.h"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "client/replay/replay_checkpoint.h"
#include "client/replay/replay_load.h"
#include "client/replay/replay_review_list.h"
#include "client/replay/replay_seek.h"
#include "client/view3d/camera/camera_transition.h"
#include "support/log.h"
#include "support/text.h"

namespace tavu::shell {

// Defined here, where the session type is complete. Deleting through the header's forward
// declaration would not run its destructor properly.
void ReplaySessionDelete::operator()(replay::ReplaySession* session) const noexcept { delete session; }

std::expected<ReplaySessionPtr, RunError> load_run_replay(const std::string& manifest,
                                                          const assets::AssetBundleSource& bundle_source,
                                                          const support::EnvLookup& env) {
  auto loaded = replay::load_replay_session(manifest, bundle_source, {.env = env});
  if (!loaded) return std::unexpected(RunError{RunError::Kind::ReplayLoad, loaded.error().display()});
  return ReplaySessionPtr(new replay::ReplaySession(std::move(*loaded)));
}

void print_run_replay_lines(const replay::ReplaySession& session) {
  for (const auto& warning : session.warnings)
    support::write_event_line(fmt::format("replay_warning={}", support::escape_log_value(warning)));
  support::write_status_line("replay_runtime=offline network=disabled auth=disabled");
}

std::expected<void, RunError> seek_replay_and_apply_review_commands(replay::ReplaySession& session,
                                                                    state::ClientState& state,
                                                                    state::StateServices& services,
                                                                    view3d::CameraTransition& camera_rig,
                                                                    ViewChoice& view, const support::EnvLookup& env) {
  (void)replay::seek_replay_to_start(session, state, services);
  // The commands are read in full before any is applied, so a read error leaves the view
  // unchanged, though the session has already been sought to its start.
  auto commands = replay::read_replay_review_commands_env(env);
  if (!commands) return std::unexpected(RunError{RunError::Kind::ReplayReview, commands.error()});
  // The view stores the camera as a byte while the commands work on the enum, so they change this
  // local, which is copied back afterwards.
  auto camera = static_cast<replay::CameraMode>(view.camera);
  const auto lines = replay::apply_replay_review_commands(
      *commands, session, state, services, {.camera = camera, .camera_rig = camera_rig, .map_open = view.map_open});
  view.camera = static_cast<std::uint8_t>(camera);
  // The lines are collected while the commands run and printed together once they have finished.
  for (const auto& line : lines) support::write_status_line(line);
  return {};
}

}  // namespace tavu::shell
