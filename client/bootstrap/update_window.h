#pragma once
// The "TAVU Update" window: shows the update screen until the player quits
// (Esc, closing), opens the download page (U, Enter) or rechecks the release
// manifest (R). Blocks the main thread; the recheck and the browser start
// block its loop while they run.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "client/bootstrap/gate_screen.h"
#include "client/bootstrap/metadata_source.h"

namespace tavu::support {
struct HttpTestHooks;
}

namespace tavu::bootstrap {

enum class UpdateWindowOutcome : std::uint8_t { Quit, RecheckPassed };

// Opens a page in the system browser; the error is the whole display text
// ("failed to open {url} in system browser: {reason}").
using BrowserOpener = std::function<std::expected<void, std::string>(std::string_view url)>;

// The client's identity, as every release check takes it.
struct ClientIdentity {
  std::string version;
  std::uint16_t protocol = 0;
  std::string platform{kClientPlatform};
};

struct UpdateWindowHooks {
  const support::HttpTestHooks* http = nullptr;  // for the rechecks; tests only
  // Called at the start of every pass, before the pending events are taken,
  // with the pass count (from 0) and the screen about to be handled.
  std::function<void(std::size_t pass, const UpdateScreen& screen)> on_pass;
  // The pause after each drawn frame; SDL_Delay when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Reads `ui_scale_preset` for its layout. An error is SDL's text (set-up or
// drawing); everything the window brought up is released on every return.
std::expected<UpdateWindowOutcome, std::string> run_update_required_window(const MetadataSource& release_source,
                                                                           UpdateScreen screen,
                                                                           const ClientIdentity& identity,
                                                                           const BrowserOpener& open_in_browser,
                                                                           const UpdateWindowHooks& hooks = {});

}  // namespace tavu::bootstrap
