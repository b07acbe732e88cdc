// Scripted sessions through the reliable-message and update-frame appliers,
// compared with their recorded dumps.
#include <gtest/gtest.h>

#include "tests/state/golden.h"
#include "tests/state/scenario.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// Builds a new environment, state and services on each call, so nothing carries over between runs.
// The check for an empty list matters because an unreadable file would otherwise yield a plausible
// dump of the initial state.
std::string run_scenario(const std::string& name) {
  auto env = std::make_shared<TestEnv>();
  ClientState state = make_state();
  StateServices services = make_services(env);
  const auto frames = read_scenario(name);
  EXPECT_FALSE(frames.empty()) << name;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const auto error = apply_scenario_frame(state, services, frames[i]);
    // The streamed text is evaluated only on failure, so *error is not read from an empty
    // optional.
    EXPECT_FALSE(error) << name << " line " << i + 1 << ": " << *error;
  }
  return dump_state(state, services);
}

TEST(StateScenario, ScriptedSessionsMatchTheirDumps) {
  for (const std::string name : {"scenario_live", "scenario_landing"}) {
    const std::string first = run_scenario(name);
    // A second run from scratch must give the same text before the recorded dump is consulted; a
    // difference here points to leftover state or unstable order, not to changed behaviour.
    EXPECT_EQ(first, run_scenario(name)) << name;
    expect_golden(name + ".txt", first);
  }
}

}  // namespace
}  // namespace tavu::state::testing
