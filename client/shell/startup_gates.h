#pragma once
// The online gates of a live run: the bootstrap document with its retry
// window, the update gate, the release check, and the run configuration
// completed from the document's endpoint.

#include <expected>

#include "client/bootstrap/bootstrap_endpoint.h"
#include "client/bootstrap/server_window.h"
#include "client/bootstrap/update_window.h"
#include "client/shell/launch_options.h"
#include "client/shell/run_error.h"

namespace tavu::support {
struct HttpTestHooks;
}

namespace tavu::shell {

struct GateHooks {
  bootstrap::ServerWindowHooks server_window;
  bootstrap::UpdateWindowHooks update_window;
  const support::HttpTestHooks* http = nullptr;
  bootstrap::AddressResolver resolver;       // empty: the system's
  bootstrap::BrowserOpener open_in_browser;  // empty: the system browser
};

enum class GateOutcome : bool { Passed, Quit };

// Prints the gate lines; Quit when the player left a gate window.
std::expected<GateOutcome, RunError> pass_online_gates(RunConfig& config, const GateHooks& hooks);

}  // namespace tavu::shell
