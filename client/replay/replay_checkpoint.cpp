/*
 * Turns replay commands into text lines that show the playback state each one led to. The apply
 * function runs the commands one after another on the same session and client state, so each line
 * also reflects the commands before it.
 */
#include "client/replay/replay_checkpoint.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tavu::replay {

std::string format_replay_checkpoint_line(const ReplayControlCommand& command, const ReplayPlaybackStatus& status,
                                          CameraMode camera) {
  // A focus of "none" stands for no focus at all.
  return fmt::format("replay_review_checkpoint command={} tick={} playing={} focus={} camera={}",
                     format_replay_command(command), status.tick, status.playing ? "true" : "false",
                     status.focus ? support::escape_log_value(*status.focus) : std::string("none"),
                     view3d::camera_kind_label(camera));
}

std::vector<std::string> apply_replay_review_commands(const std::vector<ReplayControlCommand>& commands,
                                                      ReplaySession& session, state::ClientState& state,
                                                      state::StateServices& services, const ReplayViewControls& view) {
  std::vector<std::string> lines;
  lines.reserve(commands.size());
  for (const ReplayControlCommand& c : commands) {
    // The command is applied before the status is read, so the line reports the tick, play state
    // and focus after it. Swapping the two would print the previous command's result.
    apply_replay_command(c, session, state, services, view);
    lines.push_back(format_replay_checkpoint_line(c, replay_playback_status(session), view.camera));
  }
  return lines;
}

}  // namespace tavu::replay
