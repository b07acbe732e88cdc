#pragma once
// The built tavu_client flown by keys against the game session of the test
// process, under an X server of the test's own: the session plays on a
// thread of its own at its own tick rate, while the test waits on the
// client, its window and the X tools as a player would.
#include <signal.h>

#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/test_certs.h"
#include "tests/peers/test_game_session.h"
#include "tests/shell/e2e_process.h"
#include "support/try.h"

namespace tavu::shell::testing_flying {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The game session on a thread of its own. Everything that touches the
// session runs on that thread: the test reads it through `read`.
class SessionThread {
 public:
  SessionThread() = default;
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  ~SessionThread() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
      session_->stop();
      session_->server().stop();
    });
    // The game ends at its next tick; the bound keeps a stuck game from
    // holding the test.
    const auto until = Clock::now() + 10s;
    while (!finished() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    work_.reset();
    io_.stop();
    thread_.join();
  }

  std::expected<void, std::string> start(const peers::TestIdentity& identity, peers::TestGameSessionOptions options,
                                         std::chrono::milliseconds accept_limit) {
    auto session = peers::TestGameSession::start(io_, identity, std::move(options));
    if (!session) return support::forward_error(session);
    session_ = std::move(*session);
    asio::co_spawn(
        io_,
        [this, accept_limit]() -> asio::awaitable<void> {
          auto ran = co_await session_->run(accept_limit);
          ran_ = ran ? std::string() : ran.error();
        },
        asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    return {};
  }

  // `f` of the session, worked out on the session's thread.
  template <typename F>
  auto read(F&& f) -> std::invoke_result_t<F&, peers::TestGameSession&> {
    std::packaged_task<std::invoke_result_t<F&, peers::TestGameSession&>()> task([&] { return f(*session_); });
    auto result = task.get_future();
    asio::post(io_, [&task] { task(); });
    return result.get();
  }

  peers::SessionRecord record() {
    return read([](peers::TestGameSession& s) { return s.record(); });
  }
  std::uint64_t world_tick() {
    return read([](peers::TestGameSession& s) { return s.world().tick; });
  }
  // The raw frames of the input uplink, once the client has opened it.
  std::vector<std::string> input_frames() {
    return read([](peers::TestGameSession& s) { return input_frames_of(s); });
  }
  // The record and the input frames received, as of one moment: the record
  // counts the inputs the world has applied, which may lag those received.
  std::pair<peers::SessionRecord, std::vector<std::string>> record_and_inputs() {
    return read([](peers::TestGameSession& s) { return std::pair{s.record(), input_frames_of(s)}; });
  }
  // Empty once the game has ended well; its error when it failed.
  std::optional<std::string> ran() {
    return read([this](peers::TestGameSession&) { return ran_; });
  }
  std::uint16_t port() {
    return read([](peers::TestGameSession& s) { return s.address().port(); });
  }

 private:
  static std::string text_of(const peers::Bytes& b) { return std::string(b.begin(), b.end()); }
  static std::vector<std::string> input_frames_of(peers::TestGameSession& s) {
    auto& server = s.server();
    for (std::size_t up = 0; up < 2; ++up) {
      const auto& frames = server.received(up);
      if (frames.empty() || peers::read_uplink_lane(text_of(frames[0])) != "input_uplink") continue;
      std::vector<std::string> texts;
      for (std::size_t i = 1; i < frames.size(); ++i) texts.push_back(text_of(frames[i]));
      return texts;
    }
    return {};
  }
  bool finished() {
    return read([this](peers::TestGameSession&) { return ran_.has_value(); });
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::unique_ptr<peers::TestGameSession> session_;
  std::thread thread_;
  std::optional<std::string> ran_;  // on the session's thread
};

// The control inputs the client sent, in the order they arrived.
inline std::vector<peers::UplinkControlInput> control_inputs(const std::vector<std::string>& frames) {
  std::vector<peers::UplinkControlInput> inputs;
  for (const auto& frame : frames) {
    auto input = peers::read_input_uplink(frame);
    EXPECT_TRUE(input.has_value()) << frame;
    if (input) inputs.push_back(std::move(*input));
  }
  return inputs;
}

// The numbers after `key=` in each line of `text` that starts with `head`
// and holds `also`.
inline std::vector<double> line_values(const std::string& text, const std::string& head, const std::string& also,
                                       const std::string& key) {
  std::vector<double> values;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(head) || line.find(also) == std::string::npos) continue;
    const auto at = line.find(" " + key + "=");
    if (at != std::string::npos) values.push_back(std::atof(line.c_str() + at + key.size() + 2));
  }
  return values;
}

// How long something of the flight took, in wall time and world ticks.
struct Span {
  std::chrono::milliseconds wall{0};
  std::uint64_t ticks = 0;
};

class FlyingE2e : public testing_files::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    if (!x_.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
  }

  void TearDown() override {
    for (const auto& [child, output] : {std::pair{&child_, &output_}, std::pair{&program_, &program_output_}}) {
      if (child->pid <= 0) continue;
      e2e::terminate(*child);
      e2e::wait_exit(*child, *output, 15s);
    }
    TempFolder::TearDown();
  }

  // The game session of this test, with the files the client needs to
  // reach it without a network: its certificate and the start-up documents.
  // Gives the client's arguments.
  std::vector<std::string> start_session() {
    auto identity = peers::make_self_signed_server_cert({});
    EXPECT_TRUE(identity) << identity.error();
    if (!identity) return {};
    write(root_ / "server.der", std::string(identity->cert_der.begin(), identity->cert_der.end()));
    write(root_ / "bootstrap.json", bootstrap::testing::valid_document_text());
    write(root_ / "release.json", bootstrap::testing::valid_manifest_text());
    peers::TestGameSessionOptions options;
    // The session the client joins unless told otherwise.
    options.session_id = "session-alpha";
    options.server.lifetime = lifetime_;
    options.air_start = air_start_;
    const auto started = session_.start(*identity, std::move(options), 60s);
    EXPECT_TRUE(started) << started.error();
    if (!started) return {};
    return {"--client-bootstrap-file", (root_ / "bootstrap.json").string(),
            "--release-metadata-file", (root_ / "release.json").string(),
            "--server-addr",           fmt::format("127.0.0.1:{}", session_.port()),
            "--server-name",           "localhost",
            "--server-cert",           (root_ / "server.der").string(),
            "--dev-auth-fixture"};
  }

  // The client with `args` on the X display, with its per-user folders in
  // the test's folder, no session bus and the presentation log on.
  void start_client(std::vector<std::string> args) {
    auto env = e2e::client_environment(x_.display(), root_);
    env.emplace("TAVU_PRESENTATION_LOG", "1");
    env.emplace("TAVU_PRESENTATION_LOG_PATH", presentation_log().string());
    if (health_log_) env.emplace("TAVU_CLIENT_HEALTH_LOG", "1");
    args.insert(args.begin(), TAVU_CLIENT_BINARY);
    args.insert(args.end(), {"--render-target", "640x480"});
    child_ = e2e::spawn(args, env);
    ASSERT_GT(child_.pid, 0);
  }

  std::filesystem::path presentation_log() const { return root_ / "presentation.log"; }

  // Polls `done` until it holds, the client ends or `limit` passes,
  // reading the client's output meanwhile.
  bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
    const auto until = Clock::now() + limit;
    while (true) {
      output_.take(child_, 20ms);
      if (done()) return true;
      if (Clock::now() >= until || e2e::exited(child_).has_value()) return false;
      std::this_thread::sleep_for(30ms);
    }
  }

  std::string title() const { return x_.window_title(window_); }

  // Starts the client (against the session of this test unless given
  // other arguments) and waits until it has joined and shows its window
  // with the session's world; then gives the window the keyboard.
  void join(std::vector<std::string> client_args = {}) {
    if (client_args.empty()) client_args = start_session();
    ASSERT_FALSE(client_args.empty());
    ASSERT_NO_FATAL_FAILURE(start_client(std::move(client_args)));
    // The window is looked up again while it shows no title: the first one
    // found may be gone by then.
    std::string shown;
    const bool joined = eventually([&] {
      if (!window_.empty()) shown = title();
      if (shown.empty()) window_ = x_.window_of(child_.pid);
      return shown.find(" session=session-alpha ") != std::string::npos;
    });
    ASSERT_TRUE(joined) << "window " << window_ << " titled " << shown
                        << "; windows of the client: " << x_.tool("xdotool search --pid " + std::to_string(child_.pid))
                        << "\n"
                        << output_.err;
    ASSERT_TRUE(x_.focus(window_)) << "window " << window_ << " never took the keyboard";
  }

  // Return asks for a spawn; waits until the session seated the aircraft
  // and the client shows it spawned.
  void spawn() {
    x_.tool("xdotool key Return");
    ASSERT_TRUE(eventually([&] { return session_.record().spawn_slot_id.has_value(); })) << output_.err;
    ASSERT_TRUE(eventually([&] { return title().find(" aircraft=a1 state=spawned ") != std::string::npos; }))
        << title();
  }

  // I switches the engine on, then W is held down; the roll is timed from
  // here.
  void ignite_and_open_throttle() {
    x_.tool("xdotool key i");
    x_.tool("xdotool keydown w");
    w_held_ = true;
    throttle_opened_ = Clock::now();
    throttle_opened_tick_ = session_.world_tick();
  }

  // How long since the throttle was opened.
  Span since_throttle_opened() {
    return {std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - throttle_opened_),
            session_.world_tick() - throttle_opened_tick_};
  }

  // Escape opens the game menu; its third entry asks to quit and, once the
  // question shows, "y" confirms. The client ends with status 0 and the
  // session sees its orderly close.
  void quit_through_menu() {
    if (w_held_) x_.tool("xdotool keyup w");
    w_held_ = false;
    x_.tool("xdotool key Escape Down Down Return");
    const auto png = (root_ / "quit.png").string();
    EXPECT_TRUE(eventually([&] { return x_.shows_dialog(window_, png, e2e::kQuitPanel); }, 20s));
    EXPECT_FALSE(e2e::exited(child_).has_value()) << "the menu's question alone ended the run";
    x_.tool("xdotool key y");
    EXPECT_EQ(e2e::wait_exit(child_, output_, 30s), 0) << output_.err;
    const auto until = Clock::now() + 15s;
    while (!session_.ran().has_value() && Clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(session_.ran(), std::optional<std::string>(""));
    const auto close = session_.record().client_close;
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->code, 0u);
    EXPECT_EQ(close->reason, "client shutdown");
  }

  // A capture of the window, once it is drawn. With TAVU_E2E_CAPTURE_DIR
  // set, a copy is kept there for a person to look at.
  std::string capture(const std::string& name) {
    const auto png = (root_ / name).string();
    EXPECT_TRUE(eventually([&] { return x_.drawn(window_, png); }, 20s)) << name;
    if (const char* keep = std::getenv("TAVU_E2E_CAPTURE_DIR")) {
      std::error_code ec;
      std::filesystem::copy_file(png, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    return png;
  }

  std::chrono::milliseconds lifetime_ = 180s;
  // Set before join(): where the pilot starts, and the client's health lines on stderr.
  std::optional<peers::AirStart> air_start_;
  bool health_log_ = false;
  e2e::XServer x_;
  SessionThread session_;
  e2e::Child child_;
  e2e::Output output_;
  // The session program, when a test runs it instead of the in-process session.
  e2e::Child program_;
  e2e::Output program_output_;
  std::string window_;
  bool w_held_ = false;
  Clock::time_point throttle_opened_;
  std::uint64_t throttle_opened_tick_ = 0;
};

}  // namespace tavu::shell::testing_flying
