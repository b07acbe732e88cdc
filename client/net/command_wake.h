#pragma once
// Wakes the network thread's event loop when the main thread sends a
// command: the channel's waker marks a wake that the loop's watch sees. On
// Linux an eventfd counter that the loop polls; on Windows a handler posted
// to the loop's io_context (asio's own thread-safe queue).
#include <asio.hpp>
#include <memory>

#include "support/channel.h"

namespace tavu::net {

class WakeCounter : public support::ChannelWaker {
 public:
  // Nothing when the system gives no event counter.
  static std::shared_ptr<WakeCounter> create();
  ~WakeCounter() override;
  void wake() noexcept override;

  // The system's side of the counter, shared with the watch.
  struct State;
  State& state() const { return *state_; }

 private:
  explicit WakeCounter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The loop's side: waits, on the io_context, until the counter was bumped.
class WakeWatch {
 public:
  WakeWatch(const asio::any_io_executor& ex, const std::shared_ptr<WakeCounter>& counter);
  ~WakeWatch();
  // Completes once at least one wake happened since the last call; spurious
  // returns are possible, never a lost wake. False when cancelled.
  asio::awaitable<bool> wait();
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavu::net
