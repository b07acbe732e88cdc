#pragma once
// The network client against the test game server on loopback. The client
// runs on its own thread; the server runs on the test's io_context, and the
// test body is a coroutine there, bounded in time.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/net/network_client.h"
#include "tests/net/quic_fixture.h"
#include "tests/peers/test_game_server.h"

namespace tavu::net::testing {

using namespace std::chrono_literals;
using peers::DownLane;

std::string as_text(const Bytes& b);

// The coroutine bodies live in session_fixture.cpp: compiled once rather
// than in every test file.
class SessionFixture : public QuicFixture {
 protected:
  void start_server(peers::TestGameServerOptions options = {});

  NetworkClientSettings settings() const;

  // Runs `body` on the test's io_context with a hard limit.
  template <typename Body>
  void run(Body&& body, std::chrono::milliseconds limit = 20s) {
    io_.restart();  // a table test runs several bodies on one io_context
    disconnected_ = false;
    EXPECT_TRUE(peers::run_bounded(io_, std::forward<Body>(body), limit)) << "test body did not finish in time";
  }

  // Drains the client's events into `events_` until `done` holds or the
  // limit passes; true when `done` held.
  asio::awaitable<bool> drain_until(NetworkClientHandle& h, std::function<bool()> done,
                                    std::chrono::milliseconds limit = 5s);

  // Starts a client and lets the server accept it and take its opening
  // frames on the reliable uplink (lane frame included).
  asio::awaitable<std::optional<NetworkClientHandle>> connect_client(NetworkClientSettings s,
                                                                     std::size_t opening_frames = 3);

  // Stops the client on another thread while the server keeps running here.
  asio::awaitable<std::expected<void, ClientNetworkError>> stop_serving(NetworkClientHandle h,
                                                                        std::chrono::milliseconds limit = 5s);

  // Drops the handle on another thread, as the main loop does, while the
  // server keeps running here; true once the drop has returned.
  asio::awaitable<bool> drop_serving(NetworkClientHandle h, std::chrono::milliseconds limit = 5s);

  // The session run on the test's io_context instead of a network thread,
  // so that a clock the test moves (its tuning's transport clock) drives it
  // on the same thread as the test.
  struct InlineSession {
    EventReceiver events;
    CommandSender commands;
    // Set once the session has ended.
    std::shared_ptr<std::optional<std::expected<void, ClientNetworkError>>> result;
  };
  InlineSession start_inline_session(NetworkClientSettings s);
  // Moves the session's events into `events_`.
  void take_events(InlineSession& session);

  template <typename T>
  std::vector<const T*> events_of() const {
    std::vector<const T*> out;
    for (const auto& e : events_) {
      if (auto* v = std::get_if<T>(&e.value)) out.push_back(v);
    }
    return out;
  }

  std::vector<std::string> failures() const;

  // The server numbers uplinks in the order they reach it, which the
  // transport does not fix; the lane frame tells which is which.
  enum Up { kReliableUp, kInputUp };

  std::size_t uplink_index(Up up) const;

  const std::vector<Bytes>& uplink(Up up) const;

  // Waits until the uplink holds `count` frames (its lane frame included).
  asio::awaitable<bool> wait_uplink(Up up, std::size_t count, std::chrono::milliseconds limit = 5s);

  // The JSON payloads of one uplink after its lane frame.
  std::vector<std::string> uplink_texts(Up up) const;

  std::unique_ptr<peers::TestGameServer> server_;
  std::vector<NetworkEvent> events_;
  bool disconnected_ = false;
};

// Frames the server sends in the tests.
inline constexpr std::string_view kAuthAck =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"auth_ack","payload":{"account_id":7,"handle_display":"Ace","handle_normalized":"ace","client_version":"0.3.2","authenticated_at":"now"}}}})";
inline constexpr std::string_view kJoinAck =
    R"({"type":"envelope","payload":{"version":10,"message":{"type":"ack","payload":{"detail":"joined session-alpha"}}}})";
inline constexpr std::string_view kEmptySnapshot =
    R"({"type":"snapshot","payload":{"session_id":"session-alpha","tick":42,"members":[],"aircraft":[]}})";

}  // namespace tavu::net::testing
