/*
 * Turns a scripted session file into frames, applies them one at a time to a client state, and
 * renders the outcome as text. read_scenario keeps the file's order, and apply_scenario_frame must
 * be called in that order, because each frame builds on the state and services left by the one
 * before. dump_state takes both as const, so a dump can be made between frames without disturbing
 * the run.
 */
#include "tests/state/scenario.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

#include "client/protocol/downlink_frames.h"
#include "client/state/reliable_messages.h"
#include "client/state/status_line.h"
#include "client/state/update_apply.h"

namespace tavu::state::testing {

// The path starts at TAVU_TEST_SOURCE_DIR or, when that is unset, at the working directory. A file
// that cannot be opened gives an empty list rather than an error, so the caller has to check for
// that.
std::vector<ScenarioFrame> read_scenario(const std::string& name) {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/state/scenarios/" + name + ".jsonl");
  std::vector<ScenarioFrame> frames;
  std::string line;
  while (std::getline(in, line)) {
    // Skips blank lines and a bare marker; it also keeps substr(2) within range, which would throw
    // on a line shorter than two characters.
    if (line.size() < 3) continue;
    // Any first character other than 'R' makes an update frame; the second character is dropped
    // unchecked.
    frames.push_back({line[0] == 'R', line.substr(2)});
  }
  return frames;
}

// A frame that does not decode returns before anything is applied, so state and services stay as
// they were.
std::optional<std::string> apply_scenario_frame(ClientState& state, StateServices& services,
                                                const ScenarioFrame& frame) {
  if (frame.reliable) {
    auto decoded = protocol::read_reliable_downlink_frame_json(frame.json);
    if (!decoded) return decoded.error().display();
    apply_reliable_message(state.session, state.feed, state.weapons, services, std::move(decoded->envelope().message));
    return std::nullopt;
  }
  auto decoded = protocol::read_update_downlink_frame_json(frame.json);
  if (!decoded) return decoded.error().display();
  apply_downlink_frame(state, services, std::move(*decoded));
  return std::nullopt;
}

std::string dump_state(const ClientState& state, const StateServices& services) {
  std::string out = "status " + format_session_status_line(state.session, state.fleet) + "\n";
  for (const FeedEntry& e : state.feed.entries) {
    out += fmt::format("feed {}|{}|{}\n", e.key, static_cast<int>(e.kind), e.text);
  }
  out += "cues";
  for (const AudioCue& c : services.audio_cues) out += fmt::format(" ({},{})", c.kind, c.value);
  out += "\n";
  for (const auto& [id, a] : state.fleet.aircraft) {
    // A missing update tick prints as "none", which keeps it distinct from a recorded tick of 0.
    const auto tick = state.fleet.aircraft_update_ticks.find(id);
    out += fmt::format(
        "aircraft {} pilot={} at={},{},{} update_tick={} crashed={} smoke={}\n", id, a.pilot_id, a.position.x,
        a.position.y, a.position.z,
        tick == state.fleet.aircraft_update_ticks.end() ? std::string("none") : std::to_string(tick->second),
        a.status.crashed ? 1 : 0, a.status.smoke_present ? 1 : 0);
  }
  out += fmt::format("counts puffs={} plumes={} visuals={} markers={} deferred={}+{} resets={}\n",
                     state.effects.smoke_puffs.size(), state.effects.crash_plumes.size(),
                     state.weapons.local_shot_visuals.size(), state.weapons.bomb_impact_markers.size(),
                     state.effects.deferred_weapon_events.size(), state.effects.deferred_presentation_events.size(),
                     state.session.session_reset_count);
  return out;
}

}  // namespace tavu::state::testing
