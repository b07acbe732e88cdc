#pragma once
// The "TAVU Server" window: shown while the bootstrap document cannot be
// had, until the player retries (R, Enter) or quits (Esc, closing). Blocks
// the main thread; each run brings SDL's video up and takes it down again.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace tavu::bootstrap {

enum class ServerWindowOutcome : std::uint8_t { Retry, Quit };

struct ServerWindowHooks {
  // Called at the start of every pass, before the pending events are taken.
  std::function<void(std::size_t pass)> on_pass;
  // The pause after each drawn frame; SDL_Delay when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Shows the server-unavailable screen carrying `message` (the bootstrap
// failure's text) at `ui_scale_preset`. An error is SDL's text.
std::expected<ServerWindowOutcome, std::string> run_server_unavailable_window(std::string message,
                                                                              const ServerWindowHooks& hooks = {});

}  // namespace tavu::bootstrap
