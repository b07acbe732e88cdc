#pragma once
// Runs one test coroutine on an io_context with a hard time limit, so a
// broken transport fails the test instead of hanging it.
#include <asio.hpp>
#include <chrono>
#include <exception>

namespace tavu::peers {

// Returns true when the coroutine finished within `limit`.
template <typename MakeTask>
bool run_bounded(asio::io_context& io, MakeTask&& make_task,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  bool done = false;
  std::exception_ptr failure;
  asio::co_spawn(io, make_task(), [&](std::exception_ptr e) {
    done = true;
    failure = e;
    io.stop();
  });
  io.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  return done;
}

// Waits on the io_context's clock without blocking the thread.
inline asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  asio::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace tavu::peers
