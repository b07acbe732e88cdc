// The per-frame diagnostic lines against plain formatting.
//
// FramePhase: one frame_phase record (158 keys) formatted and written by
// write_frame_phase_record. LocalFeel: one local_feel_trace line written by
// write_local_feel_record (triggers tested, line formatted, written).
// Each has two references in the same run: `Plain`, the same values through
// one fmt::format_to into a buffer and one write(2), and `Write`, the bare
// write(2) of the same bytes. Target: at most 1.25x Plain. The frame-phase
// record's time is also read against 1 % of a 16.667 ms frame (167 us).
// Lines go to /dev/null so the figures are formatting and the system call.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <stdexcept>

#include "client/diagnostics/frame_phase_log.h"
#include "client/diagnostics/local_feel_trace.h"

namespace {

using namespace tavu;
using namespace tavu::diagnostics;
using namespace std::chrono_literals;

// Lets the scene state its durations in whole microseconds, whatever unit `TimeSpan` keeps.
TimeSpan us(std::uint32_t micros) { return to_span(std::chrono::microseconds(micros)); }

// One fixed frame that feeds both the real writers and the plain formatters. `phase` and `feel`
// hold pointers to the other members, so a copied or moved Scene would still point into the old
// one; build it in place and leave it there.
struct Scene {
  FrameTimingRecord record;
  OwnshipPresentationDiagnostics ownship;
  // Filled by position, so the numbers follow the declaration order of `FrameDrainCounters`.
  // Reordering that struct silently moves them to other counters.
  FrameDrainCounters counters{3, 4, 1, 2, 0, 4, 5, 1, 6, 7, 1, 2};
  ServerUpdateSummary summary;
  std::vector<UpdateApplyReport> reports;
  std::vector<UpdateTimingSample> samples;
  FramePhaseInputs phase;
  LocalFeelInputs feel;
  // Every time stamp below is an offset from this instant, never a reading of the clock. That
  // keeps the `t=` values, and with them the bytes of both lines, the same on every run.
  Instant opened = Instant{} + 1000s;

  Scene() {
    // The seven parts add up to 15,270 us against an `active` of 15,800 us. With the frame
    // interval of 16,700 us set below, the idle wait comes to 900 us, printed as 0.9.
    record.input = us(1100);
    record.network = us(2200);
    record.control = us(310);
    record.scene = us(9400);
    record.overlay = us(1500);
    record.title = us(60);
    record.present = us(700);
    record.active = us(15800);
    auto& s = record.render;
    // A fixed sequence stands in for real counts: 1237, 8659, 60613, 24291 and so on. The
    // remainder keeps each value to five digits at most, and the product stays far below the
    // 32-bit limit. No count becomes zero, since 7 and 100000 share no factor. Varied widths
    // matter here because the digits printed are part of the cost.
    std::uint32_t v = 1237;
    for (auto* c : {&s.submitted, &s.rasterized, &s.depth_spans, &s.depth_pixel_tests, &s.depth_pixel_writes,
                    &s.terrain_depth_fast_pixels, &s.terrain_depth_fast_eligible_pixels, &s.framebuffer_blits,
                    &s.terrain_cells, &s.terrain_raw_cells, &s.terrain_projected, &s.world_instances_considered,
                    &s.world_instances_mesh, &s.horizon_sky_pixels, &s.horizon_ground_spans}) {
      *c = v;
      v = v * 7 % 100000;
    }
    // The loop follows the array's own size, while the plain line reads indices 0 to 9 by hand.
    // Each phase gets its own figure, 130 us for the first, 260 us for the second and 1300 us for
    // the tenth, so a swapped index shows up when the lines are compared.
    for (std::size_t i = 0; i < s.phase_ms.size(); ++i) {
      s.phase_ms[i] = us(static_cast<std::uint32_t>(130 * (i + 1)));
      s.phase_depth_spans[i] = static_cast<std::uint32_t>(1000 + i * 17);
    }
    s.terrain_raster_ms = us(2100);
    s.cockpit_ms = us(400);
    // The plain line adds the map total to the phase sum for its tracked scene time; zero leaves
    // that time to the phases alone.
    record.map_total = us(0);
    // The sequence numbers agree with one another: 81234 less the acknowledged 81228 gives the 6
    // pending inputs, and the latest sent number further down is 81233.
    ownship.local_input_next_seq = 81234;
    ownship.local_input_ack_seq = 81228;
    ownship.local_inputs_pending = 6;
    // The plain formatter dereferences the optional ages, acknowledgements and poses without a
    // test, so each one it reads has to be given a value in this constructor.
    ownship.oldest_unacked_input_age_ms = 95'400us;
    ownship.latest_ack_age_ms = 12'000us;
    ownship.latest_ack_rtt_ms = 48'300us;
    ownship.sample.ownship_pose_source = presentation::OwnshipPoseSource::CorrectionSmoothing;
    ownship.sample.ownship_latest_sent_seq = 81233;
    ownship.sample.ownship_latest_acked_seq = 81228;
    ownship.sample.ownship_authoritative_pose_age_ms = 41;
    ownship.sample.ownship_visual_pose_age_ms = 8;
    ownship.sample.ownship_visual_delta_pos_mm = 1250;
    // The field is unsigned, so -420 is held as 4294966876. The plain formatter passes it through
    // `signed_mdeg` instead of printing the raw number, and the other signed angles set below work
    // the same way.
    ownship.sample.ownship_visual_delta_attitude_mdeg = static_cast<std::uint32_t>(-420);
    ownship.current_sampled_input_age_ms = 4'200us;
    ownship.last_control_sent_age_ms = 16'700us;
    ownship.control_sent_interval_ms = 16'666'666ns;
    // The plain line spells out the names of the triggers that this scene fires. Changing this
    // error, or the crash count among the counters, can change those names, and the text in
    // `plain_local_feel` then has to change too.
    ownship.correction.local_correction_error_mm = 1800;  // fires a trigger
    ownship.correction.local_correction_offset_attitude_mdeg = static_cast<std::uint32_t>(-1500);
    ownship.correction.local_prediction_lead_attitude_mdeg = static_cast<std::uint32_t>(-2100);
    // The two samples differ only in their tick, 90210 and 90213. The maxima over the window are
    // therefore the figures of the first: 49.9, 50.1 and 3.3 ms.
    samples.resize(2);
    samples[0].server_tick = 90210;
    samples[0].main_drain_delay = 3'300us;
    samples[0].network_receive_gap = 49'900us;
    samples[0].main_drain_gap = 50'100us;
    samples[1] = samples[0];
    samples[1].server_tick = 90213;
    // Summarised only once both samples are complete, as `phase` points at the result and both
    // plain lines read it.
    summarize_entry_window(summary, samples);

    UpdateApplyReport report;
    report.server_tick = 90213;
    // These figures are set by hand and not computed from the two positions, which lie about
    // 1500.2 mm apart while the raw step says 1534.26. Only the formatting is under test, so they
    // need not agree. The tick gap does match: 90213 less 90211 is 2.
    presentation::LocalStepFigures local;
    local.local_aircraft = "ac-7";
    local.local_previous_tick = 90211;
    local.local_current_tick = 90213;
    local.local_tick_gap = 2;
    local.local_raw_step_mm = 1534.26;
    local.local_attitude_delta_mdeg = -1250;
    local.previous_basis_present = local.current_basis_present = true;
    local.previous.position = {120000, -35000, 800000};
    local.current.position = {121500, -35020, 799990};
    local.current.velocity = {90000, -120, -80};
    // Three axes of length 1000, the same before and after. The line prints nine numbers for each
    // basis, so they are filled in rather than left at their defaults.
    local.previous.basis = local.current.basis = {{1000, 0, 0}, {0, 1000, 0}, {0, 0, 1000}};
    report.local_sample = local;
    // `plain_local_feel` takes its `t=` from this stamp and not from `feel.now`, so the line reads
    // 2.500 although the record is written at 2.6 seconds.
    report.applied_at = opened + 2500ms;
    reports.push_back(report);

    phase = FramePhaseInputs{};
    // This is 12.345678 seconds after the opening, which the line prints as `t=12.346`.
    phase.now = opened + 12'345'678us;
    phase.frame_interval = 16'700us;
    phase.record = &record;
    phase.counters = &counters;
    phase.summary = &summary;
    // Given by position, like the drain counters, so the order has to follow the declaration of
    // the populations struct.
    phase.populations = {6, 1, 2, 40, 3, 12, 9};
    // The plain frame-phase line writes this camera as the literal "POV". The local feel inputs
    // leave their camera at its default, which the other plain line writes as "CHASE". A new value
    // here needs a new literal there.
    phase.camera = 2;
    phase.replicated_tick = 90213;
    phase.ownship = &ownship;
    phase.presentation_delay_ms = 83;

    // Assigned last, when both vectors have their final contents. Adding a report or a sample
    // after this point could leave `feel` out of step with them.
    feel.reports = reports;
    feel.samples = samples;
    feel.frame_interval = 16'700us;
    feel.network_phase = 1'500us;
    feel.counters = &counters;
    feel.replicated_tick = 90213;
    feel.ownship = &ownship;
    feel.now = opened + 2600ms;
  }
};

// The caller owns the descriptor it gets: it is either handed to a `FileDescriptor` or closed at
// the end of the benchmark. A failed open throws, since timings of writes to an invalid descriptor
// would measure only the error path.
int dev_null() {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no /dev/null");
  return fd;
}

// Serves both log types, which share the members `path`, `opened_at` and `file`. Taking the
// opening time from the scene keeps `t=` in step with the plain line. The file is opened here,
// before any timing starts.
template <class Log>
Log null_log(Instant opened) {
  Log log;
  log.path = "/dev/null";
  log.opened_at = opened;
  log.file = FileDescriptor(dev_null());
  return log;
}

// Shortens the long argument list below; each duration goes through `millis_f32`, so both sides
// round from a float.
float ms(TimeSpan span) { return millis_f32(span); }

// The frame-phase values as plain numbers through one format_to.
void plain_frame_phase(fmt::memory_buffer& out, const Scene& sc) {
  const auto& o = sc.ownship;
  const auto& r = sc.record;
  const auto& c = sc.counters;
  const auto& s = sc.summary;
  const auto& p = sc.phase.populations;
  const auto& rs = r.render;
  const TimeSpan frame = to_span(sc.phase.frame_interval);
  // Computed once and used twice, as the tracked time and as the part taken from the scene time to
  // give the untracked rest.
  const TimeSpan tracked = view3d::add_time(view3d::sum_phase_durations(rs), r.map_total);
  // Looks a phase up by its index. The argument list uses 0 for the horizon, 1 for the terrain and
  // 2 to 9 for the phases from the shadow to the last catch-all, in the order of the text.
  const auto ph = [&](std::size_t i) { return ms(rs.phase_ms[i]); };
  // Values match placeholders by position alone. A swapped pair of one type still formats and is
  // caught only by `check_same`, and only if the two values differ. The `int{...}` casts print
  // flags as 0 or 1, where fmt would write true or false. Output is appended, so a caller that
  // reuses the buffer has to clear it first.
  fmt::format_to(
      std::back_inserter(out),
      "frame_phase t={:.3f} view={} camera={} replicated_tick={} local_input_next_seq={} local_input_ack_seq={} "
      "local_inputs_pending={} local_prediction_dropped={} oldest_unacked_input_age_ms={:.1f} latest_ack_age_ms={:.1f} "
      "latest_ack_rtt_ms={:.1f} free_running_ownship={} ownship_pose_source={} ownship_pending_sent_inputs={} "
      "ownship_latest_sent_seq={} ownship_latest_acked_seq={} ownship_tail_lead_ms={} ownship_tail_steps={} "
      "ownship_tail_capped={} ownship_authoritative_pose_age_ms={} ownship_visual_pose_age_ms={} "
      "ownship_frames_since_pose_changed={} ownship_visual_delta_pos_mm={} ownship_visual_delta_attitude_mdeg={} "
      "ownship_visual_delta_rotation_mdeg={} ownship_orientation_basis={} ownship_subtick_eff_age_us={} "
      "ownship_subtick_reanchored={} ownship_subtick_residual_mdeg={} ownship_subtick_residual_mm={} "
      "current_sampled_input_age_ms={:.1f} last_control_sent_age_ms={:.1f} control_sent_interval_ms={:.1f} "
      "local_correction_enabled={} local_correction_active={} local_correction_started={} "
      "local_correction_snapped={} local_correction_ack_trimmed={} local_correction_offset_mm={} "
      "local_correction_offset_attitude_mdeg={} local_correction_remaining_ms={} local_correction_blend_ms={} "
      "local_correction_error_mm={} local_correction_error_attitude_mdeg={} local_prediction_lead_mm={} "
      "local_prediction_lead_attitude_mdeg={} frame_ms={:.1f} active_ms={:.1f} idle_wait_ms={:.1f} input_ms={:.1f} "
      "network_ms={:.1f} control_ms={:.1f} scene_ms={:.1f} overlay_ms={:.1f} title_ms={:.1f} present_ms={:.1f} "
      "reliable_frames={} update_frames={} ownship_movement_updates_coalesced={} local_control_frames={} "
      "tick_frames={} snapshot_frames={} authoritative_events={} lifecycle_signals={} combat_signals={} "
      "server_update_samples={} server_update_min_tick={} server_update_max_tick={} server_update_tick_span={} "
      "max_network_receive_gap_ms={:.1f} max_main_drain_gap_ms={:.1f} max_main_drain_delay_ms={:.1f} aircraft={} "
      "smoke_aircraft={} crashed_aircraft={} smoke_puffs={} crash_plumes={} projectiles={} bomb_decals={} "
      "scene_tracked_ms={:.1f} scene_untracked_ms={:.1f} tris_submitted={} tris_rasterized={} depth_spans={} "
      "depth_pixel_tests={} depth_pixel_writes={} terrain_depth_spans={} terrain_depth_pixel_tests={} "
      "terrain_depth_pixel_writes={} terrain_depth_fast_pixels={} terrain_depth_fast_eligible_pixels={} "
      "terrain_depth_slow_existing_depth_pixels={} terrain_depth_slow_color_plane_pixels={} framebuffer_blits={} "
      "terrain_cells={} terrain_raw_cells={} terrain_far_lod_cells={} terrain_ring1_cells={} "
      "terrain_ring1_pinned_cells={} ring1_block_builds={} ring_stitched_quads={} ring_fine_adds={} "
      "ring_fine_removes={} ring_skyline_max_delta_px={} ring_skyline_columns={} ring_skyline_hole_px={} "
      "terrain_skyline_cache_hits={} terrain_skyline_cache_misses={} terrain_projected={} "
      "terrain_horizon_rows_skipped={} terrain_horizon_spans_clipped={} world_seen={} world_mesh={} "
      "world_impostor={} world_point={} world_culled={} horizon_sky_pixels={} horizon_sky_direct_pixels={} "
      "horizon_sky_banded_spans={} horizon_sky_banded_pixels={} horizon_ground_spans={} horizon_ms={:.1f} "
      "horizon_sky_ms={:.1f} horizon_ground_ms={:.1f} horizon_band_ms={:.1f} terrain_ms={:.1f} "
      "terrain_build_ms={:.1f} terrain_cell_build_ms={:.1f} terrain_ring1_build_ms={:.1f} terrain_raster_ms={:.1f} "
      "terrain_base_raster_ms={:.1f} terrain_blit_ms={:.1f} shadow_ms={:.1f} world_ms={:.1f} trail_ms={:.1f} "
      "aircraft_ms={:.1f} smoke_ms={:.1f} projectile_ms={:.1f} debug_ms={:.1f} other_ms={:.1f} "
      "scene_composite_ms={:.1f} contact_label_ms={:.1f} reticle_ms={:.1f} damage_flash_ms={:.1f} "
      "cockpit_ms={:.1f} world_legend_ms={:.1f} map_total_ms={:.1f} map_terrain_raster_ms={:.1f} "
      "map_texture_upload_ms={:.1f} map_terrain_cache_blit_ms={:.1f} map_terrain_cache_hits={} "
      "map_terrain_cache_misses={} map_overlay_ms={:.1f} map_range_ring_ms={:.1f} map_labels_ms={:.1f} "
      "map_trails_ms={:.1f} map_pixels={} presentation_delay_ms={}\n",
      seconds_f32(to_span(sc.phase.now - sc.opened)), "3d", "POV", sc.phase.replicated_tick, o.local_input_next_seq,
      *o.local_input_ack_seq, o.local_inputs_pending, o.local_prediction_dropped,
      millis_f32(*o.oldest_unacked_input_age_ms), millis_f32(*o.latest_ack_age_ms), millis_f32(*o.latest_ack_rtt_ms),
      int{o.sample.free_running_ownship}, "correction_smoothing", o.sample.ownship_pending_sent_inputs,
      *o.sample.ownship_latest_sent_seq, *o.sample.ownship_latest_acked_seq, o.sample.ownship_tail_lead_ms,
      o.sample.ownship_tail_steps, int{o.sample.ownship_tail_capped}, *o.sample.ownship_authoritative_pose_age_ms,
      *o.sample.ownship_visual_pose_age_ms, o.sample.ownship_frames_since_pose_changed,
      o.sample.ownship_visual_delta_pos_mm, signed_mdeg(o.sample.ownship_visual_delta_attitude_mdeg),
      o.sample.ownship_visual_delta_rotation_mdeg, int{o.sample.ownship_orientation_basis},
      o.subtick.ownship_subtick_eff_age_us, int{o.subtick.ownship_subtick_reanchored},
      o.subtick.ownship_subtick_residual_mdeg, o.subtick.ownship_subtick_residual_mm,
      millis_f32(*o.current_sampled_input_age_ms), millis_f32(*o.last_control_sent_age_ms),
      millis_f32(*o.control_sent_interval_ms), int{o.correction.local_correction_enabled},
      int{o.correction.local_correction_active}, o.correction.local_correction_started,
      o.correction.local_correction_snapped, o.correction.local_correction_ack_trimmed,
      o.correction.local_correction_offset_mm, signed_mdeg(o.correction.local_correction_offset_attitude_mdeg),
      o.correction.local_correction_remaining_ms, o.correction.local_correction_blend_ms,
      o.correction.local_correction_error_mm, signed_mdeg(o.correction.local_correction_error_attitude_mdeg),
      o.correction.local_prediction_lead_mm, signed_mdeg(o.correction.local_prediction_lead_attitude_mdeg), ms(frame),
      ms(r.active), ms(span_minus(frame, r.active)), ms(r.input), ms(r.network), ms(r.control), ms(r.scene),
      ms(r.overlay), ms(r.title), ms(r.present), c.reliable_frames, c.update_frames,
      c.ownship_movement_updates_coalesced, c.local_control_frames, c.tick_frames, c.snapshot_frames,
      c.authoritative_events, c.lifecycle_signals, c.combat_signals, s.samples, *s.min_tick, *s.max_tick, *s.tick_span,
      millis_f32(*s.max_network_receive_gap), millis_f32(*s.max_main_drain_gap), millis_f32(s.max_main_drain_delay),
      p.aircraft, p.smoke_aircraft, p.crashed_aircraft, p.smoke_puffs, p.crash_plumes, p.projectiles, p.bomb_decals,
      ms(tracked), ms(span_minus(r.scene, tracked)), rs.tris_submitted(), rs.tris_rasterized(), rs.depth_spans,
      rs.depth_pixel_tests, rs.depth_pixel_writes, rs.terrain_depth_spans(), rs.terrain_depth_pixel_tests(),
      rs.terrain_depth_pixel_writes(), rs.terrain_depth_fast_pixels, rs.terrain_depth_fast_eligible_pixels,
      rs.terrain_depth_slow_existing_depth_pixels, rs.terrain_depth_slow_color_plane_pixels, rs.framebuffer_blits,
      rs.terrain_cells, rs.terrain_raw_cells, rs.terrain_far_lod_cells, rs.terrain_ring1_cells,
      rs.terrain_ring1_pinned_cells, rs.ring1_block_builds, rs.ring_stitched_quads, rs.ring_fine_adds,
      rs.ring_fine_removes, rs.ring_skyline_max_delta_px, rs.ring_skyline_columns, rs.ring_skyline_hole_px,
      rs.terrain_skyline_cache_hits, rs.terrain_skyline_cache_misses, rs.terrain_projected,
      rs.terrain_horizon_rows_skipped, rs.terrain_horizon_spans_clipped, rs.world_seen(), rs.world_mesh(),
      rs.world_impostor(), rs.world_point(), rs.world_culled(), rs.horizon_sky_pixels, rs.horizon_sky_direct_pixels,
      rs.horizon_sky_banded_spans, rs.horizon_sky_banded_pixels, rs.horizon_ground_spans, ph(0), ms(rs.horizon_sky_ms),
      ms(rs.horizon_ground_ms), ms(rs.horizon_band_ms), ph(1), ms(rs.terrain_build_ms), ms(rs.terrain_cell_build_ms),
      ms(rs.terrain_ring1_build_ms), ms(rs.terrain_raster_ms), ms(rs.terrain_base_raster_ms), ms(rs.terrain_blit_ms),
      ph(2), ph(3), ph(4), ph(5), ph(6), ph(7), ph(8), ph(9), ms(rs.scene_composite_ms), ms(rs.contact_label_ms),
      ms(rs.reticle_ms), ms(rs.damage_flash_ms), ms(rs.cockpit_ms), ms(rs.world_legend_ms), ms(r.map_total),
      ms(r.map_terrain_raster), ms(r.map_texture_upload), ms(r.map_terrain_cache_blit), r.map_terrain_cache_hits,
      r.map_terrain_cache_misses, ms(r.map_overlay), ms(r.map_range_ring), ms(r.map_labels), ms(r.map_trails),
      r.map_pixels, *sc.phase.presentation_delay_ms);
}

// The local feel values as plain numbers through one format_to.
void plain_local_feel(fmt::memory_buffer& out, const Scene& sc) {
  const auto& o = sc.ownship;
  const auto& c = sc.counters;
  // Needs at least one report, and the line below needs that report to carry a local sample; the
  // scene supplies exactly one with both.
  const auto& rep = sc.reports.back();
  const auto& l = *rep.local_sample;
  const auto& pv = l.previous;
  const auto& cu = l.current;
  // The trigger, view and camera are literals, so this side pays nothing for testing triggers or
  // looking up names. The window maxima come from the summary made with the scene, whereas `feel`
  // is handed the samples themselves. The difference from the real writer thus includes that work
  // as well as the formatting. A key added to the record has to be added here at the same place,
  // with its value.
  fmt::format_to(
      std::back_inserter(out),
      "local_feel_trace t={:.3f} trigger={} view={} camera={} replicated_tick={} report_tick={} local_aircraft={} "
      "local_previous_tick={} local_current_tick={} local_tick_gap={} local_raw_step_mm={:.1f} "
      "local_dead_reckon_error_mm={:.1f} local_velocity_delta_mmps={:.1f} local_attitude_delta_mdeg={} "
      "local_orientation_basis_delta_mdeg={} local_basis_present={}/{} local_semantic_reset={} input_next_seq={} "
      "input_ack_seq={} input_pending={} input_dropped={} oldest_unacked_input_age_ms={:.1f} "
      "latest_ack_age_ms={:.1f} latest_ack_rtt_ms={:.1f} free_running_ownship={} ownship_pose_source={} "
      "ownship_pending_sent_inputs={} ownship_latest_sent_seq={} ownship_latest_acked_seq={} ownship_tail_lead_ms={} "
      "ownship_tail_steps={} ownship_tail_capped={} ownship_authoritative_pose_age_ms={} "
      "ownship_visual_pose_age_ms={} ownship_frames_since_pose_changed={} ownship_visual_delta_pos_mm={} "
      "ownship_visual_delta_attitude_mdeg={} current_sampled_input_age_ms={:.1f} last_control_sent_age_ms={:.1f} "
      "control_sent_interval_ms={:.1f} correction_enabled={} correction_active={} correction_started={} "
      "correction_snapped={} correction_ack_trimmed={} correction_offset_mm={} correction_offset_attitude_mdeg={} "
      "correction_remaining_ms={} correction_blend_ms={} correction_error_mm={} correction_error_attitude_mdeg={} "
      "prediction_lead_mm={} prediction_lead_attitude_mdeg={} frame_delta_ms={:.1f} network_ms={:.1f} "
      "net_tick_samples={} max_network_receive_gap_ms={:.1f} max_main_drain_gap_ms={:.1f} "
      "max_main_drain_delay_ms={:.1f} update_frames_drained={} ownship_movement_updates_coalesced={} "
      "tick_frames_drained={} snapshot_frames_drained={} reliable_frames_drained={} authoritative_events={} "
      "lifecycle_signals={} combat_signals={} lifecycle_crashes={} damage_signals={} "
      "prev_status=spawned:{},fatal:{},crashed:{} current_status=spawned:{},fatal:{},crashed:{} prev_agl_mm={} "
      "current_agl_mm={} prev_probe_mask={} current_probe_mask={} prev_engine=ignition:{},spool:{} "
      "current_engine=ignition:{},spool:{} prev_controls=pitch:{},roll:{},yaw:{},throttle:{} "
      "current_controls=pitch:{},roll:{},yaw:{},throttle:{} prev_pos={},{},{} current_pos={},{},{} "
      "prev_vel={},{},{} current_vel={},{},{} prev_ang=pitch:{},roll:{},yaw:{} current_ang=pitch:{},roll:{},yaw:{} "
      "prev_att=pitch:{},roll:{},yaw:{} current_att=pitch:{},roll:{},yaw:{} "
      "prev_basis=right:{},{},{};forward:{},{},{};up:{},{},{} current_basis=right:{},{},{};forward:{},{},{};up:{},{},{}"
      "\n",
      seconds_f32(to_span(*rep.applied_at - sc.opened)), "lifecycle_crash+correction_error_pos_medium", "3d", "CHASE",
      sc.feel.replicated_tick, rep.server_tick, l.local_aircraft, l.local_previous_tick, l.local_current_tick,
      l.local_tick_gap, l.local_raw_step_mm, l.local_dead_reckon_error_mm, l.local_velocity_delta_mmps,
      l.local_attitude_delta_mdeg, l.local_orientation_basis_delta_mdeg, int{l.previous_basis_present},
      int{l.current_basis_present}, l.local_semantic_reset, o.local_input_next_seq, *o.local_input_ack_seq,
      o.local_inputs_pending, o.local_prediction_dropped, millis_f32(*o.oldest_unacked_input_age_ms),
      millis_f32(*o.latest_ack_age_ms), millis_f32(*o.latest_ack_rtt_ms), int{o.sample.free_running_ownship},
      "correction_smoothing", o.sample.ownship_pending_sent_inputs, *o.sample.ownship_latest_sent_seq,
      *o.sample.ownship_latest_acked_seq, o.sample.ownship_tail_lead_ms, o.sample.ownship_tail_steps,
      int{o.sample.ownship_tail_capped}, *o.sample.ownship_authoritative_pose_age_ms,
      *o.sample.ownship_visual_pose_age_ms, o.sample.ownship_frames_since_pose_changed,
      o.sample.ownship_visual_delta_pos_mm, signed_mdeg(o.sample.ownship_visual_delta_attitude_mdeg),
      millis_f32(*o.current_sampled_input_age_ms), millis_f32(*o.last_control_sent_age_ms),
      millis_f32(*o.control_sent_interval_ms), int{o.correction.local_correction_enabled},
      int{o.correction.local_correction_active}, o.correction.local_correction_started,
      o.correction.local_correction_snapped, o.correction.local_correction_ack_trimmed,
      o.correction.local_correction_offset_mm, signed_mdeg(o.correction.local_correction_offset_attitude_mdeg),
      o.correction.local_correction_remaining_ms, o.correction.local_correction_blend_ms,
      o.correction.local_correction_error_mm, signed_mdeg(o.correction.local_correction_error_attitude_mdeg),
      o.correction.local_prediction_lead_mm, signed_mdeg(o.correction.local_prediction_lead_attitude_mdeg),
      millis_f32(sc.feel.frame_interval), millis_f32(sc.feel.network_phase), sc.samples.size(),
      millis_f32(*sc.summary.max_network_receive_gap), millis_f32(*sc.summary.max_main_drain_gap),
      millis_f32(sc.summary.max_main_drain_delay), c.update_frames, c.ownship_movement_updates_coalesced, c.tick_frames,
      c.snapshot_frames, c.reliable_frames, c.authoritative_events, c.lifecycle_signals, c.combat_signals,
      c.lifecycle_crashes, c.damage_signals, int{pv.spawned}, int{pv.fatal}, int{pv.crashed}, int{cu.spawned},
      int{cu.fatal}, int{cu.crashed}, pv.agl_mm, cu.agl_mm, pv.probe_mask, cu.probe_mask, int{pv.ignition}, pv.spool,
      int{cu.ignition}, cu.spool, pv.control_pitch, pv.control_roll, pv.control_yaw, pv.control_throttle,
      cu.control_pitch, cu.control_roll, cu.control_yaw, cu.control_throttle, pv.position.x, pv.position.y,
      pv.position.z, cu.position.x, cu.position.y, cu.position.z, pv.velocity.x, pv.velocity.y, pv.velocity.z,
      cu.velocity.x, cu.velocity.y, cu.velocity.z, pv.angular_rates.pitch, pv.angular_rates.roll, pv.angular_rates.yaw,
      cu.angular_rates.pitch, cu.angular_rates.roll, cu.angular_rates.yaw, pv.attitude.pitch, pv.attitude.roll,
      pv.attitude.yaw, cu.attitude.pitch, cu.attitude.roll, cu.attitude.yaw, pv.basis.right.x, pv.basis.right.y,
      pv.basis.right.z, pv.basis.forward.x, pv.basis.forward.y, pv.basis.forward.z, pv.basis.up.x, pv.basis.up.y,
      pv.basis.up.z, cu.basis.right.x, cu.basis.right.y, cu.basis.right.z, cu.basis.forward.x, cu.basis.forward.y,
      cu.basis.forward.z, cu.basis.up.x, cu.basis.up.y, cu.basis.up.z);
}

// A function-local static is built once, in place, on the first call, so the pointers inside it
// stay valid. Each benchmark calls this before its loop, which keeps the construction out of the
// timing; inside the loop it costs only the check that it is already built.
const Scene& scene() {
  static const Scene s;
  return s;
}

// Our line and the plain one must be the same bytes, or the comparison means nothing.
void check_same(const std::string& ours, const fmt::memory_buffer& plain, benchmark::State& state) {
  // The comparison is exact, with the closing newline included, so a different rounding or one
  // missing space counts as a difference.
  if (ours == fmt::to_string(plain)) return;
  // The plain line brings its own newline, which is why the format ends without one. Printing the
  // two below each other makes the first difference easy to find.
  fmt::print(stderr, "record: {}plain:  {}", ours, fmt::to_string(plain));
  state.SkipWithError("plain reference differs from the record");
}

// Formats the record without a file, through the append function that takes a buffer. The log is
// needed only for its opening time; without it `t=` would be counted from another instant and the
// plain line would not match.
std::string our_frame_phase() {
  LineBuffer out;
  DiagnosticLog log;
  log.opened_at = scene().opened;
  append_frame_phase_line(out, log, scene().phase);
  return fmt::to_string(out);
}

// Times the whole path of one record, formatting and write together. Log and scene are ready
// before the loop, so neither opening the file nor filling the inputs is counted.
void FramePhase(benchmark::State& state) {
  auto log = null_log<FramePhaseLog>(scene().opened);
  for (auto _ : state) write_frame_phase_record(log, scene().phase);
  // The line is formatted once more after the loop to learn its length. Every pass writes the same
  // bytes, so length times iterations is the total behind the throughput figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * our_frame_phase().size()));
}

void FramePhasePlain(benchmark::State& state) {
  const int fd = dev_null();
  fmt::memory_buffer out;
  // This untimed pass does two jobs: it yields the text to compare with the record, and it grows
  // the buffer to full size. `clear` keeps the storage, so the timed passes format without
  // allocating.
  plain_frame_phase(out, scene());
  check_same(our_frame_phase(), out, state);
  for (auto _ : state) {
    out.clear();
    plain_frame_phase(out, scene());
    benchmark::DoNotOptimize(::write(fd, out.data(), out.size()));
  }
  ::close(fd);
}

// The floor for the other two: the line is formatted once beforehand, and the loop holds nothing
// but the system call. Taking this time from the others leaves the cost of formatting.
void FramePhaseWrite(benchmark::State& state) {
  const int fd = dev_null();
  const std::string bytes = our_frame_phase();
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}

// Gets the line by letting the real writer run on a temporary file and reading it back, so the
// text compared with the plain line is exactly what the writer puts out.
std::string our_local_feel() {
  auto log = null_log<LocalFeelTrace>(scene().opened);
  // `mkstemp` replaces the six X characters in place, so this has to be a writable array and not a
  // pointer to a literal. It opens the file for reading and writing, and both are needed here.
  char path[] = "/tmp/tavu_bench_feel_XXXXXX";
  const int fd = ::mkstemp(path);
  // Replaces the /dev/null descriptor, and the log owns the new one from here on. The plain `fd`
  // stays usable for the read because `log` lives until the function returns.
  log.file = FileDescriptor(fd);
  write_local_feel_record(log, scene().feel);
  // Room for one line of up to 4096 bytes. A longer one would come back cut short and then differ
  // from the plain line, so this has to grow if the record does.
  std::string text(4096, '\0');
  // The write has moved the file position to the end, so the read names offset 0 itself. The name
  // is removed straight afterwards, while the data lasts until the descriptor closes.
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  ::unlink(path);
  // Trims the buffer to the bytes read. A failed read returns -1 and gives an empty string, which
  // `check_same` then reports as a difference.
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// Passes the same log and inputs on each iteration, so testing the triggers is part of the time,
// unlike in the two references.
void LocalFeel(benchmark::State& state) {
  auto log = null_log<LocalFeelTrace>(scene().opened);
  for (auto _ : state) write_local_feel_record(log, scene().feel);
}

void LocalFeelPlain(benchmark::State& state) {
  const int fd = dev_null();
  fmt::memory_buffer out;
  plain_local_feel(out, scene());
  // Runs before the loop, so the temporary file behind `our_local_feel` does not touch the timing.
  check_same(our_local_feel(), out, state);
  for (auto _ : state) {
    out.clear();
    plain_local_feel(out, scene());
    benchmark::DoNotOptimize(::write(fd, out.data(), out.size()));
  }
  ::close(fd);
}

void LocalFeelWrite(benchmark::State& state) {
  const int fd = dev_null();
  // Taken from the real writer and not from the plain formatter, so the bare write covers the same
  // number of bytes as `LocalFeel`.
  const std::string bytes = our_local_feel();
  for (auto _ : state) benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}

// Registered in groups of three, so each record's time is followed in the output by its plain and
// its bare-write reference from the same run.
BENCHMARK(FramePhase);
BENCHMARK(FramePhasePlain);
BENCHMARK(FramePhaseWrite);
BENCHMARK(LocalFeel);
BENCHMARK(LocalFeelPlain);
BENCHMARK(LocalFeelWrite);

}  // namespace
