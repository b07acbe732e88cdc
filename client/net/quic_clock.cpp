#include "client/net/quic_clock.h"

namespace tavu::net {
namespace {

using SteadyClock = std::chrono::steady_clock;

class SteadyTimer final : public QuicTimer {
 public:
  explicit SteadyTimer(const asio::any_io_executor& ex) : timer_(ex, SteadyClock::time_point::max()) {}
  void expires_at(std::chrono::nanoseconds at) override {
    timer_.expires_at(at == never ? SteadyClock::time_point::max()
                                  : SteadyClock::time_point(std::chrono::duration_cast<SteadyClock::duration>(at)));
  }
  std::chrono::nanoseconds expiry() const override {
    const auto at = timer_.expiry();
    return at == SteadyClock::time_point::max() ? never : at.time_since_epoch();
  }
  void cancel() override { timer_.cancel(); }
  asio::awaitable<void> wait() override {
    asio::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

 private:
  asio::steady_timer timer_;
};

class SteadyQuicClock final : public QuicClock {
 public:
  std::chrono::nanoseconds now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch());
  }
  std::unique_ptr<QuicTimer> make_timer(const asio::any_io_executor& ex) override {
    return std::make_unique<SteadyTimer>(ex);
  }
};

}  // namespace

std::shared_ptr<QuicClock> steady_quic_clock() {
  static const auto clock = std::make_shared<SteadyQuicClock>();
  return clock;
}

}  // namespace tavu::net
