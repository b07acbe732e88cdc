/*
 * Walks the fleet once per call, comparing each aircraft's probe mask with the one stored in its
 * latch to find new ground contact. Latches are released and masks remembered for the whole fleet,
 * but only the local aircraft can queue the cue, set its latch or write the optional trace line.
 */
#include "client/state/ground_contact.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

#include "client/state/attribution_trace.h"
#include "client/state/session_queries.h"
#include "support/env.h"
#include "support/text.h"

namespace tavu::state {
namespace {

// Horizontal speed for the trace, rounded and held within 32 bits; an undefined result reads as 0.
std::int64_t speed_2d(const FixedVec3& v) {
  const double h = std::hypot(static_cast<double>(v.x), static_cast<double>(v.y));
  if (std::isnan(h)) return 0;
  const double r = std::round(h);
  if (r >= 2147483647.0) return 2147483647;
  return static_cast<std::int64_t>(r);
}

}  // namespace

void update_ground_contact_audio(AircraftRecord& fleet, const SessionRecord& session, StateServices& services) {
  std::optional<std::string> local_id;
  if (auto id = local_aircraft_id(session)) local_id = std::string(*id);
  presentation::TextKeySet seen;
  for (const auto& [id, a] : fleet.aircraft) {
    seen.insert(id);
    // Indexing creates a fresh latch the first time an aircraft is seen.
    GroundContactLatch& latch = fleet.ground_contact_latches[id];
    const std::uint8_t mask = a.ground_contact_probe_mask;
    const bool latched_before = latch.latched;
    const std::uint8_t prev = latch.previous_mask;
    bool reset = false;
    if (mask == 0 && a.height_above_ground_mm >= kGroundContactReleaseHeightMm) {
      latch.latched = false;
      reset = true;
    }
    if (local_id && *local_id == a.aircraft_id) {
      const bool latched_after_reset = latch.latched;
      // Keeps the bits that are set now, were clear before, and lie in the low two. With a
      // previous mask of 0b001 and a current one of 0b111 this gives 0b010; the third bit never
      // causes a squeak.
      const auto forward = static_cast<std::uint8_t>(mask & ~prev & 0b11U);
      bool queued = false;
      if (forward != 0 && !latch.latched) {
        services.audio_cues.push_back({kCueWheelContact, 0});
        latch.latched = true;
        queued = true;
      }
      const auto flag = services.env ? support::env_text(services.env, kGroundContactTraceVariable) : std::nullopt;
      if (env_flag_opt_in(flag)) {
        const FixedVec3& v = a.linear_velocity;
        write_state_event_line(
            services, fmt::format("ground_contact_audio_trace tick={} aircraft={} prev_mask={} current_mask={} "
                                  "newly_active_forward={} latched_before={} reset_latch={} latched_after_reset={} "
                                  "queued={} latched_after={} agl_mm={} velocity_mmps={},{},{} speed_2d_mmps={} "
                                  "engine_spool_milli={} ignition={} throttle={}",
                                  session.tick, support::escape_log_value(a.aircraft_id), prev, mask, forward,
                                  latched_before ? 1 : 0, reset ? 1 : 0, latched_after_reset ? 1 : 0, queued ? 1 : 0,
                                  latch.latched ? 1 : 0, a.height_above_ground_mm, v.x, v.y, v.z, speed_2d(v),
                                  a.engine_spool_power_milli, a.ignition_on ? 1 : 0, a.controls.throttle));
      }
    }
    // Stored for remote aircraft too, so one that becomes the local aircraft while standing on its
    // wheels does not count them as new contact.
    latch.previous_mask = mask;
  }
  // Drops latches of aircraft that have left the fleet, so a returning id starts afresh.
  std::erase_if(fleet.ground_contact_latches, [&](const auto& e) { return !seen.contains(e.first); });
}

}  // namespace tavu::state
