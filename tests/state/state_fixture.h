/*
 * Gives tests a session state, services backed by memory, and builders for the records that go
 * into the state. A test sets values and reads event lines through a shared TestEnv, while the put
 * overloads place aircraft and members straight into the state's maps without going through any
 * update code. StateTest ties these together, and a test may still build its own separate
 * environment, state and services from the same helpers.
 */
#pragma once
// A session state, services whose environment and event lines the test
// holds, and small builders for members and aircraft.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/presentation/sent_input_log.h"
#include "client/state/client_state.h"
#include "client/state/state_services.h"

namespace tavu::state::testing {

struct TestEnv {
  // The transparent comparator lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> values;
  std::vector<std::string> lines;
};

inline ClientState make_state(std::string callsign = "ace") {
  return new_client_session_state(std::move(callsign), "local_default", "/tmp/b");
}

// The services read `env->values` and write their event lines to `env->lines`.
inline StateServices make_services(const std::shared_ptr<TestEnv>& env) {
  StateServices s;
  // Each lambda holds its own shared_ptr copy, so the environment lives as long as the services
  // do.
  s.env = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env->values.find(name);
    if (it == env->values.end()) return std::nullopt;
    return it->second;
  };
  s.event_sink = [env](std::string_view line) { env->lines.emplace_back(line); };
  return s;
}

inline AircraftSnapshot aircraft(std::string id, protocol::FixedVec3 position = {}) {
  AircraftSnapshot a;
  a.aircraft_id = std::move(id);
  a.pilot_id = "server-pilot";
  a.is_spawned = true;
  a.position = position;
  a.fuel_remaining_milli = 50000;
  return a;
}

inline SessionMemberSnapshot member(std::string player, std::optional<std::string> aircraft_id = std::nullopt,
                                    std::optional<std::string> side = std::nullopt) {
  SessionMemberSnapshot m;
  m.player_id = std::move(player);
  m.callsign = "cs-" + m.player_id;
  m.aircraft_id = std::move(aircraft_id);
  m.side_id = std::move(side);
  return m;
}

inline void put(ClientState& s, AircraftSnapshot a) {
  // The id is copied out first because the record, id included, is moved into the map. An existing
  // record with the same id is replaced.
  std::string id = a.aircraft_id;
  s.fleet.aircraft.insert_or_assign(std::move(id), std::move(a));
}
inline void put(ClientState& s, SessionMemberSnapshot m) {
  std::string id = m.player_id;
  s.session.members.insert_or_assign(std::move(id), std::move(m));
}

class StateTest : public ::testing::Test {
 protected:
  // The inputs the prediction replays, oldest first.
  std::deque<PendingInput> pending() const { return presentation::pending_inputs(state_.ownship.sent_inputs); }
  void pend_input(PendingInput input) { presentation::add_pending_input(state_.ownship.sent_inputs, std::move(input)); }

  // Declared before services_, whose initializer reads it; members are initialized in declaration
  // order.
  std::shared_ptr<TestEnv> env_ = std::make_shared<TestEnv>();
  ClientState state_ = make_state();
  StateServices services_ = make_services(env_);
};

}  // namespace tavu::state::testing
