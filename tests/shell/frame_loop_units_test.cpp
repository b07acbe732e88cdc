/*
 * Checks the small rules a client frame loop is built from: turning elapsed time into whole ticks,
 * handing queued fire reports to those ticks, thinning queued movement updates, switching the view
 * and wording start-up errors. Several tests walk a table of inputs and expected results. The tick
 * clock and the update queue are plain values that the tested functions change in place, so state
 * carries over from call to call, and a table row that must not see an earlier row's state gets a
 * fresh one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/shell/local_tick_clock.h"
#include "client/shell/pending_updates.h"
#include "client/shell/run_error.h"
#include "client/shell/view_switching.h"

namespace tavu::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// One step is 16,666,666 ns. Time short of a step waits in the backlog, so two 10 ms frames leave
// 20,000,000 - 16,666,666 = 3,333,334 ns. Six steps are the cap: from 99,999,996 ns upward the
// call returns six and drops the rest, so a long stall is not replayed in later frames.
TEST(FrameLoopTickClock, FrameDeltasTurnIntoCappedSteps) {
  struct Case {
    const char* name;
    std::vector<nanoseconds> deltas;
    std::vector<std::uint32_t> steps;
    nanoseconds backlog_after;
  };
  const std::vector<Case> cases = {
      {"a one-second stall sends six, not sixty", {std::chrono::seconds(1)}, {6}, nanoseconds{0}},
      {"two 10 ms frames send one", {milliseconds(10), milliseconds(10)}, {0, 1}, nanoseconds{3'333'334}},
      {"exactly one step", {nanoseconds{16'666'666}}, {1}, nanoseconds{0}},
      {"six whole steps exactly", {nanoseconds{99'999'996}}, {6}, nanoseconds{0}},
      {"just under six keeps its remainder", {nanoseconds{99'999'995}}, {5}, nanoseconds{16'666'665}},
      {"at the threshold the backlog is cut", {nanoseconds{99'999'997}}, {6}, nanoseconds{0}},
      {"a clock going back adds nothing", {milliseconds(10), nanoseconds{-5'000'000}}, {0, 0}, milliseconds(10)},
      {"the largest delta cannot overflow", {nanoseconds::max(), nanoseconds::max()}, {6, 6}, nanoseconds{0}},
  };
  for (const auto& c : cases) {
    LocalTickClock clock;
    // The deltas of a row go through one clock in order, because the steps a frame yields depend
    // on the backlog left by the frame before it.
    for (std::size_t i = 0; i < c.deltas.size(); ++i)
      EXPECT_EQ(step_local_ticks(clock, c.deltas[i]), c.steps[i]) << c.name;
    EXPECT_EQ(clock.backlog, c.backlog_after) << c.name;
  }
}

// Only the tick is set. The tests use it as a label to see which queued report came out.
protocol::FireReport report(std::uint32_t tick) {
  protocol::FireReport r;
  r.reference_tick = tick;
  return r;
}

TEST(FrameLoopTickClock, StepsTakeQueuedReportsOldestFirstAndIgnitionOnce) {
  LocalTickClock clock;
  queue_fire_reports(clock, true, report(1), report(10));
  // Passing false here must not cancel the ignition asked for by the call above: the first step
  // taken below still gets it.
  queue_fire_reports(clock, false, report(2), std::nullopt);
  // With fire_primary false and fire_secondary true, a flag copied straight from the frame would
  // show up below, where the third step must return exactly the reverse.
  const protocol::ControlInputState frame{.pitch = -5,
                                          .roll = 7,
                                          .yaw = 3,
                                          .throttle = 80,
                                          .fire_primary = false,
                                          .fire_secondary = true,
                                          .toggle_ignition = true};

  const auto first = take_tick_fire_reports(clock, frame, false);
  EXPECT_EQ(first.primary_report->reference_tick, 1u);
  EXPECT_EQ(first.bomb_report->reference_tick, 10u);
  EXPECT_EQ(first.controls, (protocol::ControlInputState{-5, 7, 3, 80, true, true, true}));

  const auto second = take_tick_fire_reports(clock, frame, false);
  EXPECT_EQ(second.primary_report->reference_tick, 2u);
  EXPECT_FALSE(second.bomb_report);
  // The frame's own fire and ignition flags never pass through: only the
  // queued reports and the one-shot set them.
  EXPECT_EQ(second.controls, (protocol::ControlInputState{-5, 7, 3, 80, true, false, false}));

  // Both queues are empty by now, so fire_primary can come only from the held argument, and it
  // comes without a report.
  const auto third = take_tick_fire_reports(clock, frame, true);
  EXPECT_FALSE(third.primary_report);
  EXPECT_TRUE(third.controls.fire_primary);  // the trigger is held
  EXPECT_FALSE(third.controls.fire_secondary);

  // Fill both queues, the ignition one-shot and the backlog again, so that the reset has something
  // to clear in each.
  queue_fire_reports(clock, true, report(3), report(11));
  clock.backlog = milliseconds(40);
  reset_local_tick_clock(clock);
  EXPECT_EQ(clock.backlog, nanoseconds{0});
  const auto after_reset = take_tick_fire_reports(clock, frame, false);
  EXPECT_FALSE(after_reset.primary_report);
  EXPECT_FALSE(after_reset.bomb_report);
  EXPECT_FALSE(after_reset.controls.toggle_ignition);
}

// The result is the larger of the first duration and the time from the third argument to the
// second: 100 - 50 = 50 ms beats 16 ms, while 100 - 95 = 5 ms does not. A missing input time, or
// one later than the second argument, leaves the first duration.
TEST(FrameLoopTickClock, ElapsedSinceInputAndSequenceSaturation) {
  EXPECT_EQ(max_elapsed_since_input(milliseconds(16), milliseconds(100), std::nullopt), milliseconds(16));
  EXPECT_EQ(max_elapsed_since_input(milliseconds(16), milliseconds(100), milliseconds(50)), milliseconds(50));
  EXPECT_EQ(max_elapsed_since_input(milliseconds(16), milliseconds(100), milliseconds(95)), milliseconds(16));
  EXPECT_EQ(max_elapsed_since_input(milliseconds(16), milliseconds(100), milliseconds(120)), milliseconds(16));

  EXPECT_EQ(next_input_sequence(1), 2u);
  // The sequence stays at the largest 32-bit value, since wrapping would give a later input a
  // smaller number than an earlier one.
  EXPECT_EQ(next_input_sequence(4'294'967'294u), 4'294'967'295u);
  EXPECT_EQ(next_input_sequence(4'294'967'295u), 4'294'967'295u);
}

protocol::AircraftMovementSnapshot moving(std::string id) {
  protocol::AircraftMovementSnapshot a;
  a.id = std::move(id);
  return a;
}

// The entry owns its frame through the unique_ptr, so a queue of these can be moved but not
// copied.
PendingUpdate movement(std::uint32_t tick, std::vector<std::string> ids) {
  protocol::SessionMovementUpdate update;
  update.t = tick;
  for (auto& id : ids) update.a.push_back(moving(std::move(id)));
  return PendingUpdate{std::make_unique<protocol::UpdateDownlinkFrame>(std::move(update)), {}, {}};
}

std::vector<std::string> ids_of(const PendingUpdate& entry) {
  std::vector<std::string> ids;
  // get_if gives null for a null frame as well as for another kind of frame, so both read as an
  // empty list.
  if (const auto* m = std::get_if<protocol::SessionMovementUpdate>(entry.frame.get()))
    for (const auto& a : m->a) ids.push_back(a.id);
  return ids;
}

TEST(FrameLoopStaleMovement, OnlyTheNewestUpdateKeepsTheLocalAircraft) {
  std::vector<PendingUpdate> queue;
  queue.push_back(movement(1, {"a1", "a2"}));
  queue.push_back(movement(2, {"a2"}));
  queue.push_back(movement(3, {"a1", "a3"}));
  queue.push_back(movement(4, {"a2"}));
  // The newest carrier of a1 is the third update, not the last in the queue. So a1 leaves the
  // first update, which makes the count 1, while a2 stays in all three of its updates because it
  // is not the local id.
  EXPECT_EQ(drop_stale_local_movement(queue, "a1"), 1u);
  EXPECT_EQ(ids_of(queue[0]), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(ids_of(queue[1]), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(ids_of(queue[2]), (std::vector<std::string>{"a1", "a3"}));
  EXPECT_EQ(ids_of(queue[3]), (std::vector<std::string>{"a2"}));
}

TEST(FrameLoopStaleMovement, NothingIsRemovedWithoutALocalIdOrASecondCarrier) {
  struct Case {
    const char* name;
    std::optional<std::string_view> local;
  };
  // a2 is in one update only, so it has no older copy to drop, and A1 matches nothing because the
  // comparison respects case.
  for (const Case c : {Case{"no local aircraft", std::nullopt}, Case{"one carrier only", "a2"},
                       Case{"an id that differs by case", "A1"}}) {
    std::vector<PendingUpdate> queue;
    queue.push_back(movement(1, {"a1", "a2"}));
    queue.push_back(movement(2, {"a1"}));
    queue.push_back(PendingUpdate{});  // an empty slot counts as no movement
    EXPECT_EQ(drop_stale_local_movement(queue, c.local), 0u) << c.name;
    EXPECT_EQ(ids_of(queue[0]), (std::vector<std::string>{"a1", "a2"})) << c.name;
  }
}

TEST(FrameLoopViewSwitching, FollowsTheLocalAircraft) {
  struct Case {
    const char* name;
    ViewChoice before;
    // The four flags stand for, in order: aircraft before, aircraft now, fatal before, fatal now.
    LocalAircraftChange change;
    ViewChoice after;
    bool reset;
  };
  const ViewChoice map_chase{true, kCameraChase, 2};
  const ViewChoice flying_bomb{false, kCameraBomb, 2};
  // Chase is forced when fatal goes from false to true, not while it stays true, so a camera
  // picked after the hit survives. Appearing already hit meets two rules at once: the camera is
  // chase, yet the camera state is still reset.
  const std::vector<Case> cases = {
      {"appear: map closes, cockpit view, camera state reset",
       map_chase,
       {false, true, false, false},
       {false, kCameraPov, 2},
       true},
      {"fatal hit: behind the aircraft", flying_bomb, {true, true, false, true}, {false, kCameraChase, 2}, false},
      {"still fatal: the player's camera stays", flying_bomb, {true, true, true, true}, flying_bomb, false},
      {"disappear: map opens at zoom 1", flying_bomb, {true, false, true, false}, {true, kCameraBomb, 1}, false},
      {"no aircraft either side: nothing changes", map_chase, {false, false, false, false}, map_chase, false},
      {"appearing already hit: chase wins", map_chase, {false, true, false, true}, {false, kCameraChase, 2}, true},
  };
  for (const auto& c : cases) {
    const auto result = switch_view(c.before, c.change);
    EXPECT_EQ(result.view.map_open, c.after.map_open) << c.name;
    EXPECT_EQ(result.view.camera, c.after.camera) << c.name;
    EXPECT_EQ(result.view.zoom_without_aircraft, c.after.zoom_without_aircraft) << c.name;
    EXPECT_EQ(result.reset_camera_state, c.reset) << c.name;
  }
  EXPECT_EQ(camera_label(kCameraChase), "CHASE");
  EXPECT_EQ(camera_label(kCameraBomb), "BOMB");
  EXPECT_EQ(camera_label(kCameraPov), "POV");
  EXPECT_EQ(camera_label(kCameraFocus), "FOCUS");
}

TEST(StartUpRunError, EveryKindShowsItsText) {
  // Bootstrap, BundleSource, ClientAssets and Network show their message as given. The other kinds
  // listed put their own prefix in front, so a caller that adds one would show it twice.
  const std::vector<std::pair<RunError, std::string>> cases = {
      {{RunError::Kind::Bootstrap, "client bootstrap parse failed: x"}, "client bootstrap parse failed: x"},
      {{RunError::Kind::BundleSource, "inner"}, "inner"},
      {{RunError::Kind::ClientAssets, "inner"}, "inner"},
      {{RunError::Kind::AccountClient, "no store"}, "account client error: no store"},
      {{RunError::Kind::Network, "client event channel closed unexpectedly"},
       "client event channel closed unexpectedly"},
      {{RunError::Kind::ReplayLoad, "bad chunk"}, "replay load error: bad chunk"},
      {{RunError::Kind::ReplayReview, "bad list"}, "replay review control error: bad list"},
      {{RunError::Kind::RendererBackend, "gpu"}, "renderer backend error: gpu"},
      {{RunError::Kind::Sdl, "no window"}, "SDL client error: no window"},
      {RunError::window_title(7), "failed to update window title: nul byte found in provided data at position: 7"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

}  // namespace
}  // namespace tavu::shell
