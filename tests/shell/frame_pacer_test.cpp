/*
 * Runs the frame loop against a fake clock and checks when frames start and how long the loop
 * sleeps. The run helper supplies the two callbacks: the quit poll notes the start time of a
 * frame, and the draw callback moves the clock by that frame's work. Since nothing else but a
 * sleep moves the time, the expected values are exact and no test really waits.
 */
#include "client/shell/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavu::shell {
namespace {

using std::chrono::nanoseconds;

// Time moves only when the loop sleeps or a frame "works".
class PacerClock final : public LoopClock {
 public:
  // Reading the time does not advance it, so the loop may ask as often as it likes without
  // changing a result.
  nanoseconds now() override { return now_; }
  void sleep_for(nanoseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
  }
  void advance(nanoseconds duration) { now_ += duration; }

  std::vector<nanoseconds> sleeps;

 private:
  nanoseconds now_{1'000'000'000};
};

struct Recorded {
  std::vector<nanoseconds> frame_starts;
  std::uint64_t frames;
};

// Runs `count` frames whose work takes the given durations in turn.
Recorded run(PacerClock& clock, bool pace, std::vector<nanoseconds> work, std::size_t count) {
  Recorded recorded{};
  // Shared by both callbacks: drawing raises it, and the quit poll compares it with the requested
  // count.
  std::size_t drawn = 0;
  recorded.frames = run_frame_loop(clock, pace,
                                   {.poll_quit =
                                        [&] {
                                          // Quit is answered before a start is noted, so
                                          // frame_starts holds one entry for each frame drawn and
                                          // none for the final poll.
                                          if (drawn == count) return true;
                                          recorded.frame_starts.push_back(clock.now());
                                          return false;
                                        },
                                    .draw =
                                        [&] {
                                          // The durations repeat in turn, so work must not be
                                          // empty: the remainder by zero is undefined.
                                          clock.advance(work[drawn % work.size()]);
                                          ++drawn;
                                        }});
  return recorded;
}

TEST(FramePacing, FramesStartEveryPeriodWhatevertheWorkBelowIt) {
  PacerClock clock;
  // The total checked below is 120 periods, not 119, so the last frame must be paced too before
  // the loop polls for quit.
  const auto recorded = run(clock, true, {nanoseconds{1'000'000}, nanoseconds{9'500'000}, nanoseconds{0}}, 120);
  EXPECT_EQ(recorded.frames, 120u);
  for (std::size_t i = 1; i < recorded.frame_starts.size(); ++i) {
    EXPECT_EQ(recorded.frame_starts[i] - recorded.frame_starts[i - 1], kFramePeriod) << i;
  }
  // 120 frames take two seconds (plus 120 x 333 ns of the 16,667,000 ns period).
  EXPECT_EQ(clock.now() - recorded.frame_starts.front(), 120 * kFramePeriod);
}

TEST(FramePacing, SlowFrameIsNotSleptAfterAndLaterFramesAreNotRushed) {
  PacerClock clock;
  const auto recorded = run(clock, true, {nanoseconds{30'000'000}, nanoseconds{2'000'000}}, 4);
  // Stop here on a wrong count, because the lines below index the vector.
  ASSERT_EQ(recorded.frame_starts.size(), 4u);
  EXPECT_EQ(recorded.frame_starts[1] - recorded.frame_starts[0], nanoseconds{30'000'000});
  EXPECT_EQ(recorded.frame_starts[2] - recorded.frame_starts[1], kFramePeriod);
  // Sleeps follow only the two 2 ms frames, each 16,667,000 - 2,000,000 = 14,667,000 ns. The
  // 13,333,000 ns overrun of a 30 ms frame is forgotten rather than taken from the next sleep.
  EXPECT_EQ(clock.sleeps,
            (std::vector<nanoseconds>{kFramePeriod - nanoseconds{2'000'000}, kFramePeriod - nanoseconds{2'000'000}}));
}

TEST(FramePacing, WithoutPacingTheLoopNeverSleeps) {
  PacerClock clock;
  const auto recorded = run(clock, false, {nanoseconds{1'000}}, 10);
  EXPECT_EQ(recorded.frames, 10u);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(FramePacing, QuitBeforeTheFirstFrameDrawsNothing) {
  PacerClock clock;
  const auto recorded = run(clock, true, {nanoseconds{1}}, 0);
  EXPECT_EQ(recorded.frames, 0u);
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST(FramePacing, ClockGoingBackwardsCausesNoSleep) {
  PacerClock clock;
  const auto start = clock.now();
  // Elapsed time is now -5 ms. Simply subtracting it from the period would ask for a sleep of
  // 21,667,000 ns, longer than a whole frame.
  clock.advance(nanoseconds{-5'000'000});
  pace_frame(clock, start);
  EXPECT_TRUE(clock.sleeps.empty());
}

}  // namespace
}  // namespace tavu::shell
