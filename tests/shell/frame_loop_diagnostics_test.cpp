// The diagnostics wired into whole frames of the loop: the logs, traces and
// dumps its switches open, on the dummy video driver with a virtual clock
// and a network handle the test plays through real channels.
#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/replay/replay_load.h"
#include "client/replay/replay_seek.h"
#include "client/shell/frame_loop.h"
#include "client/ui2d/palette.h"
#include "tests/common/temp_folder.h"
#include "tests/shell/loop_rig.h"

namespace tavu::shell {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
namespace fs = std::filesystem;

class VirtualClock final : public LoopClock {
 public:
  nanoseconds now() override { return t; }
  void sleep_for(nanoseconds d) override { t += d; }
  nanoseconds t{milliseconds(5000)};
};

using testing_loop::builtin_assets;

protocol::AircraftSnapshot aircraft(std::string id, std::int32_t x) {
  protocol::AircraftSnapshot a;
  a.aircraft_id = std::move(id);
  a.is_spawned = true;
  a.position = {x, 0, 300'000};
  return a;
}

std::vector<std::string> lines_starting(const std::string& text, std::string_view head) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(head)) lines.push_back(line);
  return lines;
}

// The value after the first " key=" in `line`, up to the next space.
std::string value_of(const std::string& line, const std::string& key) {
  const auto at = line.find(" " + key + "=");
  if (at == std::string::npos) return "<absent>";
  const auto from = at + key.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

class FrameLoopDiagnostics : public testing_loop::LoopRig<testing_files::TempFolder> {
 protected:
  void SetUp() override {
    LoopRig::SetUp();
    err_ = std::tmpfile();
    ASSERT_NE(err_, nullptr);
    env_["LOCALAPPDATA"] = root_.string();
  }
  void TearDown() override {
    if (err_ != nullptr) std::fclose(err_);
    LoopRig::TearDown();
  }

  diagnostics::DiagnosticsStartup startup() {
    diagnostics::DiagnosticsStartup s;
    s.env = [env = env_](std::string_view name) -> std::optional<std::string> {
      const auto it = env.find(std::string(name));
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.err = err_;
    s.clock = [this] { return diagnostics::Instant(clock_.now()); };
    return s;
  }

  // Opens the diagnostics as the start-up does, then the loop.
  FrameLoop make_loop(diagnostics::RenderTimingMode mode, std::optional<nanoseconds> run_began = std::nullopt) {
    const auto s = startup();
    auto diagnostics = open_run_diagnostics(s, mode, 0, state_);
    open_gun_timing(diagnostics, s, {.map_view = true, .camera = 0, .local_tick = 1, .replicated_tick = 0});
    auto parts = loop_parts(clock_);
    parts.env = s.env;
    parts.diagnostics = std::move(diagnostics);
    parts.run_began = run_began;
    return FrameLoop(std::move(parts), clock_.now());
  }

  // A replay run of `session`, its start already sought, as the run does.
  FrameLoop make_replay_loop(replay::ReplaySession& session) {
    const auto s = startup();
    replay::seek_replay_to_start(session, state_, services_);
    auto parts = loop_parts(clock_);
    parts.network = std::nullopt;
    parts.replay_run = true;
    parts.replay = &session;
    parts.start_view = {};
    parts.env = s.env;
    parts.diagnostics = open_run_diagnostics(s, diagnostics::RenderTimingMode::Off, 0, state_);
    return FrameLoop(std::move(parts), clock_.now());
  }

  void send_update(protocol::UpdateDownlinkFrame frame) {
    events_tx_.send(net::NetworkEvent::Update{std::make_unique<protocol::UpdateDownlinkFrame>(std::move(frame)),
                                              diagnostics::Instant(clock_.now()), std::chrono::system_clock::now()});
  }
  static protocol::SessionReplicatedUpdate tick_update(std::uint32_t tick) {
    protocol::SessionReplicatedUpdate update;
    update.session_id = "s1";
    update.tick = tick;
    update.aircraft = {aircraft("a1", static_cast<std::int32_t>(tick) * 1000), aircraft("a2", -5000)};
    return update;
  }
  void send_tick(std::uint32_t tick) { send_update(tick_update(tick)); }

  std::string err_text() {
    std::fflush(err_);
    std::rewind(err_);
    std::string text;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, err_)) text.append(buffer, n);
    return text;
  }

  VirtualClock clock_;
  std::FILE* err_ = nullptr;
  std::map<std::string, std::string> env_;
};

// Every switch on, a snapshot of two aircraft and three ticks: each log in
// the one logs folder gets its lines, with the frame's figures in them.
TEST_F(FrameLoopDiagnostics, SwitchesOnWriteEachLogOverAFewFrames) {
  for (const char* name : {"TAVU_FRAME_PHASE_LOG", "TAVU_NET_TIMING_LOG", "TAVU_PRESENTATION_LOG",
                           "TAVU_LOCAL_FEEL_TRACE", "TAVU_CLIENT_HEALTH_LOG", "TAVU_GUN_TIMING_LOG"})
    env_[name] = "1";
  env_["TAVU_FRAME_DUMP_DIR"] = (root_ / "dumps").string();
  env_["TAVU_FRAME_DUMP_EVERY_N_FRAMES"] = "2";
  auto loop = make_loop(diagnostics::RenderTimingMode::Log);

  protocol::SessionSnapshot snapshot;
  snapshot.session_id = "s1";
  snapshot.tick = 10;
  snapshot.aircraft = {aircraft("a1", 0), aircraft("a2", -5000)};
  send_update(std::move(snapshot));
  ASSERT_TRUE(loop.run_frame());
  for (std::uint32_t tick : {11u, 12u}) {
    send_tick(tick);
    clock_.t += milliseconds(20);
    ASSERT_TRUE(loop.run_frame());
  }
  // A stalled frame carrying one more tick, which arrived as late: long
  // enough for the render timing line, the health stall line and two local
  // feel triggers.
  clock_.t += milliseconds(800);
  send_tick(13);
  ASSERT_TRUE(loop.run_frame());

  const auto logs = root_ / "Tavu" / "Logs";
  const auto phase = lines_starting(read(logs / "frame-phase.log"), "frame_phase ");
  ASSERT_EQ(phase.size(), 4u);
  std::vector<std::string> ticks;
  for (const auto& line : phase) {
    EXPECT_EQ(value_of(line, "aircraft"), "2") << line;
    ticks.push_back(value_of(line, "replicated_tick"));
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"10", "11", "12", "13"}));
  EXPECT_EQ(value_of(phase[0], "snapshot_frames"), "1");
  EXPECT_EQ(value_of(phase[1], "tick_frames"), "1");
  EXPECT_EQ(value_of(phase[1], "server_update_min_tick"), "11");
  EXPECT_EQ(value_of(phase[0], "server_update_samples"), "0");
  EXPECT_EQ(value_of(phase[3], "frame_ms"), "800.0");
  EXPECT_EQ(value_of(phase[0], "view"), "map");  // no local aircraft: the full map stays

  // One line per tick update; the snapshot gets none.
  const auto net = lines_starting(read(logs / "net-timing.log"), "net_timing_tick ");
  ASSERT_EQ(net.size(), 3u);
  EXPECT_EQ(value_of(net[0], "server_tick"), "11");
  EXPECT_EQ(value_of(net[0], "tick_gap"), "none");
  EXPECT_EQ(value_of(net[1], "tick_gap"), "1");
  // One line per applied update, the snapshot included.
  EXPECT_EQ(lines_starting(read(logs / "presentation.log"), "presentation_timing_tick ").size(), 4u);
  const auto feel = lines_starting(read(logs / "local-feel.log"), "local_feel_trace t=");
  ASSERT_EQ(feel.size(), 1u);
  EXPECT_EQ(value_of(feel[0], "trigger"), "frame_delta+network_receive_gap");

  // Every second frame dumped, counted from 0.
  EXPECT_TRUE(fs::exists(root_ / "dumps" / "frame_000000_640x480.png"));
  EXPECT_FALSE(fs::exists(root_ / "dumps" / "frame_000001_640x480.png"));
  EXPECT_TRUE(fs::exists(root_ / "dumps" / "frame_000002_640x480.png"));

  const auto err = err_text();
  for (const char* head : {"client_health enabled=1", "gun_timing enabled=1", "gun_timing_event kind=camera",
                           "frame_dump wrote frame=2 ", "client_health_event ", "render_timing fps="})
    EXPECT_NE(err.find(head), std::string::npos) << head << "\n" << err;
}

// The window opens hidden; the loop shows it with the first frame, whose
// present the health log times from the run's start. A window hidden later
// (the player's doing) stays hidden.
TEST_F(FrameLoopDiagnostics, AHiddenWindowShowsWithTheFirstFrame) {
  env_["TAVU_CLIENT_HEALTH_LOG"] = "1";
  SDL_HideWindow(window_);
  auto loop = make_loop(diagnostics::RenderTimingMode::Off, clock_.now() - milliseconds(700));
  ASSERT_TRUE(loop.run_frame());
  EXPECT_EQ(SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN, 0u);
  SDL_HideWindow(window_);
  clock_.t += milliseconds(20);
  ASSERT_TRUE(loop.run_frame());
  EXPECT_NE(SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN, 0u);
  const auto first = lines_starting(err_text(), "client_health_event kind=first_present ");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0],
            "client_health_event kind=first_present run_ms=700.0 window_shown_ms=700.0 "
            "window_to_present_ms=0.0");
}

// With every switch off nothing is opened, created or printed.
TEST_F(FrameLoopDiagnostics, SwitchesOffOpenNothing) {
  auto loop = make_loop(diagnostics::RenderTimingMode::Off);
  const auto& d = loop.diagnostics();
  EXPECT_FALSE(d.render_timing || d.client_health || d.net_timing || d.presentation_log || d.presentation_trace ||
               d.local_feel || d.frame_phase || d.frame_dump || d.gun_timing);
  send_tick(4);
  for (int i = 0; i < 3; ++i) {
    clock_.t += milliseconds(400);
    ASSERT_TRUE(loop.run_frame());
  }
  EXPECT_FALSE(fs::exists(root_ / "Tavu"));
  EXPECT_EQ(err_text(), "");
}

// The F key's request toggles the overlay before the frame is drawn: a log
// summary becomes an overlay one (drawn in the top-left corner), which the
// next press removes.
TEST_F(FrameLoopDiagnostics, PerfOverlayRequestTogglesTheOverlayBeforeDrawing) {
  auto loop = make_loop(diagnostics::RenderTimingMode::Log);
  ASSERT_TRUE(loop.run_frame());
  ASSERT_TRUE(loop.diagnostics().render_timing);
  EXPECT_FALSE(loop.diagnostics().render_timing->overlay_text);

  const auto outline_pixel = [&] {
    std::uint32_t pixel = 0;
    const SDL_Rect at{4, 4, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(renderer_, &at, SDL_PIXELFORMAT_ABGR8888, &pixel, 4), 0) << SDL_GetError();
    return pixel;
  };
  controls_.perf_overlay_request = true;
  clock_.t += milliseconds(20);
  ASSERT_TRUE(loop.run_frame());
  EXPECT_FALSE(controls_.perf_overlay_request);
  ASSERT_TRUE(loop.diagnostics().render_timing);
  EXPECT_EQ(loop.diagnostics().render_timing->mode, diagnostics::RenderTimingMode::Overlay);
  EXPECT_EQ(outline_pixel(), ui2d::palette::kBoxFrame);

  controls_.perf_overlay_request = true;
  clock_.t += milliseconds(20);
  ASSERT_TRUE(loop.run_frame());
  EXPECT_FALSE(loop.diagnostics().render_timing);
  EXPECT_NE(outline_pixel(), ui2d::palette::kBoxFrame);
}

// A presentation log line without the loop's own figures (its instant, the
// frame's timing and drain counts): what applying the update reported.
std::string applier_fields(const std::string& line) {
  static const std::set<std::string, std::less<>> loop_keys = {"t",
                                                               "render_frame_delta_ms",
                                                               "network_ms",
                                                               "update_frames_drained",
                                                               "tick_frames_drained",
                                                               "snapshot_frames_drained",
                                                               "reliable_frames_drained"};
  std::istringstream in(line);
  std::string out;
  for (std::string word; in >> word;) {
    if (loop_keys.contains(std::string_view(word).substr(0, word.find('=')))) continue;
    out += word + ' ';
  }
  return out;
}

// A live run and a replay run apply the same frames through one dispatcher:
// their presentation log lines agree on all the applier reports, the count
// of aircraft included, and a live movement update counts them as well.
TEST_F(FrameLoopDiagnostics, LiveAndReplayReportTheSameFramesAlike) {
  env_["TAVU_PRESENTATION_LOG"] = "1";
  protocol::SessionSnapshot snapshot;
  snapshot.session_id = "s1";
  snapshot.tick = 10;
  snapshot.aircraft = {aircraft("a1", 0), aircraft("a2", -5000)};
  const std::vector<protocol::UpdateDownlinkFrame> frames = {snapshot, tick_update(11), tick_update(12),
                                                             tick_update(13)};
  // One tick of a 60 Hz recording: the replay clock passes one frame per loop frame.
  constexpr nanoseconds kTick{16'666'667};

  env_["LOCALAPPDATA"] = (root_ / "live").string();
  {
    auto loop = make_loop(diagnostics::RenderTimingMode::Off);
    for (const auto& frame : frames) {
      send_update(frame);
      clock_.t += kTick;
      ASSERT_TRUE(loop.run_frame());
    }
    protocol::SessionMovementUpdate movement;
    movement.s = "s1";
    movement.t = 14;
    protocol::AircraftMovementSnapshot moved;
    moved.id = "a1";
    moved.p = {{14'000, 0, 300'000}};
    movement.a.push_back(std::move(moved));
    send_update(std::move(movement));
    clock_.t += kTick;
    ASSERT_TRUE(loop.run_frame());
  }
  const auto live =
      lines_starting(read(root_ / "live" / "Tavu" / "Logs" / "presentation.log"), "presentation_timing_tick ");

  // The same frames recorded, played from just before the first of them.
  state_ = state::new_client_session_state("ace", "embedded_release", "<embedded-release-bundle>");
  services_ = state::StateServices{};
  replay::ReplaySession session;
  session.manifest.tick_rate_hz = 60;
  session.manifest.capture_id = "c";
  session.manifest.start_tick = 9;
  session.frames.push_back({"c0", replay::ReplayKeyframe{snapshot}, 0});
  for (std::uint32_t tick : {11u, 12u, 13u})
    session.frames.push_back({"c0", replay::ReplayDelta{tick_update(tick)}, 0});
  session.tick = 9;
  env_["LOCALAPPDATA"] = (root_ / "replay").string();
  {
    auto loop = make_replay_loop(session);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      clock_.t += kTick;
      ASSERT_TRUE(loop.run_frame());
    }
  }
  const auto replayed =
      lines_starting(read(root_ / "replay" / "Tavu" / "Logs" / "presentation.log"), "presentation_timing_tick ");

  ASSERT_EQ(live.size(), frames.size() + 1);
  ASSERT_EQ(replayed.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(applier_fields(live[i]), applier_fields(replayed[i])) << i;
    EXPECT_EQ(value_of(live[i], "client_aircraft_state_count"), "2") << live[i];
  }
  EXPECT_EQ(value_of(live.back(), "server_tick"), "14");
  EXPECT_EQ(value_of(live.back(), "client_aircraft_state_count"), "2");
}

}  // namespace
}  // namespace tavu::shell

namespace tavu::shell {
namespace {

// The ownship figures: ages from the loop's instants, the session's signed
// angles read back from their stored words, absent values kept absent.
TEST(FrameLoopOwnshipDiagnostics, AssembledFromTheSessionAndTheLoop) {
  auto state = state::new_client_session_state("ace", "embedded_release", "<embedded-release-bundle>");
  state.ownship.acknowledged_input_seq = 7;
  for (std::uint32_t seq = 1; seq <= 3; ++seq)
    presentation::add_pending_input(state.ownship.sent_inputs,
                                    {.aircraft_id = "ac-1", .input_seq = seq, .controls = {}});
  state.ownship.local_prediction_dropped = 2;
  state.ownship.ownship_sample_stats.ownship_visual_delta_attitude_mdeg = static_cast<std::uint32_t>(-1500);
  state.ownship.ownship_sample_stats.ownship_tail_steps = 4;
  state.ownship.local_correction_stats.local_correction_error_attitude_mdeg = static_cast<std::uint32_t>(-3000);
  state.ownship.local_correction_stats.local_correction_error_mm = 2500;
  state.ownship.ownship_subtick.ownship_subtick_eff_age_us = 900;

  const diagnostics::Instant now{std::chrono::seconds(100)};
  presentation::SentInputLog& sent = state.ownship.sent_inputs;
  presentation::push_sent_input(sent, 8, now - milliseconds(300));
  sent.latest_ack_at = now - milliseconds(50);
  sent.latest_ack_rtt = milliseconds(40);
  OwnshipLoopFigures loop{.now = now, .next_input_seq = 9};
  loop.controls_sampled_at = now - milliseconds(2);
  loop.last_input_sent_at = now - milliseconds(10);
  loop.control_send_interval = milliseconds(16);

  const auto d = assemble_ownship_diagnostics(state.ownship, loop);
  EXPECT_EQ(d.local_input_next_seq, 9u);
  EXPECT_EQ(d.local_input_ack_seq, 7u);
  EXPECT_EQ(d.local_inputs_pending, 3u);
  EXPECT_EQ(d.local_prediction_dropped, 2u);
  EXPECT_EQ(d.oldest_unacked_input_age_ms, milliseconds(300));
  EXPECT_EQ(d.latest_ack_age_ms, milliseconds(50));
  EXPECT_EQ(d.latest_ack_rtt_ms, milliseconds(40));
  EXPECT_EQ(d.current_sampled_input_age_ms, milliseconds(2));
  EXPECT_EQ(d.last_control_sent_age_ms, milliseconds(10));
  EXPECT_EQ(d.control_sent_interval_ms, milliseconds(16));
  EXPECT_EQ(diagnostics::signed_mdeg(d.sample.ownship_visual_delta_attitude_mdeg), -1500);
  EXPECT_EQ(d.sample.ownship_tail_steps, 4u);
  EXPECT_EQ(diagnostics::signed_mdeg(d.correction.local_correction_error_attitude_mdeg), -3000);
  EXPECT_EQ(d.correction.local_correction_error_mm, 2500u);
  EXPECT_EQ(d.subtick.ownship_subtick_eff_age_us, 900u);

  // Nothing sent, nothing acknowledged, no control record this frame.
  const auto idle = assemble_ownship_diagnostics(state::new_client_session_state("ace", "e", "r").ownship,
                                                 {.now = now, .next_input_seq = 1});
  EXPECT_FALSE(idle.local_input_ack_seq || idle.oldest_unacked_input_age_ms || idle.latest_ack_age_ms ||
               idle.latest_ack_rtt_ms || idle.current_sampled_input_age_ms || idle.last_control_sent_age_ms ||
               idle.control_sent_interval_ms);
}

}  // namespace
}  // namespace tavu::shell
