// The thresholds, intervals and counters of the per-frame records: where a
// trigger fires, when a summary emits, how counts saturate.
#include <gtest/gtest.h>

#include "client/diagnostics/client_health.h"
#include "client/diagnostics/frame_draw_timing.h"
#include "client/diagnostics/gun_timing.h"
#include "client/diagnostics/local_feel_trace.h"
#include "client/diagnostics/render_timing.h"
#include "client/diagnostics/update_timing.h"
#include "tests/common/temp_folder.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

using namespace diag_test;

// Drives the per-frame recorders with hand-built records and invented intervals, and checks on
// which frame they fire or print. The DiagLocalFeel helper writes one record to a file and hands
// back its trigger word. The render, health and gun tests instead keep one summary or log object
// across calls, because that object carries counts and maxima from frame to frame, and they read
// the printed lines from a Captured stream. Time is passed in as a value, so nothing waits. The
// last test checks how a draw report is moved into a frame record.
class DiagLocalFeel : public testing_files::TempFolder {
 protected:
  // The trigger word written for one frame, or "" when nothing was written.
  std::string trigger_for(Duration frame_interval, const OwnshipPresentationDiagnostics& ownship,
                          const FrameDrainCounters& counters = {}) {
    // The trace is still in scope when the file is read back below, so a record must have reached
    // the file as soon as the write returns.
    auto trace = test_log<LocalFeelTrace>(root_ / "feel.log");
    LocalFeelInputs in;
    in.frame_interval = frame_interval;
    // The inputs hold pointers to the caller's objects, which live until this call returns.
    in.counters = &counters;
    in.ownship = &ownship;
    in.now = base_instant();
    write_local_feel_record(trace, in);
    const std::string text = read_text(root_ / "feel.log");
    // Without the removal, a later call in the same test could read this call's record and report
    // a trigger that did not fire.
    std::filesystem::remove(root_ / "feel.log");
    if (text.empty()) return "";
    // The 8 skips the text "trigger=" itself, so "trigger=frame_delta " yields "frame_delta".
    const auto start = text.find("trigger=") + 8;
    // If no space follows, the length becomes huge and substr stops at the end of the text.
    return text.substr(start, text.find(' ', start) - start);
  }
};

TEST_F(DiagLocalFeel, ThresholdsFireAtTheirEdges) {
  const OwnshipPresentationDiagnostics quiet;
  // The limit is inclusive: exactly 100 ms fires, and one nanosecond less does not.
  EXPECT_EQ(trigger_for(100ms, quiet), "frame_delta");
  EXPECT_EQ(trigger_for(99'999'999ns, quiet), "");

  struct Case {
    std::uint32_t error_mm;
    std::int32_t offset_attitude;
    std::string expected;
  };
  // Position error is medium from 1500 to 2999 and large from 3000, never both at once. The
  // attitude offset fires at 3000 in either direction, and when several triggers fire their words
  // are joined with a plus sign.
  const Case cases[] = {{2999, 0, "correction_error_pos_medium"},
                        {3000, 0, "correction_error_pos_large"},
                        {1499, 0, ""},
                        {1500, 0, "correction_error_pos_medium"},
                        {0, -3000, "correction_offset_attitude"},
                        {0, 2999, ""},
                        {3000, 3000, "correction_offset_attitude+correction_error_pos_large"}};
  for (const auto& c : cases) {
    OwnshipPresentationDiagnostics o;
    o.correction.local_correction_error_mm = c.error_mm;
    // The cast stores -3000 as 4294964296, so the trigger code has to read the field as a signed
    // value again before it takes the magnitude.
    o.correction.local_correction_offset_attitude_mdeg = static_cast<std::uint32_t>(c.offset_attitude);
    // A 16 ms interval keeps frame_delta out of the word, so only the corrections decide.
    EXPECT_EQ(trigger_for(16ms, o), c.expected) << c.error_mm << " " << c.offset_attitude;
  }
  FrameDrainCounters busy;
  busy.update_frames = 8;
  busy.damage_signals = 8;
  busy.lifecycle_crashes = 1;
  // The joined words come in the writer's own order, not in the order the counters were set above.
  EXPECT_EQ(trigger_for(16ms, quiet, busy), "update_drain+lifecycle_crash+damage_burst");
}

TEST(DiagRenderTiming, EmitsWhenTheIntervalsReach750ms) {
  const FrameTimingRecord frame = sample_frame_record();
  // 45 frames of 16.667 ms are 750.015 ms; 44 are not enough.
  Captured err;
  auto summary = new_render_timing_summary(RenderTimingMode::Log);
  int emitted_at = 0;
  for (int i = 1; i <= 90; ++i) {
    summarise_render_timing(summary, 16'667'000ns, frame, err.get());
    // A count of zero after a call means that the summary has just printed and started over. The
    // second condition keeps the first such frame.
    if (summary.frames == 0 && emitted_at == 0) emitted_at = i;
  }
  EXPECT_EQ(emitted_at, 45);
  // 90 frames hold two full windows of 45, so a second line also shows that the elapsed time was
  // reset.
  EXPECT_EQ(lines_of(err.text()).size(), 2u);

  // Exactly 750 ms emits; a 2 s frame right after emits alone.
  Captured exact;
  auto s = new_render_timing_summary(RenderTimingMode::Log);
  summarise_render_timing(s, 749'999'999ns, frame, exact.get());
  EXPECT_EQ(s.frames, 1u);
  summarise_render_timing(s, 1ns, frame, exact.get());
  EXPECT_EQ(s.frames, 0u);
  summarise_render_timing(s, 2s, frame, exact.get());
  const auto lines = lines_of(exact.text());
  ASSERT_EQ(lines.size(), 2u);
  // One frame in two seconds is 0.5 frames per second, and no time is left over from the window
  // that closed just before.
  EXPECT_TRUE(lines[1].starts_with("render_timing fps=0.5 max_ms=2000.0 active_ms=15.8 "));
}

TEST(DiagRenderTiming, OverlayTextAndTheFKey) {
  const FrameTimingRecord frame = sample_frame_record();
  std::optional<RenderTimingSummary> summary = new_render_timing_summary(RenderTimingMode::Log);
  // A summary exists here, but in Log mode it offers no overlay text.
  EXPECT_EQ(perf_overlay_text(summary), std::nullopt);

  Captured err;
  toggle_perf_overlay(summary);  // log -> overlay
  EXPECT_EQ(perf_overlay_text(summary), kPerfOverlayPlaceholder);
  EXPECT_EQ(kPerfOverlayPlaceholder.size(), 58u);
  // 45 frames fill one window, which replaces the placeholder with figures. 45 frames in 0.750015
  // s round to 60.0, and 16.667 ms less 15.8 ms active leaves about 0.9 ms idle.
  for (int i = 0; i < 45; ++i) summarise_render_timing(*summary, 16'667'000ns, frame, err.get());
  EXPECT_EQ(perf_overlay_text(summary), "FPS 60.0  ACT 15.8  IDL 0.9  SCN 9.4  HUD 1.5  PRE 0.7");
  toggle_perf_overlay(summary);  // overlay -> none
  EXPECT_FALSE(summary);
  toggle_perf_overlay(summary);  // none -> fresh overlay
  // The fresh overlay shows the placeholder again, so the averages from before it was switched off
  // are gone.
  EXPECT_EQ(perf_overlay_text(summary), kPerfOverlayPlaceholder);
  EXPECT_EQ(summary->frames, 0u);
  EXPECT_EQ(err.text(), "");  // no render_timing line once the overlay took over
}

TEST(DiagRenderTiming, ActiveLongerThanElapsedIdlesAtZero) {
  FrameTimingRecord frame = sample_frame_record();
  // 900 ms active in an 800 ms frame would leave -100 ms idle, which must print as 0.0. The 800 ms
  // also pass the 750 ms window, so one call is enough to print.
  frame.active = ms_span(900);
  Captured err;
  auto s = new_render_timing_summary(RenderTimingMode::Log);
  summarise_render_timing(s, 800ms, frame, err.get());
  EXPECT_NE(err.text().find(" active_ms=900.0 idle_wait_ms=0.0 "), std::string::npos);
}

TEST(DiagClientHealth, StallAtExactly500ms) {
  struct Case {
    Duration interval;
    std::uint32_t active_ms;
    bool stall;
  };
  // Either figure can raise the stall on its own: the first row does it by the interval, the last
  // by the active time in a frame of only 10 ms.
  const Case cases[] = {{500ms, 1, true}, {499'999'999ns, 499, false}, {10ms, 500, true}};
  for (const auto& c : cases) {
    ClientHealthLog log;
    log.opened_at = base_instant();
    FrameTimingRecord record;
    record.active = ms_span(c.active_ms);
    const FrameDrainCounters counters;
    HealthFrame frame;
    frame.now = base_instant() + c.interval;
    frame.frame_interval = c.interval;
    frame.record = &record;
    frame.counters = &counters;
    Captured err;
    write_client_health_sample(log, frame, err.get());
    EXPECT_EQ(err.text().find("client_health_event kind=stall") != std::string::npos, c.stall) << c.interval.count();
  }
}

TEST(DiagClientHealth, WindowMaximaAndTickDeltas) {
  ClientHealthLog log;
  log.opened_at = base_instant();
  const FrameTimingRecord record;
  const FrameDrainCounters counters;
  Captured err;
  HealthFrame f;
  f.record = &record;
  f.counters = &counters;
  // Four frames of 250 ms make a window, so the eight calls give two lines. f.now keeps its
  // default throughout, so the interval alone moves time on.
  f.frame_interval = 250ms;
  const std::uint32_t aircraft[] = {9, 3, 2, 2, 1, 1, 1, 1};
  const std::uint32_t replicated[] = {500, 501, 502, 503, 504, 10, 11, 12};  // a new session mid-window
  for (int i = 0; i < 8; ++i) {
    f.populations.aircraft = aircraft[i];
    f.replicated_tick = replicated[i];
    f.local_tick = 50 + static_cast<std::uint32_t>(i);
    write_client_health_sample(log, f, err.get());
  }
  const auto lines = lines_of(err.text());
  ASSERT_EQ(lines.size(), 2u);
  // The current count is the closing frame's 2, while the maximum remembers the 9 of the first
  // frame.
  EXPECT_NE(lines[0].find(" aircraft=2 max_aircraft=9 "), std::string::npos);
  // Both deltas run from the first to the last frame of the window: 53 - 50 and 503 - 500.
  EXPECT_NE(lines[0].find(" local_tick_delta=3 replicated_tick_delta=3 "), std::string::npos);
  // The second window starts from the closing frame's count.
  EXPECT_NE(lines[1].find(" aircraft=1 max_aircraft=2 "), std::string::npos);
  // The tick ends at 12, far below where the window began. The difference is held at 0, since an
  // unsigned subtraction would wrap to a huge number.
  EXPECT_NE(lines[1].find(" replicated_tick_delta=0 "), std::string::npos);
}

TEST(DiagCounters, SaturateAndNeverGoNegative) {
  FrameTimingRecord total;
  // Adding 100 to 4294967290 would wrap to 94 in 32 bits, so the sum must stop at 4294967295.
  total.map_pixels = 4294967290u;
  total.map_total = TimeSpan::max();
  FrameTimingRecord frame;
  frame.map_pixels = 100;
  frame.map_total = ms_span(5);
  accumulate_frame_timing(total, frame);
  EXPECT_EQ(total.map_pixels, 4294967295u);
  EXPECT_EQ(total.map_total, TimeSpan::max());

  FrameDrainCounters counters;
  counters.update_frames = 4294967295u;
  count_update_frame(counters, protocol::UpdateDownlinkFrame{protocol::SessionSnapshot{}});
  EXPECT_EQ(counters.update_frames, 4294967295u);
  // The total is already full, but the count for this kind of frame still moves from 0 to 1, so
  // each counter saturates by itself.
  EXPECT_EQ(counters.snapshot_frames, 1u);

  auto summary = new_render_timing_summary(RenderTimingMode::Log);
  summary.frames = 4294967295u;
  // One nanosecond is far from closing the window, so the full count is neither printed nor reset.
  summarise_render_timing(summary, 1ns, frame);
  EXPECT_EQ(summary.frames, 4294967295u);

  // The gun summary's tick deltas after the ticks went back.
  GunTimingLog gun;
  gun.started_at = base_instant();
  Captured err;
  GunFrame f;
  f.local_tick = 90;
  f.replicated_tick = 90;
  report_frame_timing(gun, f, 1ms, frame, err.get());
  f.local_tick = 80;
  f.replicated_tick = 5;
  // The 800 ms interval closes the window, with both ticks lower than in the first report. 80 - 90
  // and 5 - 90 must both give 0.
  report_frame_timing(gun, f, 800ms, frame, err.get());
  EXPECT_NE(err.text().find(" local_tick_delta=0 replicated_tick_delta=0 "), std::string::npos);
}

TEST(DiagGunTiming, ViewLinesOnlyOnChange) {
  GunTimingLog log;
  log.started_at = base_instant();
  Captured err;
  GunFrame f;
  f.at = base_instant();
  f.local_tick = 1;
  log_view_change(log, f, err.get());  // the first call always prints
  log_view_change(log, f, err.get());
  // A camera change alone is enough for a new line. The log remembers the last view, so the
  // identical second call above printed nothing.
  f.camera = 2;
  log_view_change(log, f, err.get());
  f.map_view = true;
  log_view_change(log, f, err.get());
  log_view_change(log, f, err.get());
  const auto lines = lines_of(err.text());
  // Five calls give three lines: the first call, the camera change and the switch to the map.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find(" view=3d camera=POV "), std::string::npos);
  EXPECT_NE(lines[2].find(" view=map camera=POV "), std::string::npos);
}

}  // namespace
}  // namespace tavu::diagnostics

namespace tavu::diagnostics {
namespace {

TEST(DiagFrameDraw, ComposerFiguresLandInTheirFields) {
  hud::FrameDrawReport draw;
  // The second number of each pair counts nanoseconds, so 9'000'000 must arrive as 9 ms.
  draw.scene = {0, 9'000'000};
  draw.overlay = {0, 1'500'000};
  hud::MapRenderTiming map;
  map.total = {0, 4'000'000};
  map.trails = {0, 250'000};
  map.pixels = 640 * 480;
  map.terrain_cache_misses = 2;
  draw.map_timing = map;
  view3d::RenderStats render;
  render.submitted = 77;
  // Starting from a filled sample record shows which fields are overwritten and which are left
  // alone.
  FrameTimingRecord record = diag_test::sample_frame_record();
  record_frame_draw(record, draw, render);
  EXPECT_EQ(record.scene, diag_test::ms_span(9));
  EXPECT_EQ(record.overlay, diag_test::ms_span(1, 500'000));
  EXPECT_EQ(record.map_total, diag_test::ms_span(4));
  EXPECT_EQ(record.map_trails, diag_test::ms_span(0, 250'000));
  // The labels time was not set in the report, so zero is written over whatever the sample record
  // held.
  EXPECT_EQ(record.map_labels, TimeSpan{});
  EXPECT_EQ(record.map_pixels, 307200u);
  EXPECT_EQ(record.map_terrain_cache_misses, 2u);
  EXPECT_EQ(record.render.tris_submitted(), 77u);
  EXPECT_EQ(record.input, diag_test::ms_span(1, 100'000));  // the loop's own phases stay
  // A frame without a map must clear the map fields. Otherwise the 307200 pixels of the earlier
  // call would be counted again.
  draw.map_timing.reset();
  record_frame_draw(record, draw, render);
  EXPECT_EQ(record.map_pixels, 0u);
  EXPECT_EQ(record.map_total, TimeSpan{});
}

}  // namespace
}  // namespace tavu::diagnostics
