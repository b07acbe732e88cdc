#pragma once
// A client run. For now it opens the window at the configured render target
// and window mode and runs the paced loop with an empty frame until the
// window is closed.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "client/shell/frame_pacer.h"
#include "client/shell/launch_options.h"

namespace tavu::shell {

struct RunError {
  enum class Kind : std::uint8_t { RendererBackend, Sdl };
  Kind kind;
  std::string detail;
};

// "renderer backend error: {}" or "SDL client error: {}".
std::string describe_run_error(const RunError& error);

struct ClientRunHooks {
  LoopClock* clock = nullptr;  // the steady clock when null
  // Called after each drawn frame with the count of frames drawn so far.
  std::function<void(std::uint64_t)> after_frame;
};

std::expected<void, RunError> run_client(RunConfig config, const ClientRunHooks& hooks = {});

}  // namespace tavu::shell
