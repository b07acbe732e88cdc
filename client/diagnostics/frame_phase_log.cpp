/*
 * Formats one frame's timings, counters and statistics as a single line of key=value text and
 * hands it to the log in one piece. append_frame_phase_line builds the line group by group in a
 * shared buffer, while write_frame_phase_record skips disabled logs, reuses the buffer between
 * frames and does the write. Most values are printed as given; the idle wait and the tracked and
 * untracked scene times are worked out here. The groups are printed unconditionally, so the keys
 * and their order stay the same from line to line.
 */
#include "client/diagnostics/frame_phase_log.h"

#include <iterator>

#include "client/diagnostics/line_values.h"

namespace tavu::diagnostics {

namespace {

using view3d::RenderPhase;

// Takes a TimeSpan only. Many statistics fields ending in _ms are in fact such spans, and become
// milliseconds only here: 0 s and 2'500'000 ns print as 2.5.
float ms(TimeSpan span) { return millis_f32(span); }

}  // namespace

// Appends after whatever the buffer already holds, so a caller that wants just this line has to
// clear it first.
void append_frame_phase_line(LineBuffer& out, const DiagnosticLog& log, const FramePhaseInputs& in) {
  // The four pointers in the inputs default to null and are dereferenced here straight away, so
  // the caller must set record, counters, summary and ownship before the call.
  const FrameTimingRecord& r = *in.record;
  const FrameDrainCounters& c = *in.counters;
  const ServerUpdateSummary& s = *in.summary;
  const OwnshipPresentationDiagnostics& o = *in.ownship;
  const view3d::RenderStats& rs = r.render;
  // One iterator serves the whole line: it refers to the buffer rather than to a position in it,
  // so it stays valid while the buffer grows and the iterators returned by format_to can be
  // ignored.
  const auto it = std::back_inserter(out);

  // Converted to a span so that the idle wait below can be taken with span_minus, which clamps at
  // zero.
  const TimeSpan frame = to_span(in.frame_interval);
  // The map is added by hand because its time sits in the frame record, not in the 3D statistics.
  // The sum is what the scene time is compared with further down.
  const TimeSpan tracked = view3d::add_time(view3d::sum_phase_durations(rs), r.map_total);

  // This group opens the line, so it has no leading space. The later ones each start with one;
  // without it, two fields would run together.
  fmt::format_to(it, "frame_phase t={:.3f} view={} camera={} replicated_tick={}", seconds_since_open(log, in.now),
                 view_name(in.map_view), camera_name(in.camera), in.replicated_tick);
  // fmt pairs placeholders with arguments by position. Two numeric arguments in the wrong order
  // still compile and print under each other's keys, so a key and its argument have to be added,
  // moved or removed together.
  fmt::format_to(it,
                 " local_input_next_seq={} local_input_ack_seq={} local_inputs_pending={} local_prediction_dropped={}"
                 " oldest_unacked_input_age_ms={} latest_ack_age_ms={} latest_ack_rtt_ms={} free_running_ownship={}"
                 " ownship_pose_source={} ownship_pending_sent_inputs={} ownship_latest_sent_seq={}"
                 " ownship_latest_acked_seq={} ownship_tail_lead_ms={} ownship_tail_steps={} ownship_tail_capped={}"
                 " ownship_authoritative_pose_age_ms={} ownship_visual_pose_age_ms={}"
                 " ownship_frames_since_pose_changed={} ownship_visual_delta_pos_mm={}"
                 " ownship_visual_delta_attitude_mdeg={} ownship_visual_delta_rotation_mdeg={}",
                 o.local_input_next_seq, OptU32{o.local_input_ack_seq}, o.local_inputs_pending,
                 o.local_prediction_dropped, OptMs{o.oldest_unacked_input_age_ms}, OptMs{o.latest_ack_age_ms},
                 OptMs{o.latest_ack_rtt_ms}, Flag{o.sample.free_running_ownship},
                 presentation::ownship_pose_source_name(o.sample.ownship_pose_source),
                 o.sample.ownship_pending_sent_inputs, OptU32{o.sample.ownship_latest_sent_seq},
                 OptU32{o.sample.ownship_latest_acked_seq}, o.sample.ownship_tail_lead_ms, o.sample.ownship_tail_steps,
                 Flag{o.sample.ownship_tail_capped}, OptU32{o.sample.ownship_authoritative_pose_age_ms},
                 OptU32{o.sample.ownship_visual_pose_age_ms}, o.sample.ownship_frames_since_pose_changed,
                 o.sample.ownship_visual_delta_pos_mm, signed_mdeg(o.sample.ownship_visual_delta_attitude_mdeg),
                 o.sample.ownship_visual_delta_rotation_mdeg);
  // started, snapped and ack_trimmed are passed without the Flag wrapper that enabled and active
  // get. If one of them became a bool, fmt would print true or false instead of 1 or 0.
  fmt::format_to(it,
                 " ownship_orientation_basis={} ownship_subtick_eff_age_us={} ownship_subtick_reanchored={}"
                 " ownship_subtick_residual_mdeg={} ownship_subtick_residual_mm={} current_sampled_input_age_ms={}"
                 " last_control_sent_age_ms={} control_sent_interval_ms={} local_correction_enabled={}"
                 " local_correction_active={} local_correction_started={} local_correction_snapped={}"
                 " local_correction_ack_trimmed={} local_correction_offset_mm={}"
                 " local_correction_offset_attitude_mdeg={} local_correction_remaining_ms={}"
                 " local_correction_blend_ms={} local_correction_error_mm={} local_correction_error_attitude_mdeg={}"
                 " local_prediction_lead_mm={} local_prediction_lead_attitude_mdeg={}",
                 Flag{o.sample.ownship_orientation_basis}, o.subtick.ownship_subtick_eff_age_us,
                 Flag{o.subtick.ownship_subtick_reanchored}, o.subtick.ownship_subtick_residual_mdeg,
                 o.subtick.ownship_subtick_residual_mm, OptMs{o.current_sampled_input_age_ms},
                 OptMs{o.last_control_sent_age_ms}, OptMs{o.control_sent_interval_ms},
                 Flag{o.correction.local_correction_enabled}, Flag{o.correction.local_correction_active},
                 o.correction.local_correction_started, o.correction.local_correction_snapped,
                 o.correction.local_correction_ack_trimmed, o.correction.local_correction_offset_mm,
                 signed_mdeg(o.correction.local_correction_offset_attitude_mdeg),
                 o.correction.local_correction_remaining_ms, o.correction.local_correction_blend_ms,
                 o.correction.local_correction_error_mm, signed_mdeg(o.correction.local_correction_error_attitude_mdeg),
                 o.correction.local_prediction_lead_mm, signed_mdeg(o.correction.local_prediction_lead_attitude_mdeg));
  // The idle wait is the frame interval minus the active time: 16.7 ms with 4.2 ms active gives
  // 12.5. When the active time is the longer one, it prints 0.0 rather than a negative number.
  fmt::format_to(it,
                 " frame_ms={:.1f} active_ms={:.1f} idle_wait_ms={:.1f} input_ms={:.1f} network_ms={:.1f}"
                 " control_ms={:.1f} scene_ms={:.1f} overlay_ms={:.1f} title_ms={:.1f} present_ms={:.1f}",
                 ms(frame), ms(r.active), ms(span_minus(frame, r.active)), ms(r.input), ms(r.network), ms(r.control),
                 ms(r.scene), ms(r.overlay), ms(r.title), ms(r.present));
  // The counters are read through a const reference and not cleared here, so starting them afresh
  // for the next frame is up to their owner.
  fmt::format_to(it,
                 " reliable_frames={} update_frames={} ownship_movement_updates_coalesced={} local_control_frames={}"
                 " tick_frames={} snapshot_frames={} authoritative_events={} lifecycle_signals={} combat_signals={}",
                 c.reliable_frames, c.update_frames, c.ownship_movement_updates_coalesced, c.local_control_frames,
                 c.tick_frames, c.snapshot_frames, c.authoritative_events, c.lifecycle_signals, c.combat_signals);
  // The tick figures and the two gaps can be missing and then print as none. The drain delay is a
  // plain duration, so having nothing to report shows as 0.0.
  fmt::format_to(it,
                 " server_update_samples={} server_update_min_tick={} server_update_max_tick={}"
                 " server_update_tick_span={} max_network_receive_gap_ms={} max_main_drain_gap_ms={}"
                 " max_main_drain_delay_ms={:.1f}",
                 s.samples, OptU32{s.min_tick}, OptU32{s.max_tick}, OptU32{s.tick_span},
                 OptMs{s.max_network_receive_gap}, OptMs{s.max_main_drain_gap}, millis_f32(s.max_main_drain_delay));
  const auto& p = in.populations;
  // The untracked time is the part of the scene not covered by the tracked sum: a 9.0 ms scene
  // with 7.0 ms tracked leaves 2.0. If the tracked sum exceeds the scene time it prints 0.0, so
  // the two figures need not add up to scene_ms.
  fmt::format_to(it,
                 " aircraft={} smoke_aircraft={} crashed_aircraft={} smoke_puffs={} crash_plumes={} projectiles={}"
                 " bomb_decals={} scene_tracked_ms={:.1f} scene_untracked_ms={:.1f}",
                 p.aircraft, p.smoke_aircraft, p.crashed_aircraft, p.smoke_puffs, p.crash_plumes, p.projectiles,
                 p.bomb_decals, ms(tracked), ms(span_minus(r.scene, tracked)));
  // Plain and terrain-only figures are read differently: depth_spans is a stored field, while
  // terrain_depth_spans() is a call, as are its pixel tests and writes and both triangle totals.
  fmt::format_to(it,
                 " tris_submitted={} tris_rasterized={} depth_spans={} depth_pixel_tests={} depth_pixel_writes={}"
                 " terrain_depth_spans={} terrain_depth_pixel_tests={} terrain_depth_pixel_writes={}"
                 " terrain_depth_fast_pixels={} terrain_depth_fast_eligible_pixels={}"
                 " terrain_depth_slow_existing_depth_pixels={} terrain_depth_slow_color_plane_pixels={}"
                 " framebuffer_blits={} terrain_cells={} terrain_raw_cells={} terrain_far_lod_cells={}"
                 " terrain_ring1_cells={} terrain_ring1_pinned_cells={} ring1_block_builds={} ring_stitched_quads={}",
                 rs.tris_submitted(), rs.tris_rasterized(), rs.depth_spans, rs.depth_pixel_tests, rs.depth_pixel_writes,
                 rs.terrain_depth_spans(), rs.terrain_depth_pixel_tests(), rs.terrain_depth_pixel_writes(),
                 rs.terrain_depth_fast_pixels, rs.terrain_depth_fast_eligible_pixels,
                 rs.terrain_depth_slow_existing_depth_pixels, rs.terrain_depth_slow_color_plane_pixels,
                 rs.framebuffer_blits, rs.terrain_cells, rs.terrain_raw_cells, rs.terrain_far_lod_cells,
                 rs.terrain_ring1_cells, rs.terrain_ring1_pinned_cells, rs.ring1_block_builds, rs.ring_stitched_quads);
  fmt::format_to(it,
                 " ring_fine_adds={} ring_fine_removes={} ring_skyline_max_delta_px={} ring_skyline_columns={}"
                 " ring_skyline_hole_px={} terrain_skyline_cache_hits={} terrain_skyline_cache_misses={}"
                 " terrain_projected={} terrain_horizon_rows_skipped={} terrain_horizon_spans_clipped={}"
                 " world_seen={} world_mesh={} world_impostor={} world_point={} world_culled={}"
                 " horizon_sky_pixels={} horizon_sky_direct_pixels={} horizon_sky_banded_spans={}"
                 " horizon_sky_banded_pixels={} horizon_ground_spans={}",
                 rs.ring_fine_adds, rs.ring_fine_removes, rs.ring_skyline_max_delta_px, rs.ring_skyline_columns,
                 rs.ring_skyline_hole_px, rs.terrain_skyline_cache_hits, rs.terrain_skyline_cache_misses,
                 rs.terrain_projected, rs.terrain_horizon_rows_skipped, rs.terrain_horizon_spans_clipped,
                 rs.world_seen(), rs.world_mesh(), rs.world_impostor(), rs.world_point(), rs.world_culled(),
                 rs.horizon_sky_pixels, rs.horizon_sky_direct_pixels, rs.horizon_sky_banded_spans,
                 rs.horizon_sky_banded_pixels, rs.horizon_ground_spans);
  // Indexes the phase array by the enum's numeric value, so whatever fills phase_ms has to use the
  // same RenderPhase numbering, or times would appear under the wrong key.
  const auto phase = [&](RenderPhase p) { return ms(rs.phase_ms[static_cast<std::size_t>(p)]); };
  // Only horizon_ms, terrain_ms, shadow_ms and world_ms come from the phase array. The finer
  // horizon and terrain figures are separate fields, so they need not add up to their phase.
  fmt::format_to(it,
                 " horizon_ms={:.1f} horizon_sky_ms={:.1f} horizon_ground_ms={:.1f} horizon_band_ms={:.1f}"
                 " terrain_ms={:.1f} terrain_build_ms={:.1f} terrain_cell_build_ms={:.1f} terrain_ring1_build_ms={:.1f}"
                 " terrain_raster_ms={:.1f} terrain_base_raster_ms={:.1f} terrain_blit_ms={:.1f} shadow_ms={:.1f}"
                 " world_ms={:.1f}",
                 phase(RenderPhase::Horizon), ms(rs.horizon_sky_ms), ms(rs.horizon_ground_ms), ms(rs.horizon_band_ms),
                 phase(RenderPhase::Terrain), ms(rs.terrain_build_ms), ms(rs.terrain_cell_build_ms),
                 ms(rs.terrain_ring1_build_ms), ms(rs.terrain_raster_ms), ms(rs.terrain_base_raster_ms),
                 ms(rs.terrain_blit_ms), phase(RenderPhase::Shadow), phase(RenderPhase::World));
  // The keys up to other_ms are phases; from scene_composite_ms on they are separate fields. With
  // one decimal, a step shorter than about 0.05 ms shows as 0.0.
  fmt::format_to(it,
                 " trail_ms={:.1f} aircraft_ms={:.1f} smoke_ms={:.1f} projectile_ms={:.1f} debug_ms={:.1f}"
                 " other_ms={:.1f} scene_composite_ms={:.1f} contact_label_ms={:.1f} reticle_ms={:.1f}"
                 " damage_flash_ms={:.1f} cockpit_ms={:.1f} world_legend_ms={:.1f}",
                 phase(RenderPhase::Trail), phase(RenderPhase::Aircraft), phase(RenderPhase::Smoke),
                 phase(RenderPhase::Projectile), phase(RenderPhase::Debug), phase(RenderPhase::Other),
                 ms(rs.scene_composite_ms), ms(rs.contact_label_ms), ms(rs.reticle_ms), ms(rs.damage_flash_ms),
                 ms(rs.cockpit_ms), ms(rs.world_legend_ms));
  // Must stay the last group, since it ends the line with the line feed. On a frame without the
  // map, record_frame_draw leaves these map figures at zero, so zero hits together with zero
  // misses can simply mean that no map was drawn.
  fmt::format_to(it,
                 " map_total_ms={:.1f} map_terrain_raster_ms={:.1f} map_texture_upload_ms={:.1f}"
                 " map_terrain_cache_blit_ms={:.1f} map_terrain_cache_hits={} map_terrain_cache_misses={}"
                 " map_overlay_ms={:.1f} map_range_ring_ms={:.1f} map_labels_ms={:.1f} map_trails_ms={:.1f}"
                 " map_pixels={} presentation_delay_ms={}\n",
                 ms(r.map_total), ms(r.map_terrain_raster), ms(r.map_texture_upload), ms(r.map_terrain_cache_blit),
                 r.map_terrain_cache_hits, r.map_terrain_cache_misses, ms(r.map_overlay), ms(r.map_range_ring),
                 ms(r.map_labels), ms(r.map_trails), r.map_pixels, OptU32{in.presentation_delay_ms});
}

void write_frame_phase_record(FramePhaseLog& log, const FramePhaseInputs& in, std::FILE* err) {
  // Checked before formatting, so a disabled log doesn't cost the work of building the line.
  if (log.disabled) return;
  // Kept from frame to frame, so a steady frame allocates nothing.
  static thread_local LineBuffer out;
  // Drops the previous frame's text but keeps the memory. Without it, each write would repeat the
  // earlier lines.
  out.clear();
  append_frame_phase_line(out, log, in);
  // The length is passed along because the buffer is not null-terminated.
  write_log_record(log, "frame_phase_log", {out.data(), out.size()}, err);
}

}  // namespace tavu::diagnostics
