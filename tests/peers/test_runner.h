#pragma once
// Runs one test coroutine on an io_context with a hard time limit, so a
// broken transport fails the test instead of hanging it.
#include <asio.hpp>
#include <chrono>

namespace tavu::peers {

// Returns true when the task finished within `limit`. Compiled once, so each
// test file does not instantiate Asio's spawning machinery again.
bool run_task_bounded(asio::io_context& io, asio::awaitable<void> task, std::chrono::milliseconds limit);

// Returns true when the coroutine finished within `limit`.
template <typename MakeTask>
bool run_bounded(asio::io_context& io, MakeTask&& make_task,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return run_task_bounded(io, make_task(), limit);
}

// Waits on the io_context's clock without blocking the thread.
asio::awaitable<void> sleep_for(std::chrono::nanoseconds d);

}  // namespace tavu::peers
