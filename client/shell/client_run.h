#pragma once
// A client run: the start-up sequence (online gates, sign-in, content,
// network or replay, SDL, audio, window, input, session state), then the
// frame loop until the player quits.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "client/net/session_tuning.h"
#include "client/shell/frame_pacer.h"
#include "client/shell/game_window.h"
#include "client/shell/launch_options.h"
#include "client/shell/run_error.h"
#include "client/shell/run_sign_in.h"
#include "client/shell/startup_gates.h"
#include "support/env.h"

namespace tavu::shell {

// What an in-process run takes from its caller instead of the real world.
// The program passes none of it.
struct ClientRunHooks {
  LoopClock* clock = nullptr;  // the steady clock when null
  // Called after each drawn frame with the count of frames drawn so far.
  std::function<void(std::uint64_t)> after_frame;
  // The environment of the run; the process environment when empty.
  support::EnvLookup env;
  // The SDL video calls; straight to SDL when null.
  const SdlVideoCalls* sdl = nullptr;
  GateHooks gates;
  SignInHooks sign_in;
  std::optional<net::SessionTuning> network_tuning;
};

std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks = {});

}  // namespace tavu::shell
