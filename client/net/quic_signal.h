#pragma once
// A wake-up for coroutines that wait on state of the QUIC core. Waiters
// re-check their condition after every notify; a notify with nobody waiting
// is lost, which is why they re-check before waiting too.
#include <asio.hpp>

namespace tavu::net::detail {

class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}
  asio::awaitable<void> wait() {
    asio::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  void notify() { timer_.cancel(); }

 private:
  // Never expires by itself: only a cancel ends a wait.
  asio::steady_timer timer_;
};

}  // namespace tavu::net::detail
