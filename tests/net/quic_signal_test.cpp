// The wake-up the QUIC core's coroutines wait on: through the queue by
// default, inline when a wake scope drains, freed with its io_context, and
// cancellable from an `||` of awaitables.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <memory>
#include <string>
#include <vector>

#include "client/net/quic_signal.h"

namespace tavu::net::detail {
namespace {

struct Waited {
  explicit Waited(asio::io_context& io) : signal(io.get_executor()) {}
  Signal signal;
  int wakes = 0;
};

// Waits `times` times, noting each wake-up in `log` under `name`.
asio::awaitable<void> waiter(std::shared_ptr<Waited> w, std::vector<std::string>& log, std::string name, int times) {
  for (int i = 0; i < times; ++i) {
    co_await w->signal.wait();
    ++w->wakes;
    log.push_back(name);
  }
}

TEST(QuicSignal, NotifyQueuesWaitersOutsideAScopeAndResumesThemInlineInOne) {
  asio::io_context io;
  auto a = std::make_shared<Waited>(io);
  auto b = std::make_shared<Waited>(io);
  std::vector<std::string> log;
  asio::co_spawn(io, waiter(a, log, "a", 2), asio::detached);
  asio::co_spawn(io, waiter(b, log, "b", 2), asio::detached);
  io.poll();  // both suspended in their waits
  ASSERT_TRUE(log.empty());

  // Outside a scope: nothing runs until the queue does.
  a->signal.notify();
  EXPECT_TRUE(log.empty());
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));

  // Inside a scope: resumed by the drain, in notify order, and nothing is
  // left queued for the io_context.
  {
    WakeScope scope(io);
    b->signal.notify();
    a->signal.notify();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_TRUE(scope.drain());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_FALSE(scope.drain());
  }
  // Completing a coroutine queues its own ending; beyond that, nothing.
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(b->wakes, 1);

  // A scope of another io_context does not take this one's waiters.
  asio::io_context other;
  {
    WakeScope scope(other);
    b->signal.notify();
    EXPECT_FALSE(scope.drain());
  }
  EXPECT_EQ(b->wakes, 1);
  io.poll();
  EXPECT_EQ(b->wakes, 2);
}

TEST(QuicSignal, WaitersLeftInAClosedScopeGoToTheQueue) {
  asio::io_context io;
  auto a = std::make_shared<Waited>(io);
  std::vector<std::string> log;
  asio::co_spawn(io, waiter(a, log, "a", 1), asio::detached);
  io.poll();
  {
    WakeScope scope(io);
    a->signal.notify();
  }
  EXPECT_TRUE(log.empty());
  io.poll();
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

// Two coroutines that wake each other for ever would hold a drain for ever;
// it stops at its bound and the rest goes through the queue.
TEST(QuicSignal, CoroutinesWakingEachOtherDoNotHoldTheDrain) {
  asio::io_context io;
  auto a = std::make_shared<Waited>(io);
  auto b = std::make_shared<Waited>(io);
  auto ping = [](std::shared_ptr<Waited> self, std::shared_ptr<Waited> other) -> asio::awaitable<void> {
    while (self->wakes < 100000) {
      co_await self->signal.wait();
      ++self->wakes;
      other->signal.notify();
    }
  };
  asio::co_spawn(io, ping(a, b), asio::detached);
  asio::co_spawn(io, ping(b, a), asio::detached);
  io.poll();
  {
    WakeScope scope(io);
    a->signal.notify();
    EXPECT_TRUE(scope.drain());
    EXPECT_GT(a->wakes + b->wakes, 0);
    EXPECT_LT(a->wakes + b->wakes, 10000);
  }
  // The queue carries on from where the drain stopped.
  const int before = a->wakes + b->wakes;
  io.run_one();
  EXPECT_GT(a->wakes + b->wakes, before);
}

// The waiting coroutine owns the object that owns the signal; only the
// io_context's shutdown can break that cycle.
TEST(QuicSignal, AWaiterStillSuspendedAtShutdownIsFreed) {
  std::weak_ptr<Waited> watch;
  {
    asio::io_context io;
    auto w = std::make_shared<Waited>(io);
    watch = w;
    std::vector<std::string> log;
    asio::co_spawn(io, waiter(std::move(w), log, "w", 1), asio::detached);
    io.poll();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(QuicSignal, ALostRaceCancelsTheWait) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  auto w = std::make_shared<Waited>(io);
  bool timed_out = false;
  asio::co_spawn(
      io,
      [&, w]() -> asio::awaitable<void> {
        asio::steady_timer t(io, std::chrono::milliseconds(1));
        auto wait_forever = [w]() -> asio::awaitable<void> {
          for (;;) co_await w->signal.wait();
        };
        auto which = co_await (wait_forever() || t.async_wait(asio::use_awaitable));
        timed_out = which.index() == 1;
      },
      asio::detached);
  io.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(timed_out);
  // The cancelled waiter is gone: a notify finds nobody.
  w->signal.notify();
  EXPECT_EQ(io.poll(), 0u);
  EXPECT_EQ(w.use_count(), 1);
}

}  // namespace
}  // namespace tavu::net::detail
