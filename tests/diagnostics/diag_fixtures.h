/*
 * Lets a test drive the log writers with fixed input and compare what they produce. A test opens a
 * log with test_log and hands the writer that log plus a Captured stream for its messages;
 * read_text and lines_of then turn the file, and text() the stream, into values to compare.
 * break_log swaps the file behind an open log partway through a test and leaves the text already
 * written on disk. The sample records are built from constants alone, so text made from them can
 * be held against a golden file.
 */
#pragma once
// Shared pieces of the diagnostics tests: captured standard error, logs on
// temp files, golden texts and fixed records with distinct values.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/diagnostics/frame_timing_record.h"
#include "client/diagnostics/log_file.h"
#include "client/diagnostics/ownship_presentation_diagnostics.h"
#include "tests/common/drain_file.h"

namespace tavu::diag_test {

using namespace std::chrono_literals;
using diagnostics::Duration;
using diagnostics::Instant;

// An instant far from the clock's zero, so "earlier than" cases stay defined.
inline Instant base_instant() { return Instant{} + 1000s; }

// A stream that collects what a writer prints; text() reads and closes it.
class Captured {
 public:
  // std::tmpfile gives an unnamed file that vanishes when closed, so captured output leaves
  // nothing to clean up.
  Captured() : file_(std::tmpfile()) {}
  // Copying is off because two objects holding the same stream would both close it.
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  // Closes the stream only when text() was not called, for instance when an ASSERT left the test
  // early.
  ~Captured() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // The pointer is good until text() runs; after that get() returns null, so fetch it anew for
  // each writer call and do not keep it.
  std::FILE* get() const { return file_; }
  // Call it once, after the last write: it ends the capture, and a second call would hand
  // drain_file a null stream.
  std::string text() {
    std::string out = testing::drain_file(file_);
    // drain_file has closed the stream by now; clearing the pointer keeps the destructor from
    // closing it again.
    file_ = nullptr;
    return out;
  }

 private:
  std::FILE* file_;
};

// Returns the bytes unchanged, with no newline translation. A file that cannot be opened gives an
// empty string and not an error, so a missing file and an empty one look the same to the caller.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Splits at newlines and drops them. A final newline adds no empty line, so "a\nb\n" gives two
// lines, while "a\n\nb" gives three; empty text gives none. This makes the size of the result
// usable as a count of log records.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A log of the given kind on a fresh file at `path`, opened at `opened_at`.
template <class Log>
Log test_log(const std::filesystem::path& path, Instant opened_at = base_instant()) {
  Log log;
  log.path = path;
  log.opened_at = opened_at;
  // There is no O_TRUNC, so text already at the path would stay and be appended to; the log starts
  // empty only if the path is new, as in a test's own temp folder.
  log.file = diagnostics::FileDescriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  return log;
}

// Makes every later write of the log fail with ENOSPC.
inline void break_log(const diagnostics::DiagnosticLog& log) {
  // /dev/full is a Linux device that accepts an open but answers each write with ENOSPC, which
  // stands in for a full disk without filling one.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  // A failed ASSERT here returns from this helper only; the calling test is marked failed but runs
  // on.
  ASSERT_GE(full, 0);
  // dup2 puts the device under the descriptor number the log already holds, so the log object
  // stays unchanged (it can be const) and its next write goes to the device. The real file keeps
  // what it had and can still be read by path. The log's number is a duplicate of its own, so the
  // extra descriptor can be closed afterwards.
  ASSERT_GE(::dup2(full, log.file.get()), 0);
  ::close(full);
}

// Compares with tests/golden/diagnostics/<name>; TAVU_UPDATE_GOLDENS=1 rewrites it.
inline void expect_golden(const std::string& name, const std::string& text) {
  // Without the variable the golden path is relative to the working directory, so the test must
  // then be started from the source root.
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  const auto path = std::filesystem::path(root != nullptr ? root : ".") / "tests" / "golden" / "diagnostics" / name;
  const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
  // Only the exact value "1" rewrites the golden; "0", "true" or an empty value leaves it alone.
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the comparison below reads the file back.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Runs after an update as well, so a golden that could not be written still fails the test. A
  // missing golden reads as empty text and fails against any non-empty output.
  EXPECT_EQ(text, read_text(path)) << "golden " << path;
}

// Adds the two parts before converting, so ms_span(1, 100'000) is 1.1 ms. The second part may
// exceed one millisecond: ms_span(0, 2'111'000) is 2.111 ms.
inline diagnostics::TimeSpan ms_span(std::uint32_t whole_ms, std::uint32_t extra_ns = 0) {
  return diagnostics::to_span(std::chrono::milliseconds(whole_ms) + std::chrono::nanoseconds(extra_ns));
}

// A timing record whose every field differs, so a swapped key shows.
inline diagnostics::FrameTimingRecord sample_frame_record() {
  diagnostics::FrameTimingRecord r;
  r.input = ms_span(1, 100'000);
  r.network = ms_span(2, 200'000);
  r.control = ms_span(0, 300'000);
  r.scene = ms_span(9, 400'000);
  r.overlay = ms_span(1, 500'000);
  r.title = ms_span(0, 60'000);
  r.present = ms_span(0, 700'000);
  r.active = ms_span(15, 800'000);
  auto& s = r.render;
  // Numbers the counters in list order: submitted gets 10, rasterized 20, and so on up to 460 for
  // horizon_band_columns. Inserting a counter in the middle shifts the values of those after it,
  // and with them any expected text built from this record.
  std::uint32_t next = 1;
  for (auto* counter : {&s.submitted,
                        &s.rasterized,
                        &s.depth_spans,
                        &s.depth_pixel_tests,
                        &s.depth_pixel_writes,
                        &s.terrain_depth_fast_spans,
                        &s.terrain_depth_fast_pixels,
                        &s.terrain_depth_fast_eligible_spans,
                        &s.terrain_depth_fast_eligible_pixels,
                        &s.terrain_depth_slow_existing_depth_spans,
                        &s.terrain_depth_slow_existing_depth_pixels,
                        &s.terrain_depth_slow_color_plane_spans,
                        &s.terrain_depth_slow_color_plane_pixels,
                        &s.framebuffer_blits,
                        &s.terrain_cells,
                        &s.terrain_footprint_culled,
                        &s.terrain_raw_cells,
                        &s.terrain_far_lod_cells,
                        &s.terrain_ring1_cells,
                        &s.terrain_ring1_pinned_cells,
                        &s.ring1_block_builds,
                        &s.ring_stitched_quads,
                        &s.ring_fine_adds,
                        &s.ring_fine_removes,
                        &s.ring_skyline_columns,
                        &s.ring_skyline_hole_px,
                        &s.terrain_skyline_cache_hits,
                        &s.terrain_skyline_cache_misses,
                        &s.terrain_quads_culled,
                        &s.terrain_projected,
                        &s.terrain_horizon_rows_skipped,
                        &s.terrain_horizon_spans_skipped,
                        &s.terrain_horizon_spans_clipped,
                        &s.world_instances_considered,
                        &s.world_instances_mesh,
                        &s.world_instances_impostor,
                        &s.world_instances_point,
                        &s.world_instances_culled,
                        &s.horizon_sky_spans,
                        &s.horizon_sky_pixels,
                        &s.horizon_sky_direct_rows,
                        &s.horizon_sky_direct_pixels,
                        &s.horizon_sky_banded_spans,
                        &s.horizon_sky_banded_pixels,
                        &s.horizon_ground_spans,
                        &s.horizon_band_columns}) {
    *counter = 10 * next++;
  }
  s.ring_skyline_max_delta_px = 7;
  // Each array gets its own thousand, with the phase index in the low digits: phase_depth_spans[3]
  // is 2003. A value in the output thus tells both its array and its phase. The times run 0.1 ms,
  // 0.2 ms and on.
  for (std::size_t i = 0; i < s.phase_blits.size(); ++i) {
    s.phase_blits[i] = static_cast<std::uint32_t>(1000 + i);
    s.phase_depth_spans[i] = static_cast<std::uint32_t>(2000 + i);
    s.phase_depth_pixel_tests[i] = static_cast<std::uint32_t>(3000 + i);
    s.phase_depth_pixel_writes[i] = static_cast<std::uint32_t>(4000 + i);
    s.phase_ms[i] = ms_span(0, static_cast<std::uint32_t>(100'000 * (i + 1)));
  }
  // Steps by 150 microseconds from 11, so the spans are 0.011 ms, 0.161 ms, 0.311 ms and so on to
  // 2.111 ms for the last; the odd digits show how a writer rounds them.
  std::uint32_t us = 11;
  for (auto* span : {&s.horizon_sky_ms, &s.horizon_ground_ms, &s.horizon_band_ms, &s.terrain_build_ms,
                     &s.terrain_cell_build_ms, &s.terrain_raster_ms, &s.terrain_base_raster_ms,
                     &s.terrain_ring1_build_ms, &s.terrain_blit_ms, &s.scene_composite_ms, &s.contact_label_ms,
                     &s.reticle_ms, &s.damage_flash_ms, &s.cockpit_ms, &s.world_legend_ms}) {
    *span = ms_span(0, us * 1000);
    us += 150;
  }
  r.map_total = ms_span(0, 50'000);
  r.map_terrain_raster = ms_span(0, 10'000);
  r.map_texture_upload = ms_span(0, 20'000);
  r.map_terrain_cache_blit = ms_span(0, 30'000);
  r.map_overlay = ms_span(0, 40'000);
  r.map_range_ring = ms_span(0, 60'000);
  r.map_labels = ms_span(0, 70'000);
  r.map_trails = ms_span(0, 80'000);
  r.map_pixels = 307200;
  r.map_terrain_cache_hits = 3;
  r.map_terrain_cache_misses = 4;
  return r;
}

// A record with present and absent values side by side: three optional fields are left as nullopt
// so a writer's form for "no value" is covered too. The input numbers agree with one another: next
// sequence 812 less acknowledged 806 is the 6 pending.
inline diagnostics::OwnshipPresentationDiagnostics sample_ownship() {
  diagnostics::OwnshipPresentationDiagnostics o;
  o.local_input_next_seq = 812;
  o.local_input_ack_seq = 806;
  o.local_inputs_pending = 6;
  o.local_prediction_dropped = 1;
  o.oldest_unacked_input_age_ms = 95'400us;
  o.latest_ack_age_ms = 12'000us;
  o.latest_ack_rtt_ms = std::nullopt;
  o.sample.free_running_ownship = true;
  o.sample.ownship_pose_source = presentation::OwnshipPoseSource::CorrectionSmoothing;
  o.sample.ownship_pending_sent_inputs = 5;
  o.sample.ownship_latest_sent_seq = 811;
  o.sample.ownship_latest_acked_seq = std::nullopt;
  o.sample.ownship_tail_lead_ms = 33;
  o.sample.ownship_tail_steps = 2;
  o.sample.ownship_tail_capped = false;
  o.sample.ownship_authoritative_pose_age_ms = 41;
  o.sample.ownship_visual_pose_age_ms = std::nullopt;
  o.sample.ownship_frames_since_pose_changed = 3;
  o.sample.ownship_visual_delta_pos_mm = 1250;
  // The field is unsigned, so a negative delta is stored wrapped modulo 2^32: -420 becomes
  // 4294966876. A writer has to turn it back to signed to print -420. The two other casts below
  // work the same way.
  o.sample.ownship_visual_delta_attitude_mdeg = static_cast<std::uint32_t>(-420);
  o.sample.ownship_visual_delta_rotation_mdeg = 430;
  o.sample.ownship_orientation_basis = true;
  o.subtick.ownship_subtick_eff_age_us = 8000;
  o.subtick.ownship_subtick_reanchored = true;
  o.subtick.ownship_subtick_residual_mdeg = 12;
  o.subtick.ownship_subtick_residual_mm = 34;
  o.current_sampled_input_age_ms = 4'200us;
  o.last_control_sent_age_ms = 16'700us;
  // Not a whole number of microseconds, unlike the ages above, so sub-microsecond digits reach the
  // writer.
  o.control_sent_interval_ms = 16'666'666ns;
  o.correction.local_correction_enabled = true;
  o.correction.local_correction_active = true;
  o.correction.local_correction_started = 14;
  o.correction.local_correction_snapped = 2;
  o.correction.local_correction_ack_trimmed = 9;
  o.correction.local_correction_offset_mm = 380;
  o.correction.local_correction_offset_attitude_mdeg = static_cast<std::uint32_t>(-1500);
  o.correction.local_correction_remaining_ms = 60;
  o.correction.local_correction_blend_ms = 120;
  o.correction.local_correction_error_mm = 410;
  o.correction.local_correction_error_attitude_mdeg = 700;
  o.correction.local_prediction_lead_mm = 2600;
  o.correction.local_prediction_lead_attitude_mdeg = static_cast<std::uint32_t>(-2100);
  return o;
}

}  // namespace tavu::diag_test
