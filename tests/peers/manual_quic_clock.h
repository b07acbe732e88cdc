#pragma once
// A QUIC clock that moves only when the test moves it. Timers on it fire
// when `advance` passes their expiry; their waits complete on the
// io_context like any other wake-up, so packets still flow in real time
// while the transport's notion of time stands still.
#include <asio.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <set>

#include "client/net/quic_clock.h"

namespace tavu::peers {

class ManualQuicClock final : public net::QuicClock, public std::enable_shared_from_this<ManualQuicClock> {
 public:
  static std::shared_ptr<ManualQuicClock> create() { return std::shared_ptr<ManualQuicClock>(new ManualQuicClock); }

  std::chrono::nanoseconds now() const override { return now_; }
  std::unique_ptr<net::QuicTimer> make_timer(const asio::any_io_executor& ex) override;

  // Moves time forward and wakes every timer that is due.
  void advance(std::chrono::nanoseconds d);
  // Time since the clock was made.
  std::chrono::nanoseconds elapsed() const { return now_ - start; }

  // A non-zero epoch, so nothing mistakes the first instant for "unset".
  static constexpr std::chrono::nanoseconds start = std::chrono::seconds(1000);

 private:
  class Timer;
  ManualQuicClock() = default;

  std::chrono::nanoseconds now_ = start;
  std::set<Timer*> timers_;
};

// Moves `clock` forward in steps until `done` holds or `limit` has passed
// on it; between steps the io_context runs, so datagrams sent at one step
// arrive before the next. True when `done` held.
template <typename Pred>
asio::awaitable<bool> advance_until(ManualQuicClock& clock, Pred done, std::chrono::nanoseconds limit,
                                    std::chrono::nanoseconds step = std::chrono::milliseconds(5)) {
  const auto until = clock.now() + limit;
  auto ex = co_await asio::this_coro::executor;
  while (!done() && clock.now() < until) {
    clock.advance(step);
    // A few turns of the io_context let each side read what the other sent
    // and answer it; a short real pause covers the socket round trip.
    for (int i = 0; i < 4; ++i) {
      asio::steady_timer pause(ex, std::chrono::microseconds(200));
      asio::error_code ec;
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  co_return done();
}

// Runs `task` while moving `clock` in steps: the library paces its packets
// by the clock, so a handshake or a transfer stalls while it stands still.
// Empty when the task did not finish within `limit` on the clock.
template <typename T>
asio::awaitable<std::optional<T>> run_on_moving_clock(ManualQuicClock& clock, asio::awaitable<T> task,
                                                      std::chrono::nanoseconds limit = std::chrono::seconds(5),
                                                      std::chrono::nanoseconds step = std::chrono::milliseconds(1)) {
  struct State {
    bool done = false;
    std::optional<T> value;
  };
  // Shared with the task, which may outlive this frame when it times out.
  auto state = std::make_shared<State>();
  auto run = [](std::shared_ptr<State> st, asio::awaitable<T> t) -> asio::awaitable<void> {
    st->value.emplace(co_await std::move(t));
    st->done = true;
  };
  asio::co_spawn(co_await asio::this_coro::executor, run(state, std::move(task)), asio::detached);
  co_await advance_until(
      clock, [&] { return state->done; }, limit, step);
  co_return std::move(state->value);
}

}  // namespace tavu::peers
