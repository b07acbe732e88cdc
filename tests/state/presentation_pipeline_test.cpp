// Movement updates through the appliers, then the per-frame pass at 60 Hz:
// remote aircraft follow their true paths a little in the past.
#include <cmath>

#include "client/protocol/downlink_frames.h"
#include "client/state/presentation_pass.h"
#include "client/state/update_apply.h"
#include "tests/state/movement_json.h"
#include "tests/state/state_fixture.h"

namespace tavu::state::testing {
namespace {

// The same length as a server tick, since the flight below covers 1000 mm per tick at 60 m/s. Each
// loop round is therefore one server tick and one frame.
constexpr Duration kPipelineFrame{16'666'667};

// Fixture that sends JSON movement frames through the protocol reader and the applier, which fills
// the sample tracks that the pass then reads. Unlike tests that push samples by hand, this covers
// the whole way from the wire to the shown pose.
class PresentationPipeline : public StateTest {
 protected:
  void SetUp() override {
    state_.session.local_player_id = "p1";
    put(state_, member("p1", "me"));
    // With default settings the delay adapts to how often an aircraft is updated, as the
    // delay_ticks checks below show.
    set_presentation_config(state_.presentation, state_.effects, presentation::PresentationSmoothing{});
  }

  // Server tick `tick`: the aircraft due at that tick arrive in one update.
  void server_tick(std::uint32_t tick, const std::vector<std::pair<StraightFlight, std::uint32_t>>& fleet) {
    std::vector<StraightFlight> due;
    for (const auto& [flight, every] : fleet) {
      // The second number is the interval in ticks and must not be zero. Intervals count from tick
      // 0, so at a common multiple several aircraft share one frame.
      if (tick % every == 0) due.push_back(flight);
    }
    // A tick with nothing due sends no frame at all.
    if (due.empty()) return;
    auto frame = protocol::read_update_downlink_frame_json(movement_json(tick, due));
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(frame) << frame.error().display();
    const auto report = apply_downlink_frame(state_, services_, std::move(*frame));
    // Holds as long as ticks rise from call to call; a repeated tick would be dropped as stale.
    EXPECT_EQ(report.inserted_samples, due.size());
  }
};

TEST_F(PresentationPipeline, ConstantVelocityFollowsTheTruePath) {
  // The flight is at x0 at tick 0, so at tick 1000 it has reached -1,000,000 mm.
  const StraightFlight r1{"r1", -2'000'000, 1000};  // 60 m/s
  const std::vector<std::pair<StraightFlight, std::uint32_t>> fleet = {{r1, 6}};
  double worst = 0.0;
  for (std::uint32_t tick = 1000; tick <= 1600; ++tick) {
    server_tick(tick, fleet);
    present_world_frame(state_, services_, kPipelineFrame, *state_.presentation.config);
    // 1000 is no multiple of 6: the first updates come at ticks 1002 and 1008.
    if (tick < 1012) continue;  // two samples first
    ASSERT_TRUE(state_.presentation.aircraft.contains("r1")) << tick;
    const double shown = state_.presentation.aircraft.at("r1").position.x;
    // The error is taken against the true path at the tick actually shown, so the delay itself
    // does not count as an error.
    const double at = *state_.presentation.store.tracks.at("r1").presented_tick;
    worst = std::max(worst, std::fabs(shown - (r1.x0 + r1.mm_per_tick * at)));
    // Shown in the past: about the delay behind the newest tick.
    if (tick >= 1300) { EXPECT_NEAR(at, state_.session.tick - 9.0, 6.0) << tick; }
  }
  // Positions are whole millimetres, so rounding alone can use up this margin.
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(state_.presentation.store.tracks.at("r1").delay_ticks, 9u);
}

// Three aircraft at different update rates in one session must each get their own delay.
TEST_F(PresentationPipeline, UpdateRatesGiveTiers) {
  const std::vector<std::pair<StraightFlight, std::uint32_t>> fleet = {
      {{"fast", 0, 500}, 1}, {{"mid", 100000, 500}, 6}, {{"slow", 200000, 500}, 12}};
  state_.presentation.store.trace_target = presentation::TraceTargetAutomatic{};
  // Declared outside the loop so that the record of the last frame survives for the checks.
  std::optional<presentation::PresentationTraceRecord> trace;
  for (std::uint32_t tick = 0; tick <= 240; ++tick) {
    server_tick(tick, fleet);
    trace = present_world_frame(state_, services_, kPipelineFrame, *state_.presentation.config);
  }
  ASSERT_TRUE(trace);
  EXPECT_EQ(trace->aircraft, "fast");
  EXPECT_EQ(trace->mode, presentation::PresentationMode::Interpolating);
  EXPECT_FALSE(state_.presentation.store.trace_record);  // handed out
  // Updates every 1, 6 and 12 ticks settle at delays of 5, 9 and 24 ticks: the rarer the updates,
  // the further back an aircraft is shown.
  for (const auto& [id, delay] :
       std::vector<std::pair<std::string, std::uint32_t>>{{"fast", 5}, {"mid", 9}, {"slow", 24}}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(state_.presentation.aircraft.contains(id));
    EXPECT_EQ(state_.presentation.store.tracks.at(id).delay_ticks, delay);
  }
}

}  // namespace
}  // namespace tavu::state::testing
