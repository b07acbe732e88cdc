// The scripted review's output: one checkpoint line per command, so a run
// can be checked from its standard output.
#pragma once

#include <string>
#include <vector>

#include "client/replay/replay_commands.h"
#include "client/replay/replay_status.h"

namespace tavu::replay {

// "replay_review_checkpoint command={} tick={} playing={} focus={} camera={}";
// the focus comes from the recording and passes the log-value escaper.
std::string format_replay_checkpoint_line(const ReplayControlCommand& command, const ReplayPlaybackStatus& status,
                                          CameraMode camera);

// Applies the listed commands in order and returns their checkpoint lines
// (without line feeds), for the run loop to write on standard output.
std::vector<std::string> apply_replay_review_commands(const std::vector<ReplayControlCommand>& commands,
                                                      ReplaySession& session, state::ClientState& state,
                                                      state::StateServices& services, const ReplayViewControls& view);

}  // namespace tavu::replay
