// Every record kind written from fixed records and compared with its golden
// text; the long lines also have their key order checked against the list.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/diagnostics/auth_status.h"
#include "client/diagnostics/client_health.h"
#include "client/diagnostics/frame_phase_log.h"
#include "client/diagnostics/gun_timing.h"
#include "client/diagnostics/local_feel_trace.h"
#include "client/diagnostics/net_timing_log.h"
#include "client/diagnostics/presentation_log.h"
#include "client/diagnostics/render_timing.h"
#include "client/diagnostics/update_timing.h"
#include "tests/common/temp_folder.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

using namespace diag_test;

// Builds fixed diagnostic records in code, passes them to the real writers and compares the text
// that comes out with stored golden text. File logs are opened under the fixture's root_ folder
// and read back from there, while the health, gun and render writers print into a captured error
// stream, and the auth status comes back as strings. The times come from base_instant() plus fixed
// offsets, so the text does not depend on the clock. Checks on line counts, key order and chosen
// values run ahead of the whole-text comparison and name the rule that a changed golden text would
// only show as a difference.
class DiagGoldenLines : public testing_files::TempFolder {};

// Collects the key names of one record line in written order, leaving out the record name before
// the first space. It relies on values holding no spaces: a space inside a value would start a
// false key. A line without a space gives an empty list.
std::vector<std::string> keys_of(const std::string& line) {
  std::vector<std::string> keys;
  std::size_t pos = line.find(' ');
  while (pos != std::string::npos) {
    // The key lies between the space and the next equals sign. In "frame_phase t=12.3 view=3d" the
    // first space is at 11 and the sign at 13, so one character from 12 on is taken, giving "t".
    // If no sign follows, eq is npos, the rest of the line becomes the last key and the next
    // search ends the loop.
    const std::size_t eq = line.find('=', pos);
    keys.push_back(line.substr(pos + 1, eq - pos - 1));
    // The search goes on from the equals sign, not from the space just used, which would be found
    // again and keep the loop from ending.
    pos = line.find(' ', eq);
  }
  return keys;
}

// Makes a movement update whose content is its tick and its two list sizes. The aircraft entries
// keep their default values, and the events are filled with crash events.
protocol::UpdateDownlinkFrame movement(std::uint32_t tick, std::size_t aircraft, std::size_t events) {
  protocol::SessionMovementUpdate update;
  update.t = tick;
  update.a.resize(aircraft);
  update.e.resize(events, protocol::AuthoritativeEvent{protocol::AircraftCrashedEvent{}});
  return protocol::UpdateDownlinkFrame{std::move(update)};
}

TEST_F(DiagGoldenLines, NetTimingTicks) {
  auto log = test_log<NetTimingLog>(root_ / "net.log");
  // One tracker serves both records below, so the first sample of the second record can still be
  // measured against the update at tick 100. A new tracker per record would print none for its
  // gaps.
  UpdateArrivalTracker tracker{.base = base_instant()};
  const WallTime wall{std::chrono::milliseconds(1'765'700'000'123)};
  std::vector<UpdateTimingSample> samples;
  FrameDrainCounters counters;

  // The run's first update: no gaps yet.
  const auto first = movement(100, 2, 0);
  // Counting comes before sampling, because the sample is given counters.update_frames as its
  // place in the frame. Counting first makes that place start at 1, not 0.
  count_update_frame(counters, first);
  // The result is dereferenced without a test, so each frame passed here has to yield a sample, as
  // these movement updates do. The update arrives at 40 ms and is drained at 41.5 ms, a wait of
  // 1.5 ms.
  samples.push_back(*update_timing_sample(tracker, first, base_instant() + 40ms, wall, base_instant() + 41'500us,
                                          wall + 1ms, counters.update_frames));
  write_net_timing_record(log, samples, 16'667'000ns, counters, 1'200us);

  // Three updates in one frame, the second 3 ticks behind the first.
  samples.clear();
  // The counters are per frame. Without this reset the second record would report 4 drained
  // updates, and its frame_update_index would start at 2.
  counters = {};
  counters.reliable_frames = 2;
  // The middle tick goes backwards, 100 after 103, to show that the gap is signed: the third line
  // must say -3 and not wrap round as an unsigned difference would.
  const std::uint32_t ticks[] = {103, 100, 104};
  for (int i = 0; i < 3; ++i) {
    // The list sizes change from pass to pass: 3, 0 and 3 aircraft with 0, 1 and 2 events. An
    // empty aircraft list must still give a sample and a line.
    const auto frame = movement(ticks[i], i == 1 ? 0 : 3, static_cast<std::size_t>(i));
    count_update_frame(counters, frame);
    const Instant arrival = base_instant() + 90ms + i * 4ms;
    // The three updates arrive at 90, 94 and 98 ms but are drained together at 105 ms, so they
    // wait 15, 11 and 7 ms.
    samples.push_back(*update_timing_sample(tracker, frame, arrival, wall + 50ms + i * 4ms, base_instant() + 105ms,
                                            wall + 65ms, counters.update_frames));
  }
  write_net_timing_record(log, samples, 33'400us, counters, 2'050us);

  // The log object is still open here, so a record has to be in the file by the time its write
  // call returns. A writer that kept text back until it was closed would fail this test.
  const std::string text = read_text(root_ / "net.log");
  const auto lines = lines_of(text);
  // One line per sample: one from the first record and three from the second. ASSERT is used
  // because the checks below index into lines, which would run past the end if the count were
  // short.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(" tick_gap=none network_receive_gap_ms=none main_drain_gap_ms=none "), std::string::npos);
  EXPECT_NE(lines[0].find(" wall_gap_ms=none "), std::string::npos);
  EXPECT_NE(lines[2].find(" tick_gap=-3 "), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    // The drained counts are the frame's totals, taken after the loop, so the first of the three
    // lines already says 3. Only frame_update_index differs from line to line.
    EXPECT_NE(lines[1 + i].find(fmt::format(" update_frames_drained=3 tick_frames_drained=3 ")), std::string::npos);
    EXPECT_NE(lines[1 + i].find(fmt::format(" frame_update_index={} ", i + 1)), std::string::npos);
  }
  expect_golden("net_timing_tick.txt", text);
}

TEST_F(DiagGoldenLines, FramePhaseLineHas158KeysInOrder) {
  auto log = test_log<FramePhaseLog>(root_ / "phase.log");
  const FrameTimingRecord record = sample_frame_record();
  const OwnshipPresentationDiagnostics ownship = sample_ownship();
  // identity_signals, lifecycle_crashes and damage_signals have no key in the expected list, so
  // filling them in must not add anything to the line. The list also puts tick_frames ahead of
  // snapshot_frames, the reverse of the order here, and their values 4 and 0 differ, so swapping
  // them would change the golden text.
  FrameDrainCounters counters{.reliable_frames = 1,
                              .update_frames = 4,
                              .ownship_movement_updates_coalesced = 1,
                              .local_control_frames = 2,
                              .snapshot_frames = 0,
                              .tick_frames = 4,
                              .authoritative_events = 5,
                              .identity_signals = 99,
                              .lifecycle_signals = 6,
                              .combat_signals = 7,
                              .lifecycle_crashes = 1,
                              .damage_signals = 2};
  ServerUpdateSummary with_samples;
  // The first sample leaves both gaps unset and has the longer drain delay, 3.3 ms. The second has
  // the gaps and a delay of 1.2 ms. The summary's maxima therefore have to come from different
  // samples, and an unset gap must not hide a set one.
  UpdateTimingSample a;
  a.server_tick = 500;
  a.main_drain_delay = 3'300us;
  UpdateTimingSample b;
  b.server_tick = 503;
  b.network_receive_gap = 49'900us;
  b.main_drain_gap = 50'100us;
  b.main_drain_delay = 1'200us;
  const UpdateTimingSample both[] = {a, b};
  summarize_entry_window(with_samples, both);
  ServerUpdateSummary without;
  // An empty window is summarized as well, rather than using a summary that was never filled. Its
  // ticks and gaps print as none, but its largest drain delay prints as 0.0.
  summarize_entry_window(without, {});

  // The inputs point at the record, counters, summary and ownship values, so those must outlive
  // both writes. The second line is made by pointing the same inputs at other objects; whatever is
  // not changed, the time included, is the same in both lines.
  FramePhaseInputs in{.now = base_instant() + 12'345'678us,
                      .frame_interval = 16'700us,
                      .record = &record,
                      .counters = &counters,
                      .summary = &with_samples,
                      .populations = {6, 1, 2, 40, 3, 12, 9},
                      .map_view = false,
                      .camera = 2,
                      .replicated_tick = 503,
                      .ownship = &ownship,
                      .presentation_delay_ms = 83};
  write_frame_phase_record(log, in);
  // The map view with the last camera, no samples and no delay; active longer than the interval.
  FrameTimingRecord slow = record;
  // 40 ms of active time against an interval of 16.7 ms would leave an idle wait of -23.3 ms. The
  // line must print 0.0 instead.
  slow.active = ms_span(40);
  in.record = &slow;
  in.summary = &without;
  in.map_view = true;
  in.camera = 3;
  in.presentation_delay_ms = std::nullopt;
  write_frame_phase_record(log, in);

  const std::string text = read_text(root_ / "phase.log");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  // The order here is the order in the line, and it is part of the format. A new key has to go in
  // at the same position as in the writer, and the count below, the test's name and the golden
  // text change with it.
  const std::vector<std::string> expected_keys{"t",
                                               "view",
                                               "camera",
                                               "replicated_tick",
                                               "local_input_next_seq",
                                               "local_input_ack_seq",
                                               "local_inputs_pending",
                                               "local_prediction_dropped",
                                               "oldest_unacked_input_age_ms",
                                               "latest_ack_age_ms",
                                               "latest_ack_rtt_ms",
                                               "free_running_ownship",
                                               "ownship_pose_source",
                                               "ownship_pending_sent_inputs",
                                               "ownship_latest_sent_seq",
                                               "ownship_latest_acked_seq",
                                               "ownship_tail_lead_ms",
                                               "ownship_tail_steps",
                                               "ownship_tail_capped",
                                               "ownship_authoritative_pose_age_ms",
                                               "ownship_visual_pose_age_ms",
                                               "ownship_frames_since_pose_changed",
                                               "ownship_visual_delta_pos_mm",
                                               "ownship_visual_delta_attitude_mdeg",
                                               "ownship_visual_delta_rotation_mdeg",
                                               "ownship_orientation_basis",
                                               "ownship_subtick_eff_age_us",
                                               "ownship_subtick_reanchored",
                                               "ownship_subtick_residual_mdeg",
                                               "ownship_subtick_residual_mm",
                                               "current_sampled_input_age_ms",
                                               "last_control_sent_age_ms",
                                               "control_sent_interval_ms",
                                               "local_correction_enabled",
                                               "local_correction_active",
                                               "local_correction_started",
                                               "local_correction_snapped",
                                               "local_correction_ack_trimmed",
                                               "local_correction_offset_mm",
                                               "local_correction_offset_attitude_mdeg",
                                               "local_correction_remaining_ms",
                                               "local_correction_blend_ms",
                                               "local_correction_error_mm",
                                               "local_correction_error_attitude_mdeg",
                                               "local_prediction_lead_mm",
                                               "local_prediction_lead_attitude_mdeg",
                                               "frame_ms",
                                               "active_ms",
                                               "idle_wait_ms",
                                               "input_ms",
                                               "network_ms",
                                               "control_ms",
                                               "scene_ms",
                                               "overlay_ms",
                                               "title_ms",
                                               "present_ms",
                                               "reliable_frames",
                                               "update_frames",
                                               "ownship_movement_updates_coalesced",
                                               "local_control_frames",
                                               "tick_frames",
                                               "snapshot_frames",
                                               "authoritative_events",
                                               "lifecycle_signals",
                                               "combat_signals",
                                               "server_update_samples",
                                               "server_update_min_tick",
                                               "server_update_max_tick",
                                               "server_update_tick_span",
                                               "max_network_receive_gap_ms",
                                               "max_main_drain_gap_ms",
                                               "max_main_drain_delay_ms",
                                               "aircraft",
                                               "smoke_aircraft",
                                               "crashed_aircraft",
                                               "smoke_puffs",
                                               "crash_plumes",
                                               "projectiles",
                                               "bomb_decals",
                                               "scene_tracked_ms",
                                               "scene_untracked_ms",
                                               "tris_submitted",
                                               "tris_rasterized",
                                               "depth_spans",
                                               "depth_pixel_tests",
                                               "depth_pixel_writes",
                                               "terrain_depth_spans",
                                               "terrain_depth_pixel_tests",
                                               "terrain_depth_pixel_writes",
                                               "terrain_depth_fast_pixels",
                                               "terrain_depth_fast_eligible_pixels",
                                               "terrain_depth_slow_existing_depth_pixels",
                                               "terrain_depth_slow_color_plane_pixels",
                                               "framebuffer_blits",
                                               "terrain_cells",
                                               "terrain_raw_cells",
                                               "terrain_far_lod_cells",
                                               "terrain_ring1_cells",
                                               "terrain_ring1_pinned_cells",
                                               "ring1_block_builds",
                                               "ring_stitched_quads",
                                               "ring_fine_adds",
                                               "ring_fine_removes",
                                               "ring_skyline_max_delta_px",
                                               "ring_skyline_columns",
                                               "ring_skyline_hole_px",
                                               "terrain_skyline_cache_hits",
                                               "terrain_skyline_cache_misses",
                                               "terrain_projected",
                                               "terrain_horizon_rows_skipped",
                                               "terrain_horizon_spans_clipped",
                                               "world_seen",
                                               "world_mesh",
                                               "world_impostor",
                                               "world_point",
                                               "world_culled",
                                               "horizon_sky_pixels",
                                               "horizon_sky_direct_pixels",
                                               "horizon_sky_banded_spans",
                                               "horizon_sky_banded_pixels",
                                               "horizon_ground_spans",
                                               "horizon_ms",
                                               "horizon_sky_ms",
                                               "horizon_ground_ms",
                                               "horizon_band_ms",
                                               "terrain_ms",
                                               "terrain_build_ms",
                                               "terrain_cell_build_ms",
                                               "terrain_ring1_build_ms",
                                               "terrain_raster_ms",
                                               "terrain_base_raster_ms",
                                               "terrain_blit_ms",
                                               "shadow_ms",
                                               "world_ms",
                                               "trail_ms",
                                               "aircraft_ms",
                                               "smoke_ms",
                                               "projectile_ms",
                                               "debug_ms",
                                               "other_ms",
                                               "scene_composite_ms",
                                               "contact_label_ms",
                                               "reticle_ms",
                                               "damage_flash_ms",
                                               "cockpit_ms",
                                               "world_legend_ms",
                                               "map_total_ms",
                                               "map_terrain_raster_ms",
                                               "map_texture_upload_ms",
                                               "map_terrain_cache_blit_ms",
                                               "map_terrain_cache_hits",
                                               "map_terrain_cache_misses",
                                               "map_overlay_ms",
                                               "map_range_ring_ms",
                                               "map_labels_ms",
                                               "map_trails_ms",
                                               "map_pixels",
                                               "presentation_delay_ms"};
  // Checks the list itself, so a key dropped from both the list and the writer by the same edit is
  // still noticed.
  ASSERT_EQ(expected_keys.size(), 158u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("frame_phase t="));
    // Comparing whole vectors catches a missing, extra, renamed or moved key at once. Both lines
    // must have the same keys: a value that is absent prints as none and keeps its key.
    EXPECT_EQ(keys_of(line), expected_keys);
  }
  // The camera number prints as a name, 2 as POV here and 3 as FOCUS on the map line.
  // LocalFeelTrace covers 0 as CHASE and 1 as BOMB.
  EXPECT_NE(lines[0].find(" view=3d camera=POV "), std::string::npos);
  EXPECT_NE(lines[1].find(" view=map camera=FOCUS "), std::string::npos);
  EXPECT_NE(lines[1].find(" idle_wait_ms=0.0 "), std::string::npos);
  EXPECT_NE(lines[1].find(" server_update_samples=0 server_update_min_tick=none server_update_max_tick=none "
                          "server_update_tick_span=none max_network_receive_gap_ms=none max_main_drain_gap_ms=none "
                          "max_main_drain_delay_ms=0.0 "),
            std::string::npos);
  EXPECT_TRUE(lines[1].ends_with(" presentation_delay_ms=none"));
  expect_golden("frame_phase.txt", text);
}

// Fills a state with numbers that show where they came from. With base 100 the vectors run from
// 100 to 111 in size and agl_mm is 1000; with base 200 they run from 200 to 211 and agl_mm is
// 2000. A swapped component, or a previous value printed as the current one, thus shows in the
// golden text. Some components are negative so that signs are covered too.
presentation::LocalAircraftState aircraft_state(std::int32_t base) {
  presentation::LocalAircraftState s;
  s.position = {base, base + 1, base + 2};
  s.attitude = {base + 3, -(base + 4), base + 5};
  s.velocity = {base + 6, base + 7, -(base + 8)};
  s.angular_rates = {base + 9, base + 10, base + 11};
  // The unit axes are scaled by 1000. The local feel trace prints the three rows as right, forward
  // and up, in this order.
  s.basis = {{1000, 0, 0}, {0, 1000, 0}, {0, 0, 1000}};
  s.agl_mm = base * 10;
  s.spool = 700;
  s.control_pitch = -120;
  s.control_roll = 45;
  s.control_yaw = 0;
  s.control_throttle = 900;
  s.probe_mask = 5;
  s.spawned = true;
  s.ignition = true;
  return s;
}

// Builds a report with its optional local part, delay rows and tier rows all present.
// PresentationTimingTicks and LocalFeelTrace both use it, next to a default report that has none
// of them, so a changed value here alters two golden texts.
UpdateApplyReport report_with_everything() {
  UpdateApplyReport r;
  r.server_tick = 2040;
  r.full_aircraft_state = true;
  std::uint32_t next = 1;
  // The 19 counters get 1 to 19 in list order, so each printed number points to one field. The
  // numbers are not meant to add up: expired_histories is 7, while the five expiry reasons are 10
  // to 14. Putting a counter into the middle of the list shifts every number after it.
  for (auto* counter :
       {&r.movement_aircraft_in_frame, &r.client_aircraft_state_count, &r.histories, &r.remote_histories,
        &r.inserted_samples, &r.dropped_stale_samples, &r.expired_histories, &r.movement_omitted_aircraft_retained,
        &r.history_retained_due_to_lod_omission, &r.histories_expired_lifecycle_removed,
        &r.histories_expired_session_reset, &r.histories_expired_stale_timeout, &r.histories_expired_id_reused,
        &r.histories_expired_full_replacement, &r.history_removed_lifecycle, &r.history_removed_session_reset,
        &r.history_removed_spawn_epoch_change, &r.history_removed_stale_timeout, &r.history_removed_unknown}) {
    *counter = next++;
  }
  r.time_since_last_sample_p50_ms = 16.64;
  r.time_since_last_sample_p95_ms = 33.35;
  r.time_since_last_sample_p99_ms = 50.0;
  r.local_aircraft_id = "ac-7";
  presentation::LocalStepFigures l;
  l.local_aircraft = "ac-7";
  // The ticks agree with each other: 2040 - 2038 gives the gap of 2, and 2040 is also the report's
  // server_tick.
  l.local_previous_tick = 2038;
  l.local_current_tick = 2040;
  l.local_tick_gap = 2;
  l.local_raw_step_mm = 1534.26;
  l.local_dead_reckon_error_mm = 12.04;
  l.local_velocity_delta_mmps = -80.5;
  // A large negative change, -12.5 degrees in thousandths. LocalFeelTrace expects
  // local_attitude_delta among the triggers with this value in place.
  l.local_attitude_delta_mdeg = -12500;
  l.local_orientation_basis_delta_mdeg = 300;
  // The previous state below does carry a basis, yet this flag says it has none. The local feel
  // trace must then print prev_basis=none, so the flag decides and not the stored numbers.
  l.previous_basis_present = false;
  l.current_basis_present = true;
  l.local_semantic_reset = 12;
  l.previous = aircraft_state(100);
  l.current = aircraft_state(200);
  // The figures are copied into the report here, so they have to be complete by now; a later
  // change to l would not reach it.
  r.local_sample = l;
  // In both rows the third number is the server tick less the second: 2040 - 5 = 2035 and 2040 - 8
  // = 2032. The delays of 83 and 133 ms match those 5 and 8 ticks at about 16.7 ms each.
  r.delays = {{83, 5, 2035, 4, 3, 1, 0, 0}, {133, 8, 2032, 4, 4, 0, 0, 1}};
  // The Far row has zeros for several of its counts, and its ready percentage is expected to be
  // 0.0. A share of nothing must not print as a not-a-number value.
  r.tiers = {{presentation::PresentationTier::Near, 16.7, 17.2, 120.5, 3, 2, 2, 1, 0, 0},
             {presentation::PresentationTier::Far, 50.0, 66.7, 0.0, 0, 0, 0, 0, 4, 1}};
  r.applied_at = base_instant() + 2'500ms;
  return r;
}

TEST_F(DiagGoldenLines, PresentationTimingTicks) {
  auto log = test_log<PresentationLog>(root_ / "presentation.log");
  // The second report is a default one, so its line shows how absent local figures print: a dash
  // for the aircraft, none for the numbers and none/none for the two basis flags.
  std::vector<UpdateApplyReport> reports{report_with_everything(), UpdateApplyReport{}};
  reports[1].server_tick = 2041;
  reports[1].applied_at = base_instant() + 2'501ms;
  const FrameDrainCounters counters{.reliable_frames = 1, .update_frames = 2, .snapshot_frames = 0, .tick_frames = 2};
  // One call writes one line per report, and both lines carry the same frame values, such as the
  // single reliable frame that ends the second line.
  write_presentation_timing_record(log, reports, 16'667'000ns, counters, 900us);
  const std::string text = read_text(root_ / "presentation.log");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" local_semantic_reset=12 "), std::string::npos);
  EXPECT_NE(lines[0].find(" far_delay_ready_pct=0.0 "), std::string::npos);
  EXPECT_NE(lines[1].find(" local_aircraft=- local_tick_gap=none local_raw_step_mm=none "
                          "local_dead_reckon_error_mm=none local_velocity_delta_mmps=none "
                          "local_attitude_delta_mdeg=none local_orientation_basis_delta_mdeg=none "
                          "local_basis_present=none/none local_semantic_reset=none "),
            std::string::npos);
  EXPECT_TRUE(lines[1].ends_with(" reliable_frames_drained=1"));
  expect_golden("presentation_timing_tick.txt", text);
}

TEST_F(DiagGoldenLines, PresentationTrace) {
  auto trace = test_log<PresentationTrace>(root_ / "trace.log");
  PresentationTraceSample sample;
  sample.aircraft = "ac-3";
  sample.latest_tick = 9001;
  // The history figures fit together: ticks 8990 to 9001, one tick apart, are 12 samples, and a
  // delay of 5 ticks from 9001 gives the target 8996.
  sample.history_len = 12;
  sample.global_delay_ms = 83;
  sample.raw_delay_ticks = 5;
  sample.oldest_sample_tick = 8990;
  sample.newest_sample_tick = 9001;
  sample.observed_interval_ticks = 1;
  sample.presented_delay_ticks = 5;
  sample.desired_target_tick = 8996;
  sample.target_tick = 8996;
  sample.tier = presentation::PresentationTier::Medium;
  sample.mode = presentation::PresentationMode::Interpolating;
  sample.position = protocol::FixedVec3{120000, -35000, 800000};
  sample.attitude = protocol::AttitudeMdeg{-1500, 30000, 270000};
  write_presentation_trace_record(trace, sample, base_instant() + 3'250ms, 16'667'000ns, 50'000us);
  // Only the aircraft, tier and mode are set. The other fields keep their defaults, and with the
  // missing last argument this line shows the forms the writer uses for values it does not have.
  PresentationTraceSample bare;
  bare.aircraft = "ac-3";
  bare.tier = presentation::PresentationTier::Far;
  bare.mode = presentation::PresentationMode::StaleHidden;
  write_presentation_trace_record(trace, bare, base_instant() + 3'267ms, 16'667'000ns, std::nullopt);
  // No sample this frame: nothing.
  write_presentation_trace_record(trace, std::nullopt, base_instant() + 3'284ms, 16'667'000ns, std::nullopt);
  const std::string text = read_text(root_ / "trace.log");
  // Three calls but two lines: the call without a sample must not leave an empty or partial line.
  EXPECT_EQ(lines_of(text).size(), 2u);
  expect_golden("presentation_trace.txt", text);
}

TEST_F(DiagGoldenLines, LocalFeelTrace) {
  auto trace = test_log<LocalFeelTrace>(root_ / "feel.log");
  const OwnshipPresentationDiagnostics ownship = sample_ownship();
  const FrameDrainCounters counters{.reliable_frames = 1, .update_frames = 2, .tick_frames = 2};
  // The report with the local sample comes first and the default one last. This separates two
  // choices of the writer: the local values come from the first, with report_tick=2040, and the
  // time comes from the last, 2.600 s, not from now at 2.700 s.
  std::vector<UpdateApplyReport> reports{report_with_everything(), UpdateApplyReport{}};
  reports[1].applied_at = base_instant() + 2'600ms;  // the last report has no local sample
  UpdateTimingSample late;
  late.main_drain_delay = 31ms;
  late.network_receive_gap = 16ms;
  const UpdateTimingSample samples[] = {late};
  // The 120 ms interval, the 31 ms drain delay and the attitude change in the report lead to three
  // triggers, joined with plus signs. The 16 ms receive gap and the 1.5 ms network phase add none.
  LocalFeelInputs in{.reports = reports,
                     .samples = samples,
                     .frame_interval = 120ms,
                     .network_phase = 1'500us,
                     .counters = &counters,
                     .map_view = false,
                     .camera = 0,
                     .replicated_tick = 2040,
                     .ownship = &ownship,
                     .now = base_instant() + 2'700ms};
  write_local_feel_record(trace, in);
  // Without any report: the local values print their none forms.
  in.reports = {};
  in.samples = {};
  // Back to an ordinary interval, with no samples and no reports, so none of the first line's
  // three triggers remains.
  in.frame_interval = 16'667'000ns;
  // A copy is changed, so the values behind the first line stay as they were. 16 pending inputs is
  // then the one trigger named in the second line; the unchanged values did not raise it in the
  // first.
  OwnshipPresentationDiagnostics pending = ownship;
  pending.local_inputs_pending = 16;
  in.ownship = &pending;
  in.camera = 1;
  write_local_feel_record(trace, in);

  const std::string text = read_text(root_ / "feel.log");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  // The local report is the last one with a local sample; the time is the last report's.
  EXPECT_TRUE(lines[0].starts_with(
      "local_feel_trace t=2.600 trigger=frame_delta+main_drain_delay+local_attitude_delta view=3d camera=CHASE "));
  EXPECT_NE(lines[0].find(" local_semantic_reset=12 "), std::string::npos);
  EXPECT_NE(lines[0].find(" report_tick=2040 local_aircraft=ac-7 "), std::string::npos);
  EXPECT_NE(lines[0].find(" prev_basis=none current_basis=right:1000,0,0;forward:0,1000,0;up:0,0,1000"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" trigger=pending_inputs view=3d camera=BOMB "), std::string::npos);
  EXPECT_NE(lines[1].find(" net_tick_samples=0 max_network_receive_gap_ms=none max_main_drain_gap_ms=none "
                          "max_main_drain_delay_ms=0.0 "),
            std::string::npos);
  // Grouped values keep their inner names when the state is absent, with none at each one, whereas
  // a missing basis collapses to a single none.
  EXPECT_NE(lines[1].find(" prev_status=spawned:none,fatal:none,crashed:none "), std::string::npos);
  EXPECT_NE(lines[1].find(" prev_engine=ignition:none,spool:none "), std::string::npos);
  EXPECT_NE(lines[1].find(" prev_controls=pitch:none,roll:none,yaw:none,throttle:none "), std::string::npos);
  EXPECT_TRUE(lines[1].ends_with(" prev_basis=none current_basis=none"));
  expect_golden("local_feel_trace.txt", text);
}

TEST_F(DiagGoldenLines, ClientHealthSampleAndStall) {
  ClientHealthLog log;
  log.opened_at = base_instant();
  const FrameTimingRecord record = sample_frame_record();
  // Only the last of the 30 frames uses this copy, with 510 ms of active time; the others share
  // the ordinary record.
  FrameTimingRecord stalled = record;
  stalled.active = ms_span(510);
  const FrameDrainCounters counters{.reliable_frames = 1,
                                    .update_frames = 3,
                                    .local_control_frames = 1,
                                    .snapshot_frames = 1,
                                    .tick_frames = 2,
                                    .authoritative_events = 4,
                                    .identity_signals = 1,
                                    .lifecycle_signals = 3,
                                    .combat_signals = 2,
                                    .lifecycle_crashes = 1,
                                    .damage_signals = 1};
  Captured err;
  HealthFrame frame;
  frame.now = base_instant();
  frame.counters = &counters;
  frame.camera = 1;
  for (int i = 0; i < 30; ++i) {
    // Thirty steps of 16.667 ms bring the time to 500.01 ms after opened_at, while 29 steps reach
    // only 483.343 ms. A smaller step or fewer passes could leave the sample line unwritten.
    frame.now += 16'667'000ns;
    frame.frame_interval = 16'667'000ns;
    frame.record = i == 29 ? &stalled : &record;
    // The interval is given by hand and is not worked out from now, which moves by the same step
    // even on the stalled frame. The 520 ms therefore does not move the end of the sample window.
    frame.frame_interval = i == 29 ? 520ms : 16'667'000ns;
    // The aircraft count cycles through 4, 5 and 6, and the last frame has 4 + 29 % 3 = 6. The
    // line must show that last value: the average over the 30 frames would be 5.
    frame.populations = {static_cast<std::uint32_t>(4 + i % 3), 1, 0, static_cast<std::uint32_t>(20 + i), 2, 5, 1};
    frame.local_tick = 100 + static_cast<std::uint32_t>(i);
    frame.replicated_tick = 900 + static_cast<std::uint32_t>(i);
    frame.map_view = i >= 29;
    write_client_health_sample(log, frame, err.get());
  }
  const std::string text = err.text();
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 2u);
  // The stall comes before the sample line that the same frame closes.
  EXPECT_TRUE(lines[0].starts_with("client_health_event kind=stall "));
  EXPECT_TRUE(lines[1].starts_with("client_health_sample "));
  EXPECT_NE(lines[1].find(" frames=30 "), std::string::npos);
  EXPECT_NE(lines[1].find(" aircraft=6 max_aircraft=6 "), std::string::npos);
  // The deltas run from the first frame to the last, 129 - 100 and 929 - 900, so 30 frames give 29
  // and not 30.
  EXPECT_NE(lines[1].find(" local_tick_delta=29 replicated_tick_delta=29 "), std::string::npos);
  expect_golden("client_health.txt", text);
}

TEST_F(DiagGoldenLines, GunTiming) {
  GunTimingLog log;
  log.started_at = base_instant();
  const FrameTimingRecord record = sample_frame_record();
  Captured err;
  GunFrame f{.at = base_instant(), .local_tick = 1, .replicated_tick = 300};
  // The view is logged once before the loop and accounts for the first of the eight lines. Later
  // calls with the same view must write nothing, or the indexes used below would shift.
  log_view_change(log, f, err.get());
  for (std::uint32_t i = 0; i < 46; ++i) {
    f.at = base_instant() + i * 16'667'000ns;
    f.local_tick = 2 + i;
    // The integer division moves the replicated tick once every two frames, so it falls behind the
    // local tick, which moves on each frame.
    f.replicated_tick = 300 + i / 2;
    f.map_view = i >= 40;
    log_view_change(log, f, err.get());
    // Made anew on each pass, so a shot belongs to one frame only and the other passes hand over
    // an empty value. It must be filled by emplace before its fields are set below.
    std::optional<protocol::FireReport> shot;
    if (i == 3 || i == 6 || i == 9) shot.emplace();
    if (i == 3 || i == 6) {
      shot->reference_tick = 290 + i;
      shot->client_shot_id = 7 + i;
    }
    if (i == 9) shot->reference_tick = 280;  // behind the last shot, no id
    // The hold covers passes 2 to 9, which gives one down line, one up line at pass 10 and 8 held
    // controls. The shots at passes 3, 6 and 9 fall inside it, so their lines stand between the
    // two.
    write_gun_timing_event(log, f, i >= 2 && i < 10, shot, err.get());
    report_frame_timing(log, f, 16'667'000ns, record, err.get());
  }
  const std::string text = err.text();
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[1].find("kind=primary_hold state=down "), std::string::npos);
  // The first shot has id 7 + 3 = 10 and no shot before it, so its three gaps are none rather than
  // 0.
  EXPECT_NE(lines[2].find(" client_shot_id=10 wall_gap_ms=none local_tick_gap=none reference_tick_gap=none"),
            std::string::npos);
  // Measured from pass 6 to pass 9: three steps of 16.667 ms are 50.0 ms, and local ticks 8 and 11
  // are 3 apart. The reference tick goes from 296 down to 280, and that gap prints as 0, not -16.
  // Unlike tick_gap in the net timing log, it does not go below zero.
  EXPECT_NE(lines[4].find(" client_shot_id=none wall_gap_ms=50.0 local_tick_gap=3 reference_tick_gap=0"),
            std::string::npos);
  EXPECT_NE(lines[5].find("kind=primary_hold state=up "), std::string::npos);
  EXPECT_NE(lines[6].find("kind=camera "), std::string::npos);
  EXPECT_NE(lines[6].find(" view=map "), std::string::npos);
  EXPECT_TRUE(lines[7].starts_with("gun_timing_sample "));
  // The line counts 45 of the 46 passes. Their intervals add up to 750.015 ms, and 45 frames over
  // that time round to 60.0 per second.
  EXPECT_NE(lines[7].find(" frames=45 fps=60.0 controls=45 held_controls=8 primary_shots=3 "), std::string::npos);
  expect_golden("gun_timing.txt", text);
}

TEST_F(DiagGoldenLines, RenderTimingLineHas91Keys) {
  auto summary = new_render_timing_summary(RenderTimingMode::Log);
  const FrameTimingRecord record = sample_frame_record();
  Captured err;
  // 45 intervals of 16.667 ms make 750.015 ms, and exactly one line must come out. The same record
  // goes in each time, so averages equal its own values and the golden text stays easy to work
  // out.
  for (int i = 0; i < 45; ++i) summarise_render_timing(summary, 16'667'000ns, record, err.get());
  const std::string text = err.text();
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 1u);
  // Only the number of keys is checked here; their names and order are held by the golden text.
  EXPECT_EQ(keys_of(lines[0]).size(), 91u);
  // The idle wait is what the active time leaves of the interval: about 16.7 - 15.8 = 0.9 ms.
  EXPECT_TRUE(lines[0].starts_with("render_timing fps=60.0 max_ms=16.7 active_ms=15.8 idle_wait_ms=0.9 "));
  EXPECT_TRUE(lines[0].ends_with(" map_pixels=307200.0"));
  expect_golden("render_timing.txt", text);
}

TEST_F(DiagGoldenLines, ClientAuthStatus) {
  // The status text comes back without a line end, so the test adds one after each. The second and
  // third flags are true in turn, so mixing them up would change the first two lines; the last
  // line has all three false.
  const std::string text =
      log_client_auth_status(true, true, false, platform::TokenStorageKind::LinuxSecretService) + "\n" +
      log_client_auth_status(true, false, true, platform::TokenStorageKind::WindowsCredentialManager) + "\n" +
      log_client_auth_status(false, false, false, platform::TokenStorageKind::LinuxSecretService) + "\n";
  expect_golden("client_auth_status.txt", text);
}

}  // namespace
}  // namespace tavu::diagnostics
