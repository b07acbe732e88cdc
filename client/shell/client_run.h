#pragma once
// A client run. For now it opens the window at the configured render target
// and window mode and runs the paced loop with an empty frame until the
// window is closed.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "client/shell/frame_pacer.h"
#include "client/shell/game_window.h"
#include "client/shell/launch_options.h"
#include "support/env.h"

namespace tavu::shell {

struct RunError {
  enum class Kind : std::uint8_t { RendererBackend, Sdl, BundleSource, ClientAssets };
  Kind kind;
  std::string detail;

  // "renderer backend error: {}", "SDL client error: {}", or the inner
  // error's text alone for the content bundle and client asset failures.
  std::string display() const;
};

struct ClientRunHooks {
  LoopClock* clock = nullptr;  // the steady clock when null
  // Called after each drawn frame with the count of frames drawn so far.
  std::function<void(std::uint64_t)> after_frame;
  // Where the per-user files are found; the process environment when empty.
  support::EnvLookup env;
  // The SDL video calls; straight to SDL when null.
  const SdlVideoCalls* sdl = nullptr;
};

std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks = {});

}  // namespace tavu::shell
