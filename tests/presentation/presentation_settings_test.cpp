// The presentation switches and the adaptive delay, driven by given
// environment values and given instants.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/presentation/adaptive_delay.h"
#include "client/presentation/latest_update_search.h"
#include "client/presentation/presentation_settings.h"

namespace tavu::presentation {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string, std::less<>>;

// The lambda keeps its own copy of the map, so the lookup outlives the argument. A missing name
// gives nullopt and a name set to "" gives an empty string; the table relies on that difference
// for the delay variable.
support::EnvLookup settings_env(const Env& values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// The defaults are the figures expected when the other variables are unset, so a case passes only
// what differs. enabled=1 is fixed because a case with smoothing off expects no line.
std::string smoothing_line(std::uint32_t ms, std::uint32_t ticks, std::uint64_t extrapolation_ms = 50, int lod = 1,
                           int extrapolation = 1) {
  return "presentation_smoothing enabled=1 delay_ms=" + std::to_string(ms) + " delay_ticks=" + std::to_string(ticks) +
         " max_extrapolation_ms=" + std::to_string(extrapolation_ms) + " dynamic_lod=" + std::to_string(lod) +
         " extrapolation=" + std::to_string(extrapolation);
}

TEST(PresentationSettings, EnvironmentTable) {
  struct Case {
    Env env;
    std::optional<std::uint32_t> delay_ms;  // absent: smoothing off
    // True only where smoothing is on and the delay variable is unset or not UTF-8. A malformed
    // delay such as "fast" also yields 83 ms, yet it leaves this false.
    bool adaptive;
    std::vector<std::string> lines;
    Duration max_extrapolation = 50ms;
    bool dynamic_lod = true;
    bool extrapolation = true;
  };
  // Ticks are the delay at 60 per second, rounded to nearest: 120 ms is 7.2, so 7, and 4294967295
  // ms is 257698037.7, so 257698038. One millisecond more no longer fits 32 bits and falls back to
  // 83. The extrapolation limit has two outcomes at the top: the largest 64-bit value parses and
  // is cut to 10000 ms, while one more fails to parse and gives the default 50 ms. "FALSE"
  // switches smoothing off but "False" does not, so letter case matters.
  const std::vector<Case> cases = {
      {{}, 83, true, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", " +120 "}}, 120, false, {smoothing_line(120, 7)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "fast"}}, 83, false, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", ""}}, 83, false, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "+"}}, 83, false, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "4294967296"}}, 83, false, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "4294967295"}}, 4294967295u, false, {smoothing_line(4294967295u, 257698038)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "0"}}, 0, false, {smoothing_line(0, 0)}},
      {{{"TAVU_PRESENTATION_DELAY_MS", "\xff"}}, 83, true, {smoothing_line(83, 5)}},  // not UTF-8: unset
      {{{"TAVU_PRESENTATION_SMOOTHING", "False"}}, 83, true, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_SMOOTHING", "FALSE"}, {"TAVU_PRESENTATION_DELAY_MS", "120"}}, std::nullopt, false, {}},
      {{{"TAVU_PRESENTATION_SMOOTHING", " off "}}, std::nullopt, false, {}},
      {{{"TAVU_PRESENTATION_MAX_EXTRAPOLATION_MS", "18446744073709551615"}},
       83,
       true,
       {smoothing_line(83, 5, 10000)},
       10000ms},
      {{{"TAVU_PRESENTATION_MAX_EXTRAPOLATION_MS", "18446744073709551616"}}, 83, true, {smoothing_line(83, 5)}},
      {{{"TAVU_PRESENTATION_MAX_EXTRAPOLATION_MS", "1234"}}, 83, true, {smoothing_line(83, 5, 1234)}, 1234ms},
      {{{"TAVU_PRESENTATION_DYNAMIC_LOD", "NO"}, {"TAVU_PRESENTATION_EXTRAPOLATION", "0"}},
       83,
       true,
       {smoothing_line(83, 5, 50, 0, 0)},
       50ms,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? std::string("off") : c.lines.front());
    std::vector<std::string> lines;
    // Both readers need the lookup, because the settings alone cannot tell an unset delay from a
    // malformed one: both come out as 83 ms.
    const auto env = settings_env(c.env);
    const auto s = read_presentation_smoothing_env(env, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(lines, c.lines);
    // A mismatch has to end the test here, because the checks after the skip dereference both
    // optionals.
    ASSERT_EQ(s.has_value(), c.delay_ms.has_value());
    EXPECT_EQ(adaptive_delay_settings(s, env).has_value(), c.adaptive);
    if (!s) continue;
    EXPECT_EQ(s->delay_ms, *c.delay_ms);
    EXPECT_EQ(s->max_extrapolation, c.max_extrapolation);
    EXPECT_EQ(s->dynamic_lod, c.dynamic_lod);
    EXPECT_EQ(s->extrapolation, c.extrapolation);
  }
}

// 83, 33 and 116 ms are 4.98, 1.98 and 6.96 ticks, so cutting off the fraction would lose a tick
// each time.
TEST(PresentationSettings, DerivedTicks) {
  EXPECT_EQ(presentation_delay_ticks(83), 5u);
  EXPECT_EQ(presentation_delay_ticks(33), 2u);
  EXPECT_EQ(presentation_delay_ticks(116), 7u);
  EXPECT_EQ(max_extrapolation_ticks(50ms), 3u);
  EXPECT_EQ(max_extrapolation_ticks(0ms), 0u);
  // A single nanosecond counts as a whole tick: the limit rounds up where the delay rounds to
  // nearest.
  EXPECT_EQ(max_extrapolation_ticks(Duration{1}), 1u);
  // Nanoseconds x 60 would overflow 64 bits here.
  EXPECT_EQ(max_extrapolation_ticks(Duration::max()), 4294967295u);
}

class AdaptiveDelay : public ::testing::Test {
 protected:
  SteadyInstant t0_ = SteadyInstant{} + 1000s;
  // Starts at 83 ms with no samples. Tests assign a fresh object before a second run, since
  // samples and the time of the last change would carry over.
  AdaptivePresentationDelay d_ = new_adaptive_presentation_delay({}, nullptr);

  // Arrivals spaced by the given intervals, starting at `at`; returns the last.
  SteadyInstant arrive(SteadyInstant at, const std::vector<std::uint32_t>& intervals_ms) {
    // On a fresh object the first arrival only marks where the first interval starts, so n
    // intervals leave n samples. On a used one, the step up to `at` is recorded too unless it
    // exceeds one second.
    record_timing_sample(d_, at);
    for (const auto ms : intervals_ms) {
      at += std::chrono::milliseconds(ms);
      record_timing_sample(d_, at);
    }
    return at;
  }
};

// Both the current and the target delay start within 33 to 116 ms, so 0 is raised and 500 is cut,
// while the printed line keeps the unclamped figure.
TEST_F(AdaptiveDelay, StartsClampedAndPrintsTheConfiguredDelay) {
  for (const auto& [configured, start] :
       std::vector<std::pair<std::uint32_t, std::uint32_t>>{{83, 83}, {0, 33}, {500, 116}}) {
    std::vector<std::string> lines;
    PresentationSmoothing s;
    s.delay_ms = configured;
    const auto d = new_adaptive_presentation_delay(s, [&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_EQ(d.current_delay_ms, start);
    EXPECT_EQ(d.target_delay_ms, start);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "presentation_delay adaptive=1 initial_ms=" + std::to_string(configured) + " floor_ms=33 ceiling_ms=116");
  }
}

// The target is the 99th percentile interval plus 17 ms, kept within 33 to 116. Among 30 samples
// that percentile is the largest; among 200 it is the 198th, so the two longest gaps do not count.
TEST_F(AdaptiveDelay, NinetyNinthPercentileOfThirtyAndOfTwoHundred) {
  std::vector<std::uint32_t> thirty(29, 10);
  thirty.insert(thirty.begin() + 7, 40);  // the largest, anywhere in the list
  SteadyInstant now = arrive(t0_, thirty);
  ASSERT_EQ(d_.samples.size(), 30u);
  // 40 + 17 = 57 is below the current 83: the first fall, 17 ms, needs no wait.
  EXPECT_EQ(update_adaptive_presentation_delay(d_, now), 66u);
  EXPECT_EQ(d_.target_delay_ms, 57u);

  d_ = new_adaptive_presentation_delay({}, nullptr);
  std::vector<std::uint32_t> two_hundred(197, 10);
  two_hundred.insert(two_hundred.end(), {90, 99, 80});  // sorted: ..., 80, 90, 99
  now = arrive(t0_, two_hundred);
  ASSERT_EQ(d_.samples.size(), 200u);
  update_adaptive_presentation_delay(d_, now);
  EXPECT_EQ(d_.target_delay_ms, 97u);  // the 198th smallest, 80, plus 17

  // Twenty-nine samples are too few to recompute.
  d_ = new_adaptive_presentation_delay({}, nullptr);
  // If these counted, the target would be 217 clamped to 116, so a delay still at 83 shows that
  // they did not.
  now = arrive(t0_, std::vector<std::uint32_t>(29, 200));
  EXPECT_EQ(update_adaptive_presentation_delay(d_, now), 83u);
}

TEST_F(AdaptiveDelay, RiseAtOnceFallSlowlyNeverBelowTheTarget) {
  SteadyInstant now = arrive(t0_, std::vector<std::uint32_t>(30, 100));
  EXPECT_EQ(update_adaptive_presentation_delay(d_, now), 116u);  // 117 clamped, in the same frame

  // Fast arrivals replace the slow ones once these age out.
  now = arrive(now + 11s, std::vector<std::uint32_t>(40, 10));
  ASSERT_EQ(d_.samples.size(), 40u);
  const SteadyInstant changed = *d_.last_change;
  EXPECT_EQ(update_adaptive_presentation_delay(d_, changed + 4999ms), 116u);
  EXPECT_EQ(d_.target_delay_ms, 33u);
  // Each 5 s since the last change allows one fall of 17 ms: 116, 99, 82, 65, 48. The next would
  // reach 31, so it stops at the target, 33.
  const std::vector<std::pair<std::chrono::milliseconds, std::uint32_t>> steps = {
      {5000ms, 99}, {9999ms, 99}, {10000ms, 82}, {15000ms, 65}, {20000ms, 48}, {25000ms, 33}, {30000ms, 33}};
  for (const auto& [after, expected] : steps) {
    EXPECT_EQ(update_adaptive_presentation_delay(d_, changed + after), expected) << after.count();
  }
}

TEST_F(AdaptiveDelay, RecomputesAtMostEveryQuarterSecond) {
  SteadyInstant now = arrive(t0_, std::vector<std::uint32_t>(30, 10));
  update_adaptive_presentation_delay(d_, now);
  now = arrive(now + 10ms, std::vector<std::uint32_t>(30, 90));
  EXPECT_EQ(update_adaptive_presentation_delay(d_, *d_.last_recompute + 249ms), 66u);
  // The call at 249 ms did not recompute and left last_recompute alone, so both offsets count from
  // the same instant. The target is now 90 + 17 = 107, and a rise does not wait 5 s.
  EXPECT_EQ(update_adaptive_presentation_delay(d_, *d_.last_recompute + 250ms), 107u);
}

TEST_F(AdaptiveDelay, LongGapsAndTheWindow) {
  // A 1.2 s gap records nothing; the next interval starts at the later update.
  record_timing_sample(d_, t0_);
  record_timing_sample(d_, t0_ + 1200ms);
  EXPECT_TRUE(d_.samples.empty());
  record_timing_sample(d_, t0_ + 1220ms);
  ASSERT_EQ(d_.samples.size(), 1u);
  EXPECT_EQ(d_.samples[0].interval_ms, 20u);
  // A clock that runs backwards gives a zero interval.
  record_timing_sample(d_, t0_ + 1210ms);
  EXPECT_EQ(d_.samples.back().interval_ms, 0u);

  // Exactly 1 s is recorded; a sample exactly 10 s old stays.
  d_ = new_adaptive_presentation_delay({}, nullptr);
  const SteadyInstant last = arrive(t0_, std::vector<std::uint32_t>(11, 1000));
  ASSERT_EQ(d_.samples.size(), 11u);
  EXPECT_EQ(d_.samples.front().arrived_at, t0_ + 1s);
  EXPECT_EQ(d_.samples.front().interval_ms, 1000u);
  // The oldest sample is now 10.001 s old and drops out as the 1 ms interval comes in, so the
  // count stays at 11.
  record_timing_sample(d_, last + 1ms);
  EXPECT_EQ(d_.samples.size(), 11u);
  EXPECT_EQ(d_.samples.front().arrived_at, t0_ + 2s);
}

protocol::UpdateDownlinkFrame movement(std::vector<std::string> ids) {
  protocol::SessionMovementUpdate m;
  for (auto& id : ids) {
    protocol::AircraftMovementSnapshot a;
    a.id = std::move(id);
    m.a.push_back(std::move(a));
  }
  return protocol::UpdateDownlinkFrame{std::move(m)};
}

// The result is the index of the last frame that names the aircraft, compared with letter case.
// "b" is in frames 0 and 2 and gives 2; no match, no id or an empty batch gives no value.
TEST_F(AdaptiveDelay, FindLatestUpdateForAircraft) {
  const std::vector<protocol::UpdateDownlinkFrame> batch = {
      movement({"a", "b"}), protocol::UpdateDownlinkFrame{protocol::SessionSnapshot{}}, movement({"b"}),
      protocol::UpdateDownlinkFrame{protocol::SessionReplicatedUpdate{}}};
  EXPECT_EQ(find_latest_update_for_aircraft(batch, "b"), 2u);
  EXPECT_EQ(find_latest_update_for_aircraft(batch, "a"), 0u);
  EXPECT_FALSE(find_latest_update_for_aircraft(batch, "c"));
  EXPECT_FALSE(find_latest_update_for_aircraft(batch, "B"));
  EXPECT_FALSE(find_latest_update_for_aircraft(batch, std::nullopt));
  EXPECT_FALSE(find_latest_update_for_aircraft(std::span<const protocol::UpdateDownlinkFrame>{}, "a"));

  std::vector<std::unique_ptr<protocol::UpdateDownlinkFrame>> queued;
  queued.push_back(std::make_unique<protocol::UpdateDownlinkFrame>(movement({"a"})));
  queued.push_back(nullptr);
  queued.push_back(std::make_unique<protocol::UpdateDownlinkFrame>(movement({"a"})));
  // The null entry is skipped but still counts as a position, so the index fits the queue as it
  // stands.
  EXPECT_EQ(find_latest_update_for_aircraft(queued, "a"), 2u);
}

}  // namespace
}  // namespace tavu::presentation
