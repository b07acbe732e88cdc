#pragma once
// A wake-up for coroutines that wait on state of the QUIC core. Waiters
// re-check their condition after every notify; a notify with nobody waiting
// is lost, which is why they re-check before waiting too.
//
// A notify normally queues the waiters on their io_context. While a
// WakeScope is open on the thread (the endpoint handling a batch of received
// datagrams), they are resumed by the scope instead, before the batch ends:
// the readers' answers then leave in the same flush, and nothing is left
// queued to make the reactor poll once more before it blocks.
#include <asio.hpp>
#include <memory>
#include <vector>

namespace tavu::net::detail {

// One suspended waiter, type-erased; defined in quic_signal.cpp.
class SignalWaiter;
class SignalRegistry;

class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex);
  // Waiters still suspended are resumed through the queue.
  ~Signal();
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  asio::awaitable<void> wait();
  void notify();

  // Removes one suspended waiter (its wait was cancelled); null when it is
  // no longer here.
  std::unique_ptr<SignalWaiter> take(SignalWaiter* waiter);

 private:
  friend class SignalRegistry;
  void add(std::unique_ptr<SignalWaiter> waiter);

  asio::any_io_executor ex_;
  asio::execution_context* context_;
  SignalRegistry* registry_;
  std::vector<std::unique_ptr<SignalWaiter>> waiters_;
};

// Collects the waiters notified on this thread for signals of `context`
// while it is open, and resumes them in `drain`, in order. Scopes nest; only
// the innermost collects. Whatever is left when it closes goes to the queue.
class WakeScope {
 public:
  explicit WakeScope(asio::execution_context& context);
  ~WakeScope();
  WakeScope(const WakeScope&) = delete;
  WakeScope& operator=(const WakeScope&) = delete;

  // Resumes the collected waiters, and those they notify in turn, up to a
  // bound that keeps two coroutines waking each other from spinning here.
  // Returns whether any was resumed.
  bool drain();

  // The open scope of this thread for `context`, or null.
  static WakeScope* current(const asio::execution_context* context);
  void add(std::unique_ptr<SignalWaiter> waiter);

 private:
  asio::execution_context* context_;
  WakeScope* outer_;
  std::vector<std::unique_ptr<SignalWaiter>> woken_;
  std::vector<std::unique_ptr<SignalWaiter>> running_;
};

}  // namespace tavu::net::detail
