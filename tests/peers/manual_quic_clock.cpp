/*
 * Gives QUIC code timers that fire on hand-moved time. A waiter parks on an asio timer that never
 * expires; a change of expiry, a cancel or an advance past the expiry cancels that timer, which
 * resumes the waiter.
 */
#include "tests/peers/manual_quic_clock.h"

namespace tavu::peers {

class ManualQuicClock::Timer final : public net::QuicTimer {
 public:
  Timer(std::shared_ptr<ManualQuicClock> clock, const asio::any_io_executor& ex)
      : clock_(std::move(clock)), wake_(ex, asio::steady_timer::time_point::max()) {
    clock_->timers_.insert(this);
  }
  ~Timer() override { clock_->timers_.erase(this); }

  void expires_at(std::chrono::nanoseconds at) override {
    expiry_ = at;
    wake();
  }
  std::chrono::nanoseconds expiry() const override { return expiry_; }
  void cancel() override { wake(); }
  asio::awaitable<void> wait() override {
    // An expiry equal to now counts as due: set to 1000.005 s, it is due once 5 ms have been added
    // to the 1000 s start.
    if (expiry_ <= clock_->now()) co_return;
    asio::error_code ec;
    co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // The clock passed the expiry, or the timer changed: the waiter looks again.
  void wake() { wake_.cancel(); }

 private:
  std::shared_ptr<ManualQuicClock> clock_;
  asio::steady_timer wake_;  // never expires by itself
  std::chrono::nanoseconds expiry_ = never;
};

std::unique_ptr<net::QuicTimer> ManualQuicClock::make_timer(const asio::any_io_executor& ex) {
  return std::make_unique<Timer>(shared_from_this(), ex);
}

void ManualQuicClock::advance(std::chrono::nanoseconds d) {
  now_ += d;
  // Cancelling only queues the waiters' completions, so no timer leaves the set during this loop.
  for (Timer* t : timers_) {
    if (t->expiry() <= now_) t->wake();
  }
}

}  // namespace tavu::peers
