/*
 * Carries wakes between threads over a Linux eventfd that both sides share. wake() adds one to the
 * kernel's counter, and wait() suspends until the event loop sees it readable, then empties it. A
 * wake made before the wait begins leaves the counter above zero, so that wait still ends.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "client/net/command_wake.h"

namespace tavu::net {

struct WakeCounter::State {
  int fd;
};

struct WakeWatch::Impl {
  // Keeps the counter, and so the descriptor read in wait(), open while the watch lives.
  std::shared_ptr<WakeCounter> counter;
  asio::posix::stream_descriptor fd;
};

WakeCounter::WakeCounter(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<WakeCounter> WakeCounter::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::shared_ptr<WakeCounter>(new WakeCounter(std::make_unique<State>(State{fd})));
}

WakeCounter::~WakeCounter() { ::close(state_->fd); }

void WakeCounter::wake() noexcept {
  const std::uint64_t one = 1;
  // A full counter already wakes the reader; nothing else can fail here.
  [[maybe_unused]] const auto n = ::write(state_->fd, &one, sizeof one);
}

WakeWatch::WakeWatch(const asio::any_io_executor& ex, const std::shared_ptr<WakeCounter>& counter)
    : impl_(std::make_unique<Impl>(Impl{counter, asio::posix::stream_descriptor(ex, ::dup(counter->state().fd))})) {}

WakeWatch::~WakeWatch() = default;

asio::awaitable<bool> WakeWatch::wait() {
  asio::error_code ec;
  co_await impl_->fd.async_wait(asio::posix::stream_descriptor::wait_read,
                                asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return false;
  // One read takes the whole count, so three wakes before it end one wait, not three.
  std::uint64_t count = 0;
  [[maybe_unused]] const auto n = ::read(impl_->counter->state().fd, &count, sizeof count);
  co_return true;
}

void WakeWatch::cancel() {
  asio::error_code ec;
  impl_->fd.cancel(ec);
}

}  // namespace tavu::net
