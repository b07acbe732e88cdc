/*
 * Feeds received aircraft states into per-aircraft tracks, removes tracks that have ended, and
 * keeps the labels inside buffered samples up to date. Both push functions take the same path:
 * sample each record, drop tracks, then hand the counts to update_track_timing_stats, which must
 * see the store in its final state. insert_track_sample keeps the ticks of a track strictly
 * increasing, and the code that compares a track's first and last tick depends on that.
 * Relabelling changes identity fields only, never ticks or motion.
 */
#include "client/presentation/presentation_tracks.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "client/presentation/attitude_math.h"
#include "client/presentation/presentation_timing.h"
#include "client/protocol/orientation_basis.h"
#include "client/protocol/tick_time.h"
#include "client/protocol/wire_rules.h"
#include "core/fixed_math.h"

namespace tavu::presentation {
namespace {

using protocol::AircraftSnapshot;

// A change in one of these flags marks a break in the motion. It sets the track's reset tick and
// is reported in the local step.
bool semantic_flags_differ(const AircraftSnapshot& a, const AircraftSnapshot& b) {
  return a.is_spawned != b.is_spawned || a.status.fatal != b.status.fatal || a.status.crashed != b.status.crashed;
}

double distance_mm(const protocol::FixedVec3& a, const protocol::FixedVec3& b) {
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  const double dz = static_cast<double>(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The shorter way round between two angles, from 0 to 180000. For 359000 and 1000 the difference
// 358000 becomes 538000 % 360000 = 178000, then -2000, so the result is 2000.
std::int32_t wrapped_abs_mdeg(std::int32_t a, std::int32_t b) {
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  std::int64_t w = (d + 180000) % 360000;
  // The remainder of a negative number is negative in C++, so it is lifted into 0 to 359999 before
  // the shift back.
  if (w < 0) w += 360000;
  w -= 180000;
  return static_cast<std::int32_t>(w < 0 ? -w : w);
}

LocalAircraftState state_of(const AircraftSnapshot& a) {
  LocalAircraftState s;
  s.position = a.position;
  s.attitude = a.attitude;
  s.velocity = a.linear_velocity;
  s.angular_rates = a.angular_velocity;
  // Filled whether or not the snapshot has an orientation of its own; local_step_figures reports
  // that presence separately.
  s.basis = protocol::orientation_basis_from_attitude(a);
  s.agl_mm = a.height_above_ground_mm;
  s.spool = a.engine_spool_power_milli;
  s.control_pitch = a.controls.pitch;
  s.control_roll = a.controls.roll;
  s.control_yaw = a.controls.yaw;
  s.control_throttle = a.controls.throttle;
  s.probe_mask = a.ground_contact_probe_mask;
  s.spawned = a.is_spawned;
  s.fatal = a.status.fatal;
  s.crashed = a.status.crashed;
  s.ignition = a.ignition_on;
  return s;
}

// One sample into its track, counted; the local aircraft's step is kept when
// its track already had a sample.
struct SampleCounts {
  // Each sampled record is then either inserted or dropped, so those two counts sum to this one
  // unless a counter saturates.
  std::uint32_t sampled = 0;
  std::uint32_t inserted = 0;
  std::uint32_t dropped = 0;
  std::optional<LocalStepFigures> local_step;
};

void sample_one(PresentationStore& store, std::uint32_t tick, std::optional<std::string_view> local_id,
                const AircraftSnapshot& aircraft, SampleCounts& counts) {
  core::increment_saturating(counts.sampled);
  TrackSample sample = make_track_sample(tick, aircraft);
  // Creates the track when the aircraft is new. It does not stay empty, because the first sample
  // of a track is always accepted.
  PresentationTrack& track = store.tracks[aircraft.aircraft_id];
  // Must run before the insert, while back() is still the previous newest sample and the new one
  // has not been moved away. The step is also kept when the insert then drops the sample; its tick
  // gap is 0 in that case.
  if (local_id && *local_id == aircraft.aircraft_id && !track.samples.empty()) {
    counts.local_step = local_step_figures(track.samples.back(), sample);
  }
  if (insert_track_sample(track, std::move(sample))) {
    core::increment_saturating(counts.dropped);
  } else {
    core::increment_saturating(counts.inserted);
  }
}

}  // namespace

TrackSample make_track_sample(std::uint32_t tick, const AircraftSnapshot& aircraft) {
  // The sample holds its own copy of the snapshot, so later label changes reach it only through
  // relabel_track_samples.
  return TrackSample{aircraft.aircraft_id, aircraft, tick};
}

bool insert_track_sample(PresentationTrack& track, TrackSample sample) {
  if (!track.samples.empty()) {
    const TrackSample& newest = track.samples.back();
    // An equal tick is dropped as well, so the first sample of a tick stays: after 100, another
    // 100 is refused and 101 enters.
    if (newest.tick >= sample.tick) return true;
    // Compared before the push, while the last element is still the predecessor. A track's first
    // sample has none and sets no reset tick, and a later break overwrites an earlier one.
    if (semantic_flags_differ(newest.snapshot, sample.snapshot)) track.semantic_reset_tick = sample.tick;
  }
  track.samples.push_back(std::move(sample));
  while (track.samples.size() > kTrackSampleLimit) track.samples.pop_front();
  return false;
}

namespace {

// Drops the tracks `gone` picks; returns how many went.
template <typename Gone>
std::uint32_t drop_tracks(PresentationStore& store, Gone gone) {
  std::uint32_t dropped = 0;
  for (auto it = store.tracks.begin(); it != store.tracks.end();) {
    if (gone(*it)) {
      // erase returns the next entry. The erased iterator must not be advanced, so only the other
      // branch increments.
      it = store.tracks.erase(it);
      core::increment_saturating(dropped);
    } else {
      ++it;
    }
  }
  return dropped;
}

}  // namespace

PresentationTimingRecord push_track_samples_after_update(PresentationTimingRecord report, PresentationStore& store,
                                                         std::uint32_t tick,
                                                         std::optional<std::string_view> local_aircraft_id,
                                                         const TextKeyMap<AircraftSnapshot>& aircraft) {
  SampleCounts counts;
  // Tracks are keyed by the record's aircraft_id, while the drop below looks up the map's key. The
  // two must be equal, or a track just sampled is removed again.
  for (const auto& [id, record] : aircraft) sample_one(store, tick, local_aircraft_id, record, counts);
  // A full state replaces the set of aircraft: tracks of the others go.
  const std::uint32_t expired = drop_tracks(store, [&](const auto& entry) { return !aircraft.contains(entry.first); });
  return update_track_timing_stats(std::move(report), store,
                                   {.tick = tick,
                                    .full_aircraft_state = true,
                                    .aircraft_in_frame = counts.sampled,
                                    .inserted = counts.inserted,
                                    .dropped = counts.dropped,
                                    .expired = expired,
                                    .local_step = std::move(counts.local_step),
                                    .local_aircraft_id = local_aircraft_id});
}

PresentationTimingRecord push_track_samples_after_movement(PresentationTimingRecord report, PresentationStore& store,
                                                           std::uint32_t tick,
                                                           std::optional<std::string_view> local_aircraft_id,
                                                           std::span<const AircraftSnapshot> applied) {
  // Taken before sampling, which can add tracks for new aircraft.
  const std::uint32_t tracks_before = core::clamp_u32(store.tracks.size());
  // An aircraft may occur more than once in the update but must be subtracted only once below. The
  // views point into the applied records, which outlive the set.
  std::set<std::string_view> distinct;
  SampleCounts counts;
  for (const AircraftSnapshot& record : applied) {
    distinct.insert(record.aircraft_id);
    sample_one(store, tick, local_aircraft_id, record, counts);
  }
  const std::uint32_t expired = drop_tracks(store, [&](const auto& entry) {
    const auto& samples = entry.second.samples;
    // The first comparison keeps the unsigned subtraction from wrapping when the update is older
    // than the newest sample. With a newest sample at 200, tick 2000 is 1800 behind and keeps the
    // track; tick 2001 removes it.
    return samples.empty() || (tick > samples.back().tick && tick - samples.back().tick > kTrackStaleTicks);
  });
  // Tracks the update neither carried nor removed: 10 before, 4 aircraft carried and 1 expired
  // leave 5. Saturation holds the result at 0 when the update names more aircraft than there were
  // tracks.
  const std::uint32_t retained =
      core::sat_sub_u32(core::sat_sub_u32(tracks_before, core::clamp_u32(distinct.size())), expired);
  report = update_track_timing_stats(std::move(report), store,
                                     {.tick = tick,
                                      .aircraft_in_frame = counts.sampled,
                                      .inserted = counts.inserted,
                                      .dropped = counts.dropped,
                                      .expired = expired,
                                      .local_step = std::move(counts.local_step),
                                      .local_aircraft_id = local_aircraft_id});
  // Set after the call above, which does not touch these four fields.
  report.movement_omitted_aircraft_retained = retained;
  report.history_retained_due_to_lod_omission = retained;
  report.histories_expired_stale_timeout = expired;
  report.history_removed_stale_timeout = expired;
  return report;
}

void add_lifecycle_removal(PresentationTimingRecord& report) {
  // One removal shows in the overall count and in both counters for its cause, so the three have
  // to move together.
  core::increment_saturating(report.expired_histories);
  core::increment_saturating(report.histories_expired_lifecycle_removed);
  core::increment_saturating(report.history_removed_lifecycle);
}

void add_session_reset_removals(PresentationTimingRecord& report, std::uint32_t count) {
  report.expired_histories = core::sat_add_u32(report.expired_histories, count);
  report.histories_expired_session_reset = core::sat_add_u32(report.histories_expired_session_reset, count);
  report.history_removed_session_reset = core::sat_add_u32(report.history_removed_session_reset, count);
}

// Compares two samples of the same aircraft, the older one first. Besides the raw step it measures
// how far the new position lies from the old one carried along its own velocity, which separates
// steady flight from a jump.
LocalStepFigures local_step_figures(const TrackSample& previous, const TrackSample& current) {
  const AircraftSnapshot& a = previous.snapshot;
  const AircraftSnapshot& b = current.snapshot;
  LocalStepFigures f;
  f.local_aircraft = current.aircraft_id;
  f.local_previous_tick = previous.tick;
  f.local_current_tick = current.tick;
  // A sample that is not newer gives gap 0; nothing is then carried, and the dead-reckoning error
  // equals the raw step.
  f.local_tick_gap = current.tick > previous.tick ? current.tick - previous.tick : 0;
  f.local_raw_step_mm = distance_mm(a.position, b.position);
  auto carried = [gap = static_cast<std::int64_t>(f.local_tick_gap)](std::int32_t p, std::int32_t v) {
    // A gap of 3 ticks at 20000 mm/s carries 1000 mm, so a straight step of 1050 mm leaves an
    // error of 50.
    return core::clamp_i32(static_cast<std::int64_t>(p) + gap * v / protocol::kTickRateHz);
  };
  const protocol::FixedVec3 reckoned{carried(a.position.x, a.linear_velocity.x),
                                     carried(a.position.y, a.linear_velocity.y),
                                     carried(a.position.z, a.linear_velocity.z)};
  f.local_dead_reckon_error_mm = distance_mm(b.position, reckoned);
  // The same distance formula applied to velocities, so the result is in mm/s.
  f.local_velocity_delta_mmps = distance_mm(b.linear_velocity, a.linear_velocity);
  // The largest change on a single axis, not a combined rotation.
  f.local_attitude_delta_mdeg =
      std::max({wrapped_abs_mdeg(a.attitude.pitch, b.attitude.pitch),
                wrapped_abs_mdeg(a.attitude.roll, b.attitude.roll), wrapped_abs_mdeg(a.attitude.yaw, b.attitude.yaw)});
  const auto basis_a = protocol::orientation_basis_from_attitude(a);
  const auto basis_b = protocol::orientation_basis_from_attitude(b);
  // Near vertical pitch, roll and yaw can swing widely while the aircraft hardly turns; the angles
  // between the basis axes show the real rotation.
  f.local_orientation_basis_delta_mdeg =
      std::max({vector_angle_mdeg(basis_a.right, basis_b.right), vector_angle_mdeg(basis_a.forward, basis_b.forward),
                vector_angle_mdeg(basis_a.up, basis_b.up)});
  f.previous_basis_present = a.orientation.has_value();
  f.current_basis_present = b.orientation.has_value();
  f.local_semantic_reset = semantic_flags_differ(a, b) ? 1 : 0;
  f.previous = state_of(a);
  f.current = state_of(b);
  return f;
}

void relabel_track_samples(PresentationStore& store, const AircraftSnapshot& aircraft) {
  auto it = store.tracks.find(aircraft.aircraft_id);
  // An aircraft without a track has nothing to relabel, and none is created.
  if (it == store.tracks.end()) return;
  for (TrackSample& sample : it->second.samples) {
    sample.snapshot.pilot_id = aircraft.pilot_id;
    sample.snapshot.aircraft_type = aircraft.aircraft_type;
    sample.snapshot.aircraft_profile_id = aircraft.aircraft_profile_id;
  }
}

void set_track_labels(AircraftSnapshot& aircraft, std::string label, protocol::AircraftFamily type,
                      std::string model_key) {
  // The label is stored as the pilot id, which relabel_track_samples then copies into the samples.
  aircraft.pilot_id = std::move(label);
  aircraft.aircraft_type = type;
  aircraft.aircraft_profile_id = std::move(model_key);
}

std::optional<MemberAircraftLabel> member_aircraft_label(const protocol::SessionMemberSnapshot& member) {
  // Both ids are dereferenced below, so a member lacking either gets no label.
  if (!member.aircraft_id || !member.side_id) return std::nullopt;
  const auto model = protocol::side_aircraft_profile_id(*member.side_id);
  if (!model) return std::nullopt;
  // The member's player id becomes the label. The model follows from the side alone, and the
  // family is Launch for every member.
  return MemberAircraftLabel{*member.aircraft_id, member.player_id, protocol::AircraftFamily::Launch,
                             std::string(*model)};
}

void relabel_member_aircraft(TextKeyMap<AircraftSnapshot>& aircraft, TextKeyMap<AircraftSnapshot>& presented,
                             PresentationStore& store, const TextKeyMap<protocol::SessionMemberSnapshot>& members) {
  // The members have their own key, so the labels are indexed again by aircraft id for the lookup
  // below.
  TextKeyMap<MemberAircraftLabel> labels;
  for (const auto& [key, member] : members) {
    if (auto label = member_aircraft_label(member)) {
      // Copied out first, because the label that holds this id is moved in the same call.
      std::string id = label->aircraft_id;
      // When two members name the same aircraft, the later one in key order wins.
      labels.insert_or_assign(std::move(id), std::move(*label));
    }
  }
  // Without labels, no aircraft, sample or presented record is touched.
  if (labels.empty()) return;
  // Each aircraft's samples and presented record follow its new labels; the
  // aircraft are independent, so one pass does it.
  for (auto& [id, a] : aircraft) {
    auto it = labels.find(a.aircraft_id);
    if (it == labels.end()) continue;
    set_track_labels(a, it->second.label, it->second.type, it->second.model_key);
    // Must follow set_track_labels, since it copies the labels from the updated record.
    relabel_track_samples(store, a);
    // The presented copy may be missing; the record and its samples are relabelled all the same.
    if (auto p = presented.find(a.aircraft_id); p != presented.end()) {
      p->second.pilot_id = a.pilot_id;
      p->second.aircraft_type = a.aircraft_type;
      p->second.aircraft_profile_id = a.aircraft_profile_id;
    }
  }
}

}  // namespace tavu::presentation
