// The built tavu_client against the scripted test game server on loopback,
// under an X server of the test's own, as a player runs it: it signs on,
// joins, flies with what the server sends, runs on offline when the server
// goes away, and quits cleanly by signal, through the game menu, and from the
// default command line of scripts/run.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/shell/launch_options.h"
#include "tests/bootstrap/bootstrap_fixture.h"
#include "tests/bootstrap/release_fixture.h"
#include "tests/common/temp_folder.h"
#include "tests/peers/test_certs.h"
#include "tests/peers/test_game_server.h"
#include "tests/peers/test_runner.h"
#include "tests/shell/e2e_process.h"

namespace tavu::shell {
namespace {

using namespace std::chrono_literals;
using e2e::Child;
using e2e::Output;
using e2e::XServer;
using e2e::kGameMenuPanel;
using e2e::kQuitPanel;
using peers::DownLane;

std::string envelope(std::string_view message) {
  return fmt::format(R"({{"type":"envelope","payload":{{"version":10,"message":{}}}}})", message);
}

std::string as_text(const peers::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// One aircraft record of the session, flying east along x.
std::string aircraft_json(std::string_view id, std::string_view pilot, std::int64_t x, std::int64_t y) {
  return fmt::format(
      R"({{"aircraft_id":"{}","pilot_id":"{}","aircraft_type":"launch","is_spawned":true,)"
      R"("position":{{"x":{},"y":{},"z":100000}},"attitude":{{"pitch":0,"roll":0,"yaw":0}},)"
      R"("linear_velocity":{{"x":60000,"y":0,"z":0}},"angular_velocity":{{"pitch":0,"roll":0,"yaw":0}},)"
      R"("controls":{{"pitch":0,"roll":0,"yaw":0,"throttle":200}},"height_above_ground_mm":100000,)"
      R"("ground_contact_probe_mask":0,"status":{{"fatal":false,"crashed":false,"smoke_present":false,)"
      R"("trigger_active":false,"damage_present":false}},"primary_fire_count":0,"primary_ammo_remaining":500,)"
      R"("secondary_release_count":0,"fuel_remaining_milli":40000,"bombs_remaining":2,"ignition_on":true}})",
      id, pilot, x, y);
}

// Both aircraft at `tick`, 1 m further east per tick.
std::string both_aircraft(std::uint32_t tick) {
  const std::int64_t moved = (static_cast<std::int64_t>(tick) - 1000) * 1000;
  return aircraft_json("ac-1", "p1", moved, 0) + "," + aircraft_json("ac-2", "p2", 30000 + moved, 40000);
}

std::string snapshot(std::uint32_t tick) {
  return fmt::format(
      R"({{"type":"snapshot","payload":{{"session_id":"session-alpha","tick":{},"members":[)"
      R"({{"player_id":"p1","callsign":"ace","aircraft_id":"ac-1","side_id":"side_a"}},)"
      R"({{"player_id":"p2","callsign":"bravo","aircraft_id":"ac-2","side_id":"side_b"}}],"aircraft":[{}]}}}})",
      tick, both_aircraft(tick));
}

std::string replicated_tick(std::uint32_t tick) {
  return fmt::format(
      R"({{"type":"tick","payload":{{"session_id":"session-alpha","tick":{},"aircraft":[{}],"events":[]}}}})", tick,
      both_aircraft(tick));
}

const std::string kAuthAck = envelope(
    R"({"type":"auth_ack","payload":{"account_id":7,"handle_display":"Ace","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"now"}})");
const std::string kJoined =
    envelope(R"({"type":"session_lifecycle","payload":{"session_id":"session-alpha","state":"joined","detail":"p1"}})");

// The `key=` word of a window title or line, or empty.
std::string word(const std::string& text, const std::string& key) {
  const auto at = text.find(" " + key + "=");
  if (at == std::string::npos) return {};
  const auto from = at + key.size() + 2;
  return text.substr(from, text.find(' ', from) - from);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every file under `folder` named as the atomic replace names its
// temporary files.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".tmp") found.push_back(it->path().string());
  }
  return found;
}

// A live run under Xvfb against a test game server of this process.
class LiveRunE2e : public testing_files::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    if (!x_.ready()) GTEST_SKIP() << "Xvfb, xdotool or import missing";
    auto identity = peers::make_self_signed_server_cert({});
    ASSERT_TRUE(identity) << identity.error();
    identity_ = std::move(*identity);
    write(root_ / "server.der", std::string(identity_.cert_der.begin(), identity_.cert_der.end()));
    write(root_ / "bootstrap.json", bootstrap::testing::valid_document_text());
    write(root_ / "release.json", bootstrap::testing::valid_manifest_text());
  }

  void start_server() {
    io_.restart();
    server_.reset();
    auto server = peers::TestGameServer::start(io_, identity_, {.lifetime = 90s});
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
  }

  // The client on the X display, with per-user folders in the test's
  // folder and no session bus, so no stored token is found.
  Child start_client(const std::map<std::string, std::string>& extra_env = {}) {
    const auto port = std::to_string(server_->address().port());
    auto env = e2e::client_environment(x_.display(), root_);
    for (const auto& [name, value] : extra_env) env.insert_or_assign(name, value);
    return e2e::spawn(
        {TAVU_CLIENT_BINARY, "--client-bootstrap-file", (root_ / "bootstrap.json").string(), "--release-metadata-file",
         (root_ / "release.json").string(), "--server-addr", "127.0.0.1:" + port, "--server-name", "localhost",
         "--server-cert", (root_ / "server.der").string(), "--dev-auth-fixture", "--render-target", "640x480"},
        env);
  }

  // The uplink whose lane frame is `lane` ("reliable_uplink" or
  // "input_uplink"); empty until it has arrived.
  const std::vector<peers::Bytes>& uplink(std::string_view lane) const {
    static const std::vector<peers::Bytes> none;
    const std::string name = fmt::format(R"({{"lane":"{}"}})", lane);
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& frames = server_->received(i);
      if (!frames.empty() && as_text(frames[0]) == name) return frames;
    }
    return none;
  }

  asio::awaitable<bool> wait_uplink(std::string_view lane, std::size_t count, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (uplink(lane).size() < count && std::chrono::steady_clock::now() < until) co_await peers::sleep_for(5ms);
    co_return uplink(lane).size() >= count;
  }

  // Accepts the client and answers its opening messages: the account,
  // the join, then a snapshot of two aircraft, ours ac-1. The opening
  // messages are checked byte for byte.
  asio::awaitable<bool> sign_on_and_join(Child& child) {
    auto accepted = co_await server_->accept_client(30s);
    EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
    if (!accepted) co_return false;
    EXPECT_TRUE(co_await wait_uplink("reliable_uplink", 4));
    std::vector<std::string> opening;
    const auto& reliable = uplink("reliable_uplink");
    for (std::size_t i = 1; i < reliable.size(); ++i) opening.push_back(as_text(reliable[i]));
    const std::vector<std::string> expected{
        envelope(R"({"type":"hello","payload":{"callsign":"ace"}})"),
        envelope(fmt::format(
            R"({{"type":"authenticate","payload":{{"credential":{{"kind":"access_token","access_token":"{}"}},"client_version":"0.3.2","protocol_version":10}}}})",
            dev_auth_fixture_token().expose())),
        envelope(R"({"type":"join_session","payload":{"session_id":"session-alpha"}})"),
    };
    EXPECT_EQ(opening, expected);
    EXPECT_TRUE(co_await server_->send_frame(DownLane::Reliable, peers::text_bytes(kAuthAck)));
    EXPECT_TRUE(co_await server_->send_frame(DownLane::Reliable, peers::text_bytes(kJoined)));
    EXPECT_TRUE(co_await server_->send_frame(DownLane::Update, peers::text_bytes(snapshot(tick_))));
    output_.take(child);
    co_return opening == expected;
  }

  // Sends the next replicated tick every 50 ms for `span`, looking for the
  // client's window meanwhile.
  asio::awaitable<void> play_ticks(Child& child, std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      ++tick_;
      (void)co_await server_->send_frame(DownLane::Update, peers::text_bytes(replicated_tick(tick_)));
      if (window_.empty() && child.pid > 0) window_ = x_.window_of(child.pid);
      output_.take(child);
      co_await peers::sleep_for(50ms);
    }
  }

  // Plays ticks until the window title shows our aircraft spawned.
  asio::awaitable<std::string> play_until_spawned(Child& child, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string title;
    while (std::chrono::steady_clock::now() < until) {
      co_await play_ticks(child, 200ms);
      if (window_.empty()) continue;
      title = title_now();
      // The first window found may be gone by then: look again while the
      // one held shows no title.
      if (title.empty()) window_ = x_.window_of(child.pid);
      if (title.find(" aircraft=ac-1 state=spawned ") != std::string::npos) break;
    }
    co_return title;
  }

  std::string title_now() const {
    auto title = x_.tool("xdotool getwindowname " + window_);
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }

  // Runs `body` on the test's io_context, bounded.
  template <typename Body>
  void run(Body&& body, std::chrono::milliseconds limit = 90s) {
    EXPECT_TRUE(peers::run_bounded(io_, std::forward<Body>(body), limit)) << "test body did not finish in time";
  }

  // Takes the standard error lines every live run here prints up to the
  // join off the front of `lines`, checking each: first the line that tells
  // no stored token could be read (there is no session bus).
  void expect_opening_error_lines(std::vector<std::string>& lines) const {
    const auto addr = fmt::format("127.0.0.1:{}", server_->address().port());
    const std::vector<std::string> expected{
        "client_auth_status access_token_present=1 access_token_source=supplied token_storage=LinuxSecretService "
        "native_session_present=0",
        fmt::format("client_network_connect addr={} server_name=localhost", addr),
        fmt::format("client_network_handshake_complete remote={} server_name=localhost", addr),
        "client_network_initial_reliable authenticate=1 session=session-alpha auto_spawn=0",
        "client_reliable_downlink kind=auth_ack",
        "client_reliable_downlink kind=session_lifecycle session=session-alpha state=Joined detail=p1",
    };
    ASSERT_GT(lines.size(), expected.size()) << output_.err;
    EXPECT_TRUE(lines[0].starts_with("native_refresh_token_load=failed detail=")) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()), expected);
    lines.erase(lines.begin(), lines.begin() + 1 + expected.size());
  }

  XServer x_;
  asio::io_context io_;
  peers::TestIdentity identity_;
  std::unique_ptr<peers::TestGameServer> server_;
  Output output_;
  std::string window_;
  std::uint32_t tick_ = 1000;
};

// The client signs on with the fixture token, joins, takes the snapshot of
// two aircraft and the ticks after it, flies ours with one input a step;
// when the server closes the connection it keeps drawing, offline.
TEST_F(LiveRunE2e, PlaysAgainstTheServerThenRunsOnOffline) {
  start_server();
  const auto phase_log = root_ / "frame-phase.log";
  auto child = start_client({{"TAVU_FRAME_PHASE_LOG", "1"}, {"TAVU_FRAME_PHASE_LOG_PATH", phase_log.string()}});
  ASSERT_GT(child.pid, 0);
  run([&]() -> asio::awaitable<void> {
    if (!co_await sign_on_and_join(child)) co_return;
    const auto first = co_await play_until_spawned(child);
    EXPECT_FALSE(window_.empty()) << output_.out << output_.err;
    if (window_.empty()) co_return;
    EXPECT_NE(first.find("tavu_client | callsign=ace player=p1 aircraft=ac-1 state=spawned session=session-alpha "),
              std::string::npos)
        << first;
    // The replicated ticks reach the state the window shows.
    // A loaded machine may take a while to draw the next frames.
    std::string later = first;
    const auto rise_by = std::chrono::steady_clock::now() + 20s;
    while (std::atoi(word(later, "tick").c_str()) <= std::atoi(word(first, "tick").c_str()) &&
           std::chrono::steady_clock::now() < rise_by) {
      co_await play_ticks(child, 200ms);
      later = title_now();
    }
    EXPECT_GT(std::atoi(word(later, "tick").c_str()), std::atoi(word(first, "tick").c_str())) << first << "\n" << later;
    EXPECT_LE(std::atoi(word(later, "tick").c_str()), static_cast<int>(tick_));

    // Control inputs for our aircraft, numbered from 1 by the fixed step;
    // the input lane keeps the newest of a period, so numbers may skip.
    EXPECT_TRUE(co_await wait_uplink("input_uplink", 11));
    std::vector<int> numbers;
    for (const auto& frame : uplink("input_uplink")) {
      const auto text = as_text(frame);
      if (text.find(R"("message":{"type":"control_input","payload":{"tick":)") == std::string::npos) continue;
      EXPECT_NE(text.find(R"(,"aircraft_id":"ac-1",)"), std::string::npos) << text;
      numbers.push_back(std::atoi(text.c_str() + text.find(R"("tick":)") + 7));
    }
    EXPECT_EQ(numbers.size() + 1, uplink("input_uplink").size());
    EXPECT_TRUE(!numbers.empty() && numbers.front() >= 1 && std::ranges::is_sorted(numbers) &&
                std::ranges::adjacent_find(numbers) == numbers.end());

    // The server goes away; the client stays up and keeps drawing. The
    // player is told, in the status the title carries.
    server_->close(0x1, "server going down");
    std::string offline = title_now();
    const auto told_by = std::chrono::steady_clock::now() + 20s;
    while (offline.find(" | network disconnected: ") == std::string::npos &&
           std::chrono::steady_clock::now() < told_by) {
      co_await peers::sleep_for(50ms);
      output_.take(child);
      offline = title_now();
    }
    EXPECT_FALSE(e2e::exited(child).has_value()) << output_.err;
    const auto offline_shot = (root_ / "offline.png").string();
    bool drawn = false;
    const auto drawn_by = std::chrono::steady_clock::now() + 20s;
    while (!(drawn = x_.drawn(window_, offline_shot)) && std::chrono::steady_clock::now() < drawn_by)
      co_await peers::sleep_for(50ms);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(offline.starts_with("tavu_client | callsign=ace player=p1 aircraft=ac-1 ")) << offline;
    EXPECT_NE(offline.find(R"( | network disconnected: failed to )"), std::string::npos) << offline;
    // Frames still come and keys still work: Escape brings the game menu.
    EXPECT_TRUE(x_.focus(window_));
    x_.tool("xdotool key Escape");
    const auto menu_shot = (root_ / "menu.png").string();
    bool menu = false;
    const auto menu_by = std::chrono::steady_clock::now() + 20s;
    while (!(menu = x_.shows_dialog(window_, menu_shot, kGameMenuPanel)) &&
           std::chrono::steady_clock::now() < menu_by) {
      co_await peers::sleep_for(50ms);
    }
    EXPECT_TRUE(menu);
  });

  ASSERT_TRUE(e2e::terminate(child)) << output_.err;
  const int status = e2e::wait_exit(child, output_, 15s);
  EXPECT_EQ(status, 0) << output_.err;
  auto err = lines_of(output_.err);
  // The log's opening line comes while the network thread prints its own.
  const auto opened = std::ranges::find(err, "frame_phase_log enabled=1 path=" + phase_log.string());
  ASSERT_NE(opened, err.end()) << output_.err;
  err.erase(opened);
  expect_opening_error_lines(err);
  // Texts shown cut are written out whole, once each: the disconnect notice
  // among them, longer than the feed's line.
  std::vector<std::string> cut;
  std::ranges::copy_if(err, std::back_inserter(cut), [](const std::string& l) { return l.starts_with("text_cut "); });
  std::erase_if(err, [](const std::string& l) { return l.starts_with("text_cut "); });
  ASSERT_EQ(err.size(), 1u) << output_.err;
  const std::string notice = " text=network disconnected: " + err[0].substr(err[0].find('=') + 1);
  EXPECT_EQ(std::ranges::count_if(cut, [&](const std::string& l) { return l.ends_with(notice); }), 1) << output_.err;

  // The frame-phase log saw both aircraft of the snapshot and the
  // replicated ticks rising.
  std::ifstream log(phase_log);
  std::string line;
  bool saw_both = false;
  int first_tick = -1, last_tick = -1;
  while (std::getline(log, line)) {
    if (!line.starts_with("frame_phase ")) continue;
    if (line.find(" aircraft=2 ") != std::string::npos) saw_both = true;
    const int tick = std::atoi(word(line, "replicated_tick").c_str());
    if (first_tick < 0) first_tick = tick;
    last_tick = tick;
  }
  EXPECT_TRUE(saw_both);
  EXPECT_GT(last_tick, first_tick);
  // Reading or writing may be the first to meet the close.
  EXPECT_TRUE(err[0].starts_with("client_network_fatal=failed to ")) << err[0];
  EXPECT_TRUE(err[0].ends_with(R"(: closed by peer: code 1, reason "server going down")")) << err[0];
  EXPECT_TRUE(temporary_files(root_).empty());
}

// Both ways a player ends a live run: the desktop session's signal (SDL turns
// it into its quit event) and the game menu's quit entry, by keys. Either
// ends with the orderly close the server sees, exit status 0, nothing
// unexpected on standard error and no temporary file left behind.
TEST_F(LiveRunE2e, QuitsCleanlyBySignalAndThroughTheGameMenu) {
  const struct {
    const char* name;
    bool by_menu;
  } ways[] = {{"signal", false}, {"game menu", true}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    start_server();
    output_ = {};
    window_.clear();
    tick_ = 1000;
    auto child = start_client();
    ASSERT_GT(child.pid, 0);
    std::optional<net::QuicError> why;
    run([&]() -> asio::awaitable<void> {
      if (!co_await sign_on_and_join(child)) co_return;
      const auto title = co_await play_until_spawned(child);
      // What the run showed, for a run that never reached its aircraft.
      EXPECT_NE(title.find(" state=spawned "), std::string::npos)
          << "window '" << window_ << "' title '" << title
          << "'; windows of the client: " << x_.tool("xdotool search --pid " + std::to_string(child.pid)) << "\n"
          << output_.err;
      if (window_.empty()) co_return;
      if (way.by_menu) {
        // Escape opens the menu; its third entry asks, and once the
        // question shows, "y" answers.
        EXPECT_TRUE(x_.focus(window_));
        x_.tool("xdotool key Escape Down Down Return");
        bool asked = false;
        const auto asked_by = std::chrono::steady_clock::now() + 20s;
        while (!(asked = x_.shows_dialog(window_, (root_ / "quit.png").string(), kQuitPanel)) &&
               std::chrono::steady_clock::now() < asked_by) {
          co_await play_ticks(child, 50ms);
        }
        EXPECT_TRUE(asked);
        EXPECT_FALSE(e2e::exited(child).has_value()) << "the menu's question alone ended the run";
        x_.tool("xdotool key y");
      } else {
        EXPECT_TRUE(e2e::terminate(child)) << output_.err;
      }
      why = co_await net::QuicConnection(server_->connection()).closed();
    });
    const int status = e2e::wait_exit(child, output_, 15s);
    EXPECT_EQ(status, 0) << output_.err;
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(why->kind, net::QuicErrorKind::ApplicationClosed) << why->display();
    EXPECT_EQ(why->code, 0u);
    EXPECT_EQ(why->detail, "client shutdown");
    auto err = lines_of(output_.err);
    expect_opening_error_lines(err);
    EXPECT_TRUE(err.empty()) << output_.err;
    EXPECT_TRUE(temporary_files(root_).empty());
  }
}

// A server that stops answering (its packets lost, the uplinks no longer
// acknowledged) does not hold the player in the game: the signal still ends
// the run, long before the connection would time out.
TEST_F(LiveRunE2e, QuitsPromptlyWhenTheServerHasGoneSilent) {
  start_server();
  auto child = start_client();
  ASSERT_GT(child.pid, 0);
  run([&]() -> asio::awaitable<void> {
    if (!co_await sign_on_and_join(child)) co_return;
    (void)co_await play_until_spawned(child);
    server_->stop_reading();
    server_->go_silent();
    co_await peers::sleep_for(500ms);
  });
  // Well inside the connection's idle timeout of minutes.
  ASSERT_TRUE(e2e::terminate(child)) << output_.err;
  const int status = e2e::wait_exit(child, output_, 15s);
  EXPECT_EQ(status, 0) << output_.err;
  auto err = lines_of(output_.err);
  expect_opening_error_lines(err);
  EXPECT_TRUE(err.empty()) << output_.err;
}

}  // namespace
}  // namespace tavu::shell
