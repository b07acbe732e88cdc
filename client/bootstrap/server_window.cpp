/*
 * Runs a blocking loop that shows the server-unavailable screen and turns a key press or window
 * close into a retry or quit outcome. Each pass calls the hook, empties the event queue, draws and
 * pauses, so a decision returns before another frame is drawn.
 */
#include "client/bootstrap/server_window.h"

#include "client/bootstrap/gate_screen.h"
#include "client/ui2d/screen.h"
#include "support/try.h"

namespace tavu::bootstrap {

std::expected<ServerWindowOutcome, std::string> run_server_unavailable_window(std::string message,
                                                                              const ServerWindowHooks& hooks) {
  auto window = GateWindow::open(kServerWindowTitle, kGateScreen);
  if (!window) return support::forward_error(window);
  const GateScreen screen = GateServerUnavailable{std::move(message)};
  for (std::size_t pass = 0;; ++pass) {
    if (hooks.on_pass) hooks.on_pass(pass);
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) return ServerWindowOutcome::Quit;
      // Auto-repeated key presses count as well, since every handled key leaves the loop at once.
      if (event.type != SDL_KEYDOWN) continue;
      switch (event.key.keysym.sym) {
        case SDLK_ESCAPE: return ServerWindowOutcome::Quit;
        case SDLK_RETURN:
        case SDLK_r: return ServerWindowOutcome::Retry;
        default: break;
      }
    }
    TAVU_TRY((*window)->show(screen));
    if (hooks.sleep) {
      hooks.sleep(std::chrono::milliseconds(16));
    } else {
      SDL_Delay(16);
    }
  }
}

}  // namespace tavu::bootstrap
