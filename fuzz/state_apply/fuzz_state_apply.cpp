// Outside bytes cut into frames (one selector byte, even for a reliable
// frame and odd for an update frame, a 2-byte big-endian length, then the
// JSON payload), decoded and applied to a session state whose local player has
// joined, with the local weapon visuals flown between frames. After every
// frame the state keeps its bounds and its per-aircraft tables agree, and
// the per-frame presentation pass runs.
// Each frame also sends one input for the local aircraft and runs the
// smoothed ownship prediction with a free-running tail; a second state fed
// the same bytes must predict the same pose.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/protocol/downlink_frames.h"
#include "client/state/local_weapons.h"
#include "client/state/ownship_prediction.h"
#include "client/state/presentation_pass.h"
#include "client/state/sent_inputs.h"
#include "client/state/state_services.h"
#include "client/state/reliable_messages.h"
#include "client/state/session_queries.h"
#include "client/state/update_apply.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace tavu;
using fuzzing::check;

void check_bounds(const state::ClientState& s) {
  check(s.feed.entries.size() <= 96);
  check(presentation::pending_input_count(s.ownship.sent_inputs) <= 180);
  check(s.effects.smoke_puffs.size() <= 540);
  check(s.weapons.bomb_impact_markers.size() <= 32);
  for (const auto& [id, trail] : s.fleet.aircraft_trails) check(trail.size() <= 18);
  for (const auto& [id, tick] : s.fleet.aircraft_update_ticks) check(s.fleet.aircraft.contains(id));
  // The presentation: rising track ticks, bounded tracks and trails, never
  // the local aircraft among the presented ones.
  for (const auto& [id, track] : s.presentation.store.tracks) {
    check(track.samples.size() <= 32);
    for (std::size_t i = 1; i < track.samples.size(); ++i) { check(track.samples[i - 1].tick < track.samples[i].tick); }
  }
  for (const auto& [id, trail] : s.presentation.trails)
    check(trail.size() <= 18 && s.presentation.aircraft.contains(id));
  if (const auto local = state::local_aircraft_id(s.session)) check(!s.presentation.aircraft.contains(*local));
}

state::ClientState new_state() {
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/tmp/bundle");
  s.session.local_player_id = "p1";
  state::set_presentation_config(s.presentation, s.effects, presentation::PresentationSmoothing{});
  return s;
}

void apply_frame(state::ClientState& s, state::StateServices& services, bool reliable, std::string_view payload) {
  if (reliable) {
    if (auto frame = protocol::read_reliable_downlink_frame_json(payload)) {
      state::apply_reliable_message(s.session, s.feed, s.weapons, services, std::move(frame->envelope().message));
    }
  } else if (auto frame = protocol::read_update_downlink_frame_json(payload)) {
    state::apply_downlink_frame(s, services, std::move(*frame));
  }
  state::advance_local_weapon_visuals(s.weapons, s.session, s.fleet, services, state::Duration{33'000'000}, nullptr);
  state::update_local_primary_fire(s.weapons, s.session, s.fleet, s.ownship, state::Duration{16'666'667}, true);
  state::request_local_bomb_release(s.weapons, s.session, s.fleet, s.ownship);
  state::present_world_frame(s, services, state::Duration{16'666'667}, *s.presentation.config);
}

// One input sent and the ownship step of the frame, controls from the selector byte.
void predict_frame(state::ClientState& s, std::uint8_t selector, std::uint32_t seq, state::Duration now) {
  protocol::ControlInputState c;
  c.pitch = static_cast<std::int16_t>((selector & 0x0EU) * 2000 - 14000);
  c.roll = static_cast<std::int16_t>((selector >> 4U) * 1500 - 11000);
  c.throttle = static_cast<std::uint8_t>(selector);
  c.fire_primary = (selector & 0x20U) != 0;
  c.fire_secondary = (selector & 0x40U) != 0;
  c.toggle_ignition = (selector & 0x80U) != 0;
  const auto local = state::local_aircraft_id(s.session);
  state::record_sent_input(s.ownship, s.session, s.fleet, seq, local ? std::string(*local) : "ac-1", c);
  state::predict_ownship_smoothed(s.ownship, s.session, s.fleet, now, presentation::LocalCorrectionSmoothing{});
  state::predict_ownship_free_running(s.ownship, s.session, s.fleet, state::Duration{(selector & 0x3FU) * 1'000'000LL},
                                      c, state::Duration{50'000'000});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  state::ClientState s = new_state();
  state::ClientState twin = new_state();
  state::StateServices services = state::StateServices::quiet();
  state::StateServices twin_services = state::StateServices::quiet();
  std::size_t at = 0;
  std::uint32_t frames = 0;
  while (size - at >= 3) {
    const std::uint8_t selector = data[at];
    const bool reliable = (selector & 1U) == 0;
    const std::size_t length = (static_cast<std::size_t>(data[at + 1]) << 8U) | data[at + 2];
    at += 3;
    const std::size_t take = std::min(length, size - at);
    const std::string_view payload(reinterpret_cast<const char*>(data + at), take);
    at += take;
    ++frames;
    const state::Duration now{static_cast<std::int64_t>(frames) * 16'666'667};
    apply_frame(s, services, reliable, payload);
    predict_frame(s, selector, frames, now);
    apply_frame(twin, twin_services, reliable, payload);
    predict_frame(twin, selector, frames, now);
    check_bounds(s);
    check(s.ownship.predicted_ownship == twin.ownship.predicted_ownship);
    check(s.ownship.sent_inputs == twin.ownship.sent_inputs);
  }
  return 0;
}
