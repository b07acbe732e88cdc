#pragma once
// Wakes the network thread's event loop when the main thread sends a
// command: the channel's waker bumps an event counter that the loop watches.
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
  int fd() const { return fd_; }

 private:
  explicit WakeCounter(int fd) : fd_(fd) {}
  int fd_;
};

// The loop's side: waits, on the io_context, until the counter was bumped.
class WakeWatch {
 public:
  WakeWatch(const asio::any_io_executor& ex, const std::shared_ptr<WakeCounter>& counter);
  // Completes once at least one wake happened since the last call; spurious
  // returns are possible, never a lost wake. False when cancelled.
  asio::awaitable<bool> wait();
  void cancel();

 private:
  std::shared_ptr<WakeCounter> counter_;
  asio::posix::stream_descriptor fd_;
};

}  // namespace tavu::net
