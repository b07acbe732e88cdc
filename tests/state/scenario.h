#pragma once
// Scripted sessions: one frame per line, "R " before a reliable downlink
// frame and "U " before an update frame (both as compact JSON), applied the
// way the main loop applies them; and a text dump of what they leave.
#include <optional>
#include <string>
#include <vector>

#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state::testing {

struct ScenarioFrame {
  bool reliable = false;
  std::string json;
};

// The frames of tests/state/scenarios/<name>.jsonl.
std::vector<ScenarioFrame> read_scenario(const std::string& name);

// Decodes and applies one frame; the decoder's error when it does not decode.
std::optional<std::string> apply_scenario_frame(ClientState& state, StateServices& services,
                                                const ScenarioFrame& frame);

std::string dump_state(const ClientState& state, const StateServices& services);

}  // namespace tavu::state::testing
