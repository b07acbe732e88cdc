#pragma once
// The network client against the test game server on loopback. The client
// runs on its own thread; the server runs on the test's io_context, and the
// test body is a coroutine there, bounded in time.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "client/net/network_client.h"
#include "tests/net/quic_fixture.h"
#include "tests/peers/test_game_server.h"

namespace tavu::net::testing {

using namespace std::chrono_literals;
using peers::DownLane;

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class SessionFixture : public QuicFixture {
 protected:
  void start_server(peers::TestGameServerOptions options = {}) {
    options.transport = fast_transport();
    auto s = peers::TestGameServer::start(io_, server_id_, options);
    ASSERT_TRUE(s) << s.error();
    server_ = std::move(*s);
  }

  NetworkClientSettings settings() const {
    NetworkClientSettings s;
    s.server_addr = server_ ? server_->address() : udp::endpoint(asio::ip::address_v4::loopback(), 9);
    s.server_name = "localhost";
    s.server_trust_mode = ServerTrustMode::LocalCertificate;
    s.server_cert_der = ca_.cert_der;
    s.callsign = "ace";
    s.session = "session-alpha";
    s.tuning.transport = fast_transport();
    return s;
  }

  // Runs `body` on the test's io_context with a hard limit.
  template <typename Body>
  void run(Body&& body, std::chrono::milliseconds limit = 20s) {
    io_.restart();  // a table test runs several bodies on one io_context
    disconnected_ = false;
    EXPECT_TRUE(peers::run_bounded(io_, std::forward<Body>(body), limit)) << "test body did not finish in time";
  }

  // Drains the client's events into `events_` until `done` holds or the
  // limit passes; true when `done` held.
  template <typename Pred>
  asio::awaitable<bool> drain_until(NetworkClientHandle& h, Pred done, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (true) {
        auto e = h.event_receiver.try_recv();
        if (!e) {
          disconnected_ = e.error() == support::RecvError::Disconnected;
          break;
        }
        events_.push_back(std::move(*e));
      }
      if (done()) co_return true;
      if (disconnected_ || std::chrono::steady_clock::now() >= until) co_return done();
      co_await peers::sleep_for(1ms);
    }
  }

  // Starts a client and lets the server accept it and take its opening
  // frames on the reliable uplink (lane frame included).
  asio::awaitable<std::optional<NetworkClientHandle>> connect_client(NetworkClientSettings s,
                                                                     std::size_t opening_frames = 3) {
    auto h = start_network_client(s);
    EXPECT_TRUE(h);
    if (!h) co_return std::nullopt;
    auto accepted = co_await server_->accept_client();
    EXPECT_TRUE(accepted) << (accepted ? "" : accepted.error());
    EXPECT_TRUE(co_await wait_uplink(kReliableUp, opening_frames));
    co_return std::move(*h);
  }

  // Stops the client on another thread while the server keeps running here.
  asio::awaitable<std::expected<void, ClientNetworkError>> stop_serving(NetworkClientHandle h,
                                                                        std::chrono::milliseconds limit = 5s) {
    auto done =
        std::async(std::launch::async, [h = std::move(h)]() mutable { return stop_network_client(std::move(h)); });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (done.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "stop_network_client did not return in time";
        co_return done.get();
      }
      co_await peers::sleep_for(1ms);
    }
    co_return done.get();
  }

  // Drops the handle on another thread, as the main loop does, while the
  // server keeps running here; true once the drop has returned.
  asio::awaitable<bool> drop_serving(NetworkClientHandle h, std::chrono::milliseconds limit = 5s) {
    auto done = std::async(std::launch::async, [h = std::move(h)]() mutable { h = NetworkClientHandle(); });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (done.wait_for(0s) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "dropping the handle did not return in time";
        done.wait();
        co_return false;
      }
      co_await peers::sleep_for(1ms);
    }
    co_return true;
  }

  template <typename T>
  std::vector<const T*> events_of() const {
    std::vector<const T*> out;
    for (const auto& e : events_) {
      if (auto* v = std::get_if<T>(&e.value)) out.push_back(v);
    }
    return out;
  }

  std::vector<std::string> failures() const {
    std::vector<std::string> out;
    for (const auto* f : events_of<NetworkEvent::Failed>()) out.push_back(f->text);
    return out;
  }

  // The server numbers uplinks in the order they reach it, which the
  // transport does not fix; the lane frame tells which is which.
  enum Up { kReliableUp, kInputUp };

  std::size_t uplink_index(Up up) const {
    const std::string_view name = up == kReliableUp ? R"({"lane":"reliable_uplink"})" : R"({"lane":"input_uplink"})";
    for (std::size_t i = 0; i < 2; ++i) {
      const auto& frames = server_->received(i);
      if (!frames.empty() && as_text(frames[0]) == name) return i;
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (server_->received(i).empty()) return i;  // not named yet: the one still empty
    }
    return up == kReliableUp ? 0 : 1;
  }

  const std::vector<Bytes>& uplink(Up up) const { return server_->received(uplink_index(up)); }

  // Waits until the uplink holds `count` frames (its lane frame included).
  asio::awaitable<bool> wait_uplink(Up up, std::size_t count, std::chrono::milliseconds limit = 5s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (uplink(up).size() < count && std::chrono::steady_clock::now() < until) co_await peers::sleep_for(1ms);
    co_return uplink(up).size() >= count;
  }

  // The JSON payloads of one uplink after its lane frame.
  std::vector<std::string> uplink_texts(Up up) const {
    std::vector<std::string> out;
    const auto& frames = uplink(up);
    for (std::size_t i = 1; i < frames.size(); ++i) out.push_back(as_text(frames[i]));
    return out;
  }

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
