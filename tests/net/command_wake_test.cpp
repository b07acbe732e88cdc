// The network thread's command wake, whichever form the system has: a wake
// from another thread ends a wait, a wake before the wait is not lost, and
// cancel() ends a wait with false.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <optional>
#include <thread>

#include "client/net/command_wake.h"

namespace tavu::net {
namespace {

// Runs the io_context until `done` holds; bounded, so a lost wake fails the
// test instead of hanging it.
template <class Done>
bool run_until(asio::io_context& io, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < limit) {
    io.restart();
    io.run_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(CommandWake, WakesAWaitFromAnotherThreadAndKeepsAnEarlyWake) {
  auto counter = WakeCounter::create();
  ASSERT_NE(counter, nullptr);
  asio::io_context io;
  WakeWatch watch(io.get_executor(), counter);

  // A wake before the wait starts.
  counter->wake();
  std::optional<bool> first;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { first = co_await watch.wait(); }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return first.has_value(); }));
  EXPECT_TRUE(*first);

  // A wait first, then a wake from the main thread's side.
  for (int round = 0; round < 3; ++round) {
    std::optional<bool> woke;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { woke = co_await watch.wait(); }, asio::detached);
    io.restart();
    io.poll();
    std::thread waker([&] { counter->wake(); });
    waker.join();
    ASSERT_TRUE(run_until(io, [&] { return woke.has_value(); })) << "round " << round;
    EXPECT_TRUE(*woke);
  }
}

TEST(CommandWake, CancelEndsTheWaitWithFalse) {
  auto counter = WakeCounter::create();
  ASSERT_NE(counter, nullptr);
  asio::io_context io;
  WakeWatch watch(io.get_executor(), counter);
  std::optional<bool> result;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { result = co_await watch.wait(); }, asio::detached);
  io.poll();
  EXPECT_FALSE(result.has_value());
  watch.cancel();
  ASSERT_TRUE(run_until(io, [&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST(CommandWake, AWakeAfterTheWatchIsGoneIsHarmless) {
  auto counter = WakeCounter::create();
  ASSERT_NE(counter, nullptr);
  {
    asio::io_context io;
    WakeWatch watch(io.get_executor(), counter);
  }
  counter->wake();
  counter->wake();
}

}  // namespace
}  // namespace tavu::net
