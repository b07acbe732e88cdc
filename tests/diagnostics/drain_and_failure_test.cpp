// Counting drained updates and their timing samples; what a log does after a
// failed write; and the per-frame summaries' freedom from allocation.
#include <gtest/gtest.h>

#include "client/diagnostics/frame_phase_log.h"
#include "client/diagnostics/local_feel_trace.h"
#include "client/diagnostics/net_timing_log.h"
#include "client/diagnostics/presentation_log.h"
#include "client/diagnostics/render_timing.h"
#include "client/diagnostics/update_timing.h"
#include "tests/common/temp_folder.h"
#include "tests/diagnostics/alloc_count.h"
#include "tests/diagnostics/diag_fixtures.h"

namespace tavu::diagnostics {
namespace {

using namespace diag_test;

// Builds a full update whose lists have different lengths where it matters: 2 aircraft, 1 event, 1
// identity signal, 3 lifecycle signals and 2 combat signals. One lifecycle signal is a crash and
// one combat signal is damage, so the narrower counters can be told from the totals.
protocol::UpdateDownlinkFrame tick_frame(std::uint32_t tick) {
  protocol::SessionReplicatedUpdate update;
  update.tick = tick;
  update.aircraft.resize(2);
  update.events.resize(1, protocol::AuthoritativeEvent{protocol::AircraftCrashedEvent{}});
  update.signaling.identity.resize(1);
  update.signaling.lifecycle = {protocol::LifecycleSignal{protocol::AircraftCrashedEvent{}},
                                protocol::LifecycleSignal{protocol::AircraftSpawnedEvent{}},
                                protocol::LifecycleSignal{protocol::FatalityRecordedEvent{}}};
  update.signaling.combat = {protocol::CombatSignal{protocol::DamageAppliedEvent{}},
                             protocol::CombatSignal{protocol::WeaponFiredSignal{}}};
  return protocol::UpdateDownlinkFrame{std::move(update)};
}

// The smallest movement update with content: a tick and one default aircraft entry, with no events
// or signals.
protocol::UpdateDownlinkFrame movement_frame(std::uint32_t tick) {
  protocol::SessionMovementUpdate update;
  update.t = tick;
  update.a.resize(1);
  return protocol::UpdateDownlinkFrame{std::move(update)};
}

// Feeds a snapshot and two movements through the counting and sampling steps in the order a drain
// would, then checks a full update separately. Counting covers all three frames, while only the
// movements yield a timing sample.
TEST(DiagDrain, SnapshotAndMovementsCountAndSample) {
  UpdateArrivalTracker tracker{.base = base_instant()};
  FrameDrainCounters counters;
  std::vector<UpdateTimingSample> samples;
  const WallTime wall{std::chrono::seconds(1'700'000'000)};
  const protocol::UpdateDownlinkFrame frames[] = {protocol::UpdateDownlinkFrame{protocol::SessionSnapshot{}},
                                                  movement_frame(10), movement_frame(11)};
  for (const auto& frame : frames) {
    // Count before sampling: the running total is passed on as the sample's index within the
    // frame, so it must already include this update.
    count_update_frame(counters, frame);
    if (auto sample = update_timing_sample(tracker, frame, base_instant() + 5ms, wall, base_instant() + 6ms, wall,
                                           counters.update_frames)) {
      samples.push_back(*sample);
    }
  }
  EXPECT_EQ(counters.update_frames, 3u);
  EXPECT_EQ(counters.snapshot_frames, 1u);
  EXPECT_EQ(counters.tick_frames, 2u);
  ASSERT_EQ(samples.size(), 2u);
  // The snapshot took index 1 although it gave no sample, so the movements are 2 and 3.
  EXPECT_EQ(samples[0].frame_update_index, 2u);
  EXPECT_EQ(samples[1].frame_update_index, 3u);
  // The snapshot left the tracker alone: the first movement is the run's first sample.
  EXPECT_FALSE(samples[0].tick_gap);
  EXPECT_FALSE(samples[0].network_receive_gap);
  // Tick 11 after tick 10 is a gap of 1, meaning consecutive ticks and not a missing one.
  EXPECT_EQ(samples[1].tick_gap, 1);
  // 1'700'000'000 seconds of wall time become 1'700'000'000'000 milliseconds.
  EXPECT_EQ(samples[0].main_drain_unix_ms, static_cast<UnixMillis>(1'700'000'000'000ull));

  FrameDrainCounters tick_counts;
  count_update_frame(tick_counts, tick_frame(12));
  // Compares the whole struct, so a counter not named here must be zero. The crash is counted both
  // among the 3 lifecycle signals and as a crash; the damage both among the 2 combat signals and
  // as damage.
  EXPECT_EQ(tick_counts, (FrameDrainCounters{.update_frames = 1,
                                             .tick_frames = 1,
                                             .authoritative_events = 1,
                                             .identity_signals = 1,
                                             .lifecycle_signals = 3,
                                             .combat_signals = 2,
                                             .lifecycle_crashes = 1,
                                             .damage_signals = 1}));
  const auto sample = update_timing_sample(tracker, tick_frame(12), base_instant(), wall, base_instant(), wall, 1);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->lifecycle_signals, 3u);
  EXPECT_EQ(sample->combat_signals, 2u);
  EXPECT_EQ(sample->aircraft, 2u);
}

// Times that would come out negative are clamped to zero, since the millisecond fields are
// unsigned and would otherwise wrap to huge values.
TEST(DiagDrain, ClocksBeforeTheirReferences) {
  UpdateArrivalTracker tracker{.base = base_instant()};
  // Five seconds before the epoch, which would be -5000 ms; the receive time is expected as 0. The
  // drain time below is the epoch itself, 0 without clamping.
  const WallTime before_1970{std::chrono::seconds(-5)};
  // Arrival stamped after the drain (clocks of two threads): zero delay.
  const auto sample = update_timing_sample(tracker, movement_frame(1), base_instant() + 9ms, before_1970,
                                           base_instant() + 7ms, WallTime{}, 1);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->network_receive_unix_ms, 0u);
  EXPECT_EQ(sample->main_drain_unix_ms, 0u);
  EXPECT_EQ(sample->main_drain_delay, Duration::zero());
}

// Reuses one summary for a filled window and then an empty one, to show that nothing from the
// first survives into the second.
TEST(DiagDrain, SummaryIsFreshEveryFrame) {
  ServerUpdateSummary summary;
  UpdateTimingSample a;
  a.server_tick = 40;
  a.main_drain_delay = 2ms;
  a.network_receive_gap = 30ms;
  UpdateTimingSample b = a;
  // The later sample has the lower tick, so the minimum and maximum must come from comparing and
  // not from the first and last entries: 40 - 37 gives the span of 3.
  b.server_tick = 37;
  b.main_drain_delay = 5ms;
  // Each sample lacks one of the two gaps, so each maximum has a single value to draw on and must
  // skip the absent one.
  b.network_receive_gap = std::nullopt;
  b.main_drain_gap = 12ms;
  const UpdateTimingSample samples[] = {a, b};
  summarize_entry_window(summary, samples);
  EXPECT_EQ(summary.samples, 2u);
  EXPECT_EQ(summary.min_tick, 37u);
  EXPECT_EQ(summary.max_tick, 40u);
  EXPECT_EQ(summary.tick_span, 3u);
  EXPECT_EQ(summary.max_network_receive_gap, 30ms);
  EXPECT_EQ(summary.max_main_drain_gap, 12ms);
  EXPECT_EQ(summary.max_main_drain_delay, 5ms);
  // An empty window must clear the optional fields and set the delay back to zero; leftovers would
  // show here as 37, 3, 30 ms and 5 ms.
  summarize_entry_window(summary, {});
  EXPECT_EQ(summary.samples, 0u);
  EXPECT_FALSE(summary.min_tick);
  EXPECT_FALSE(summary.tick_span);
  EXPECT_FALSE(summary.max_network_receive_gap);
  EXPECT_EQ(summary.max_main_drain_delay, Duration::zero());
}

// Gives the test its own folder, root_, so the five logs start on new files.
class DiagWriteFailure : public testing_files::TempFolder {};

// Each log: one good frame, then the disk fills; exactly one disabled line,
// the earlier lines stay, nothing more is written or printed.
TEST_F(DiagWriteFailure, OneDisabledLinePerLogAndNothingAfter) {
  // The inputs below keep pointers to these locals, so they must stay alive until the last write.
  const FrameTimingRecord record = sample_frame_record();
  const OwnshipPresentationDiagnostics ownship = sample_ownship();
  const FrameDrainCounters counters{.update_frames = 2};
  ServerUpdateSummary summary;
  // Two entries each, because these two logs write one line per entry where the other three write
  // one per frame; the line counts at the end rest on this.
  std::vector<UpdateTimingSample> samples(2);
  std::vector<UpdateApplyReport> reports(2);
  FramePhaseInputs phase;
  phase.now = base_instant();
  phase.record = &record;
  phase.counters = &counters;
  phase.summary = &summary;
  phase.ownship = &ownship;
  LocalFeelInputs feel;
  feel.frame_interval = 200ms;
  feel.counters = &counters;
  feel.ownship = &ownship;

  auto net = test_log<NetTimingLog>(root_ / "net.log");
  auto frame = test_log<FramePhaseLog>(root_ / "frame.log");
  auto pres = test_log<PresentationLog>(root_ / "pres.log");
  auto trace = test_log<PresentationTrace>(root_ / "trace.log");
  auto local = test_log<LocalFeelTrace>(root_ / "feel.log");
  const PresentationTraceSample trace_sample;
  Captured err;
  // One call of each writer, sharing a single error stream. The order here fixes the order of the
  // disabled lines expected below.
  const auto one_frame = [&] {
    write_net_timing_record(net, samples, 16ms, counters, 1ms, err.get());
    write_frame_phase_record(frame, phase, err.get());
    write_presentation_timing_record(pres, reports, 16ms, counters, 1ms, err.get());
    write_presentation_trace_record(trace, trace_sample, base_instant(), 16ms, std::nullopt, err.get());
    write_local_feel_record(local, feel, err.get());
  };
  one_frame();
  // Pointers to the shared base, so that the five log types can be broken and checked in one loop.
  const std::vector<const DiagnosticLog*> logs{&net, &frame, &pres, &trace, &local};
  for (const auto* log : logs) break_log(*log);
  // The first call after the break meets ENOSPC in each log and prints the disabled lines; the
  // second must find the logs disabled and stay silent.
  one_frame();
  one_frame();
  const auto lines = lines_of(err.text());
  const std::string error = "error=No space left on device (os error 28)";
  const std::vector<std::string> expected{
      "net_timing_log disabled=1 path=" + (root_ / "net.log").string() + " " + error,
      "frame_phase_log disabled=1 path=" + (root_ / "frame.log").string() + " " + error,
      "presentation_log disabled=1 path=" + (root_ / "pres.log").string() + " " + error,
      "presentation_trace disabled=1 path=" + (root_ / "trace.log").string() + " " + error,
      "local_feel_trace disabled=1 path=" + (root_ / "feel.log").string() + " " + error};
  // Comparing the full list also proves that the first frame printed no error and the third added
  // none.
  EXPECT_EQ(lines, expected);
  for (const auto* log : logs) EXPECT_TRUE(log->disabled);
  // Reads the real files by path, which break_log left in place. The counts are those of the first
  // frame alone: two lines for the logs with two entries, one for the rest.
  EXPECT_EQ(lines_of(read_text(root_ / "net.log")).size(), 2u);
  EXPECT_EQ(lines_of(read_text(root_ / "frame.log")).size(), 1u);
  EXPECT_EQ(lines_of(read_text(root_ / "pres.log")).size(), 2u);
  EXPECT_EQ(lines_of(read_text(root_ / "trace.log")).size(), 1u);
  EXPECT_EQ(lines_of(read_text(root_ / "feel.log")).size(), 1u);
}

// Warms up the render summary, then measures the global allocation counter across 1000 frames. The
// counter covers the whole process, so an allocation by another thread during the loop would count
// as well.
TEST(DiagAllocation, PerFrameSummariesAllocateNothing) {
  const FrameTimingRecord frame = sample_frame_record();
  Captured err;
  // The counter sees an allocation: a direct call, which the compiler may not elide.
  const long probe = g_allocations.load();
  ::operator delete(::operator new(16));
  // Proves the counter is live first; one stuck at its starting value would let the zero checks
  // below pass without testing anything.
  ASSERT_GE(g_allocations.load() - probe, 1);
  for (const auto mode : {RenderTimingMode::Log, RenderTimingMode::Overlay}) {
    auto summary = new_render_timing_summary(mode);
    FrameTimingRecord total;
    // One emission first, so the reused buffers have their size.
    for (int i = 0; i < 45; ++i) summarise_render_timing(summary, 16'667'000ns, frame, err.get());
    // Read after the warm-up, so allocations made while creating the summary and sizing its
    // buffers are left out. The 1000 frames that follow cover about 16.7 s of frame time.
    const long before = g_allocations.load();
    for (int i = 0; i < 1000; ++i) {
      summarise_render_timing(summary, 16'667'000ns, frame, err.get());
      accumulate_frame_timing(total, frame);
    }
    EXPECT_EQ(g_allocations.load() - before, 0) << render_timing_mode_name(mode);
  }
}

}  // namespace
}  // namespace tavu::diagnostics
