/*
 * Spawns a coroutine on the caller's io_context, runs that context until the coroutine ends or the
 * limit passes, and rethrows the coroutine's exception to the caller.
 */
#include "tests/peers/test_runner.h"

#include <exception>

namespace tavu::peers {

bool run_task_bounded(asio::io_context& io, asio::awaitable<void> task, std::chrono::milliseconds limit) {
  bool done = false;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
    done = true;
    failure = e;
    // Ends run_for early even if other work is pending.
    io.stop();
  });
  io.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  return done;
}

asio::awaitable<void> sleep_for(std::chrono::nanoseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  asio::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

}  // namespace tavu::peers
