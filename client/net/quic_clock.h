#pragma once
// The time source of the QUIC core. The library takes every timestamp from
// its caller, so the core reads time only here and waits only on timers made
// here: tests pass a clock they move themselves, and time-outs of seconds
// run in no real time. Times are nanoseconds since the clock's own epoch.
#include <asio.hpp>
#include <chrono>
#include <memory>

namespace tavu::net {

class QuicTimer {
 public:
  static constexpr std::chrono::nanoseconds never = std::chrono::nanoseconds::max();
  virtual ~QuicTimer() = default;
  // Sets the expiry; a pending wait returns early.
  virtual void expires_at(std::chrono::nanoseconds at) = 0;
  virtual std::chrono::nanoseconds expiry() const = 0;
  // Makes a pending wait return.
  virtual void cancel() = 0;
  // Returns at the expiry, or earlier when re-armed or cancelled: callers
  // compare the expiry with the clock's time afterwards.
  virtual asio::awaitable<void> wait() = 0;
};

class QuicClock {
 public:
  virtual ~QuicClock() = default;
  virtual std::chrono::nanoseconds now() const = 0;
  // A timer on this clock whose waits complete on `ex`; it starts at `never`.
  virtual std::unique_ptr<QuicTimer> make_timer(const asio::any_io_executor& ex) = 0;
};

// The monotonic system clock, with asio's steady timers.
std::shared_ptr<QuicClock> steady_quic_clock();

}  // namespace tavu::net
