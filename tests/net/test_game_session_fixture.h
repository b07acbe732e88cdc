// A game session and the client's own network client on one loopback: the
// fixture starts both, runs a test's body against the client and keeps what
// the client receives.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/net/network_client.h"
#include "client/protocol/client_messages.h"
#include "client/protocol/lifecycle_identity_signals.h"
#include "client/protocol/session_snapshot.h"
#include "client/protocol/tick_command.h"
#include "tests/net/quic_fixture.h"
#include "tests/peers/test_game_session.h"

namespace tavu::net::testing {

// The world runs four times faster than real time, and the client sends its
// inputs as often, so a flight of a few seconds takes about one.
inline constexpr auto kFastTick = std::chrono::nanoseconds(4'166'667);

class TestGameSessionTest : public QuicFixture {
 protected:
  void start(peers::TestGameSessionOptions options = {}, std::chrono::nanoseconds tick = kFastTick);

  NetworkClientSettings settings(std::optional<std::string> token = peers::dev_fixture_access_token()) const;

  // Starts the client and the session's game, runs `body` with the client,
  // then stops both.
  template <typename Body>
  void play(Body&& body, NetworkClientSettings s) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(session_);
    EXPECT_TRUE(peers::run_bounded(
        io_,
        [&]() -> asio::awaitable<void> {
          auto handle = start_network_client(s);
          EXPECT_TRUE(handle);
          if (!handle) co_return;
          co_await run_game(*handle, body);
          // The client stops on another thread while the server runs here.
          auto stopped = std::async(std::launch::async,
                                    [h = std::move(*handle)]() mutable { return stop_network_client(std::move(h)); });
          while (stopped.wait_for(0s) != std::future_status::ready || !game_over_) co_await peers::sleep_for(2ms);
        },
        30s));
  }

  // Takes the client's events until `done` holds or the limit passes; the
  // limit is generous for sanitizer builds on a loaded machine.
  asio::awaitable<bool> until(NetworkClientHandle& h, const std::function<bool()>& done,
                              std::chrono::milliseconds limit = std::chrono::seconds(15));

  void keep(NetworkEvent e);

  template <typename T>
  std::vector<const T*> reliable_of() const {
    std::vector<const T*> out;
    for (const auto& m : reliable_)
      if (auto* v = std::get_if<T>(&m)) out.push_back(v);
    return out;
  }
  template <typename T>
  std::vector<const T*> updates_of() const {
    std::vector<const T*> out;
    for (const auto& u : updates_)
      if (auto* v = std::get_if<T>(&u)) out.push_back(v);
    return out;
  }
  std::vector<std::string> ack_details() const;
  std::vector<std::string> reject_reasons() const;
  // The spawn signals of the replicated ticks, each with its tick.
  std::vector<std::pair<const protocol::SessionReplicatedUpdate*, const protocol::AircraftSpawnedEvent*>>
  spawn_signals() const;
  const protocol::AircraftMovementSnapshot* last_movement() const;

  asio::awaitable<bool> joined(NetworkClientHandle& h);
  // Spawns and waits for the aircraft in a snapshot.
  asio::awaitable<bool> spawned(NetworkClientHandle& h);
  // Sends inputs `first`..`last` at the client's input rate.
  asio::awaitable<void> fly(NetworkClientHandle& h, std::uint32_t first, std::uint32_t last,
                            protocol::ControlInputState controls, bool ignition_first = false);

  std::unique_ptr<peers::TestGameSession> session_;
  std::vector<protocol::ServerReliableMessage> reliable_;
  std::vector<protocol::UpdateDownlinkFrame> updates_;
  std::vector<std::string> failures_;

 private:
  // Runs the session's game beside `body`, then stops the session.
  asio::awaitable<void> run_game(NetworkClientHandle& h,
                                 const std::function<asio::awaitable<void>(NetworkClientHandle&)>& body);

  bool game_over_ = false;
};

}  // namespace tavu::net::testing
