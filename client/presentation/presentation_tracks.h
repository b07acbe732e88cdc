#pragma once
// The per-aircraft sample tracks: how samples enter them after a full
// aircraft state or a movement update, when tracks go, and how member labels
// are carried into the buffered samples.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/presentation/presentation_types.h"
#include "client/protocol/aircraft_snapshot.h"
#include "client/protocol/session_member.h"

namespace tavu::presentation {

// A track whose newest sample is more than this many ticks behind a movement
// update is removed (30 s).
inline constexpr std::uint32_t kTrackStaleTicks = 1800;

TrackSample make_track_sample(std::uint32_t tick, const protocol::AircraftSnapshot& aircraft);

// True when the sample was dropped (not newer than the track's newest one).
bool insert_track_sample(PresentationTrack& track, TrackSample sample);

// Samples every aircraft of a full aircraft state and removes the tracks of
// aircraft it no longer lists.
PresentationTimingRecord push_track_samples_after_update(PresentationTimingRecord report, PresentationStore& store,
                                                         std::uint32_t tick,
                                                         std::optional<std::string_view> local_aircraft_id,
                                                         const TextKeyMap<protocol::AircraftSnapshot>& aircraft);

// Samples the aircraft a movement update carried (as applied, in order) and
// removes empty and stale tracks.
PresentationTimingRecord push_track_samples_after_movement(PresentationTimingRecord report, PresentationStore& store,
                                                           std::uint32_t tick,
                                                           std::optional<std::string_view> local_aircraft_id,
                                                           std::span<const protocol::AircraftSnapshot> applied);

// What one update did to the tracks, for the timing record. An update that
// sampled nothing names only its tick and the local aircraft.
struct TrackUpdateCounts {
  std::uint32_t tick = 0;
  // The update carried every aircraft (not a movement subset).
  bool full_aircraft_state = false;
  std::uint32_t aircraft_in_frame = 0;
  std::uint32_t inserted = 0;
  std::uint32_t dropped = 0;
  std::uint32_t expired = 0;
  std::optional<LocalStepFigures> local_step{};
  std::optional<std::string_view> local_aircraft_id{};
};

// Fills the timing record from what the update did and the store's tracks.
PresentationTimingRecord update_track_timing_stats(PresentationTimingRecord report, const PresentationStore& store,
                                                   TrackUpdateCounts update);

// A track removed because its aircraft's life ended, counted in the record.
void add_lifecycle_removal(PresentationTimingRecord& report);
// `count` tracks removed by a session reset, counted in the record.
void add_session_reset_removals(PresentationTimingRecord& report, std::uint32_t count);

// The local aircraft's step from its previous newest sample to the new one.
LocalStepFigures local_step_figures(const TrackSample& previous, const TrackSample& current);

// Copies the record's pilot, type and model into every sample of its track.
void relabel_track_samples(PresentationStore& store, const protocol::AircraftSnapshot& aircraft);

void set_track_labels(protocol::AircraftSnapshot& aircraft, std::string label, protocol::AircraftFamily type,
                      std::string model_key);

struct MemberAircraftLabel {
  std::string aircraft_id;
  std::string label;
  protocol::AircraftFamily type = protocol::AircraftFamily::Launch;
  std::string model_key;
};

// A label only for a member with an aircraft and the side "side_a" or "side_b".
std::optional<MemberAircraftLabel> member_aircraft_label(const protocol::SessionMemberSnapshot& member);

// The labelled members' labels onto their aircraft, the aircraft's buffered
// samples and its presented copy.
void relabel_member_aircraft(TextKeyMap<protocol::AircraftSnapshot>& aircraft,
                             TextKeyMap<protocol::AircraftSnapshot>& presented, PresentationStore& store,
                             const TextKeyMap<protocol::SessionMemberSnapshot>& members);

}  // namespace tavu::presentation
