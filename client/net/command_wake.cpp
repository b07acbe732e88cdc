/*
 * Lets one thread wake a coroutine on another through an eventfd: wake() adds one to a kernel
 * counter, and wait() sleeps until the descriptor is readable, then reads the count back to zero.
 */
#include "client/net/command_wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tavu::net {

std::shared_ptr<WakeCounter> WakeCounter::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::shared_ptr<WakeCounter>(new WakeCounter(fd));
}

WakeCounter::~WakeCounter() { ::close(fd_); }

void WakeCounter::wake() noexcept {
  const std::uint64_t one = 1;
  // A full counter already wakes the reader; nothing else can fail here.
  [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
}

// The asio descriptor closes what it holds, so it gets a duplicate and the counter's own
// descriptor stays open.
WakeWatch::WakeWatch(const asio::any_io_executor& ex, const std::shared_ptr<WakeCounter>& counter)
    : counter_(counter), fd_(ex, ::dup(counter->fd())) {}

asio::awaitable<bool> WakeWatch::wait() {
  asio::error_code ec;
  co_await fd_.async_wait(asio::posix::stream_descriptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return false;
  std::uint64_t count = 0;
  [[maybe_unused]] const auto n = ::read(counter_->fd(), &count, sizeof count);
  co_return true;
}

void WakeWatch::cancel() {
  asio::error_code ec;
  fd_.cancel(ec);
}

}  // namespace tavu::net
