#pragma once
// The replay side of a client run: the recording loaded in place of a
// network client, then started at its first keyframe with the scripted
// review commands applied. Kept apart from the run so only this file reads
// the replay records.

#include <expected>
#include <memory>
#include <string>

#include "assets/bundle_source.h"
#include "client/shell/run_error.h"
#include "client/shell/view_switching.h"
#include "support/env.h"

namespace tavu::replay {
struct ReplaySession;
}  // namespace tavu::replay

namespace tavu::state {
struct ClientState;
struct StateServices;
}  // namespace tavu::state

namespace tavu::view3d {
struct CameraTransition;
}  // namespace tavu::view3d

namespace tavu::shell {

// Owns the recording of a replay run; the session type stays out of the
// files that only pass it on.
struct ReplaySessionDelete {
  void operator()(replay::ReplaySession* session) const noexcept;
};
using ReplaySessionPtr = std::unique_ptr<replay::ReplaySession, ReplaySessionDelete>;

// Loads the recording; prints nothing, so it can load beside other work.
std::expected<ReplaySessionPtr, RunError> load_run_replay(const std::string& manifest,
                                                          const assets::AssetBundleSource& bundle_source,
                                                          const support::EnvLookup& env);

// The recording's warnings, then the offline status line.
void print_run_replay_lines(const replay::ReplaySession& session);

// A replay run starts at its first keyframe, then runs the scripted review
// commands once, printing a checkpoint line after each; they may move the
// camera and the map of the first frame.
std::expected<void, RunError> seek_replay_and_apply_review_commands(replay::ReplaySession& session,
                                                                    state::ClientState& state,
                                                                    state::StateServices& services,
                                                                    view3d::CameraTransition& camera_rig,
                                                                    ViewChoice& view, const support::EnvLookup& env);

}  // namespace tavu::shell
