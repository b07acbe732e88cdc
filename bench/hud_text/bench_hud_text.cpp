// A 12-line feed and both roster columns per frame on SDL's software
// renderer, at presets 0 and 3. `Reference` replays the same recorded calls
// straight through the SDL canvas (one SDL_RenderFillRect per rect), so the
// difference is the cost of our text layout and font walking.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "client/hud/message_feed.h"
#include "client/hud/session_roster.h"
#include "client/state/client_state.h"
#include "client/ui2d/canvas.h"
#include "client/ui2d/screen.h"
#include "tests/common/recording_canvas.h"
#include "tests/common/software_canvas.h"

namespace {

using namespace tavu;

// Builds the same state on each call, so the timed and the reference benchmark draw identical
// input. The 40 feed entries outnumber the 12 lines of a frame, and the 24 members split evenly,
// 12 to a side.
state::ClientState make_state() {
  state::ClientState s = state::new_client_session_state("ace", "local_default", "/tmp/bench");
  // Clearing first makes the count exactly 40, whatever a new session state starts with.
  s.feed.entries.clear();
  for (int i = 0; i < 40; ++i) {
    // Keys are unique and kinds cycle through 0 to 5: entry 8 reads "Pilot_8 shot down Bandit_56"
    // with kind 2.
    s.feed.entries.push_back(
        {"k" + std::to_string(i),
         "Pilot_" + std::to_string(i) + " shot down Bandit_" + std::to_string(i * 7) + " over the northern ridge", 1,
         state::kFeedChannelNone, static_cast<state::FeedEntryKind>(i % 6)});
  }
  s.feed.expanded = true;
  for (int i = 0; i < 24; ++i) {
    protocol::SessionMemberSnapshot m;
    m.player_id = "p" + std::to_string(i);
    // Indices 4, 9, 14 and 19 become bots, so the roster mixes "bot_4" with names such as
    // "Pilot5".
    m.callsign = (i % 5 == 4 ? "bot_" : "Pilot") + std::to_string(i);
    m.side_id = i % 2 ? "side_a" : "side_b";
    // Stats and members share the player id as key. The modulo makes scores repeat: players 0 and
    // 17 both get 0 in the first number.
    s.session.member_stats[m.player_id] = {m.player_id, static_cast<std::uint32_t>(i * 3 % 17),
                                           static_cast<std::uint32_t>(i % 4)};
    s.session.members[m.player_id] = m;
  }
  return s;
}

// Aborts when either draw fails, since a half-drawn frame would be timed as a cheap one.
void draw_frame(ui2d::Canvas2D& canvas, ui2d::Screen screen, const state::ClientState& s,
                const input::FlightControlState& controls) {
  if (!hud::draw_message_feed(canvas, screen, s, controls) || !hud::draw_session_roster(canvas, screen, s.session))
    std::abort();
}

void BM_HudText(benchmark::State& bench) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  ui2d::SdlCanvas& canvas = target->canvas();
  const state::ClientState s = make_state();
  const input::FlightControlState controls;
  ui2d::RecordingCanvas counting;
  // One untimed pass through a recorder gives the fill count, keeping the counting out of the
  // measured loop.
  draw_frame(counting, screen, s, controls);
  for (auto _ : bench) {
    draw_frame(canvas, screen, s, controls);
    benchmark::ClobberMemory();
  }
  bench.counters["fills_per_frame"] = static_cast<double>(counting.count(ui2d::CanvasCallKind::FillRect));
}

void BM_Reference(benchmark::State& bench) {
  const ui2d::Screen screen(static_cast<std::uint8_t>(bench.range(0)));
  auto target = testing_canvas::canvas_for(screen);
  ui2d::SdlCanvas& canvas = target->canvas();
  const state::ClientState s = make_state();
  const input::FlightControlState controls;
  ui2d::RecordingCanvas recorded;
  // Layout runs once here, before timing, so the loop pays for replaying the calls and nothing
  // else.
  draw_frame(recorded, screen, s, controls);
  for (auto _ : bench) {
    if (!recorded.replay_onto(canvas)) std::abort();
    benchmark::ClobberMemory();
  }
  bench.counters["fills_per_frame"] = static_cast<double>(recorded.count(ui2d::CanvasCallKind::FillRect));
}

BENCHMARK(BM_HudText)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
