#include "client/net/quic_signal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

namespace tavu::net::detail {

class SignalWaiter {
 public:
  virtual ~SignalWaiter() = default;
  // Resumes the waiting coroutine; called at most once.
  virtual void resume() = 0;

  // Removes the cancellation hook, which points at the signal the waiter
  // is leaving.
  void unhook() {
    if (slot.is_connected()) slot.clear();
  }

  asio::any_io_executor ex;  // where it resumes when queued
  asio::cancellation_slot slot;
};

namespace {

template <typename Handler>
class HandlerWaiter final : public SignalWaiter {
 public:
  explicit HandlerWaiter(Handler h) : handler_(std::move(h)) {}
  void resume() override { handler_(); }

 private:
  Handler handler_;
};

thread_local WakeScope* innermost_scope = nullptr;

// Resumed waiters per drain: far above what one batch of datagrams wakes,
// low enough that coroutines waking each other cannot hold the thread.
constexpr std::size_t max_resumes_per_drain = 1024;

}  // namespace

// Every live signal of one io_context. At shutdown the suspended waiters
// are destroyed here, as asio destroys its own pending operations: their
// coroutines own the objects that own the signals, so nothing else would
// ever free them.
class SignalRegistry final : public asio::execution_context::service {
 public:
  using key_type = SignalRegistry;
  explicit SignalRegistry(asio::execution_context& context) : service(context) {}

  void add(Signal* s) {
    std::lock_guard lock(mutex_);
    live_.insert(s);
  }
  void remove(Signal* s) {
    std::lock_guard lock(mutex_);
    live_.erase(s);
  }
  bool shut() const { return shut_.load(std::memory_order_acquire); }

 private:
  void shutdown() override {
    std::vector<std::unique_ptr<SignalWaiter>> doomed;
    {
      std::lock_guard lock(mutex_);
      shut_.store(true, std::memory_order_release);
      for (Signal* s : live_) {
        for (auto& w : s->waiters_) {
          w->unhook();
          doomed.push_back(std::move(w));
        }
        s->waiters_.clear();
      }
    }
    // Destroying a waiter may destroy signals, which leave the set.
    doomed.clear();
  }

  std::mutex mutex_;
  std::unordered_set<Signal*> live_;
  std::atomic<bool> shut_{false};
};

namespace {

// Cancellation (an `||` of awaitables that another branch won) resumes the
// waiter through the queue; its coroutine then sees the cancellation.
struct CancelHook {
  Signal* signal;
  SignalWaiter* waiter;
  bool fired = false;
  void operator()(asio::cancellation_type type);
};

void post_waiter(std::unique_ptr<SignalWaiter> w) {
  auto ex = w->ex;
  asio::post(ex, [w = std::move(w)]() mutable { w->resume(); });
}

}  // namespace

Signal::Signal(const asio::any_io_executor& ex)
    : ex_(ex),
      context_(&asio::query(ex, asio::execution::context)),
      registry_(&asio::use_service<SignalRegistry>(*context_)) {
  registry_->add(this);
}

Signal::~Signal() {
  registry_->remove(this);
  auto waiters = std::move(waiters_);
  for (auto& w : waiters) {
    w->unhook();
    if (!registry_->shut()) post_waiter(std::move(w));
  }
}

asio::awaitable<void> Signal::wait() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto w = std::make_unique<HandlerWaiter<decltype(handler)>>(std::move(handler));
        w->ex = ex_;
        if (registry_->shut()) return;  // the context is going away: so does the waiter
        if (slot.is_connected()) {
          w->slot = slot;
          slot.template emplace<CancelHook>(CancelHook{this, w.get()});
        }
        add(std::move(w));
      },
      asio::use_awaitable);
}

void Signal::add(std::unique_ptr<SignalWaiter> waiter) { waiters_.push_back(std::move(waiter)); }

std::unique_ptr<SignalWaiter> Signal::take(SignalWaiter* waiter) {
  const auto it = std::find_if(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w.get() == waiter; });
  if (it == waiters_.end()) return nullptr;
  auto w = std::move(*it);
  waiters_.erase(it);
  return w;
}

void Signal::notify() {
  if (waiters_.empty()) return;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  WakeScope* scope = WakeScope::current(context_);
  for (auto& w : waiters) {
    w->unhook();
    if (scope != nullptr) {
      scope->add(std::move(w));
    } else {
      post_waiter(std::move(w));
    }
  }
}

namespace {

void CancelHook::operator()(asio::cancellation_type type) {
  if (fired || (type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                        asio::cancellation_type::total)) == asio::cancellation_type::none) {
    return;
  }
  fired = true;
  // The hook stays in the slot until the coroutine resumes and clears it;
  // `fired` keeps a second emit from touching the signal again.
  if (auto w = signal->take(waiter)) post_waiter(std::move(w));
}

}  // namespace

WakeScope::WakeScope(asio::execution_context& context) : context_(&context), outer_(innermost_scope) {
  innermost_scope = this;
}

WakeScope::~WakeScope() {
  innermost_scope = outer_;
  for (auto* list : {&running_, &woken_}) {
    for (auto& w : *list) {
      if (w) post_waiter(std::move(w));
    }
  }
}

WakeScope* WakeScope::current(const asio::execution_context* context) {
  for (WakeScope* s = innermost_scope; s != nullptr; s = s->outer_) {
    if (s->context_ == context) return s;
  }
  return nullptr;
}

void WakeScope::add(std::unique_ptr<SignalWaiter> waiter) { woken_.push_back(std::move(waiter)); }

bool WakeScope::drain() {
  std::size_t resumed = 0;
  while (!woken_.empty() && resumed < max_resumes_per_drain) {
    // Waiters woken by those resumed here land in `woken_` for the next turn.
    running_.swap(woken_);
    for (auto& w : running_) {
      if (!w) continue;
      if (resumed >= max_resumes_per_drain) {
        woken_.push_back(std::move(w));
        continue;
      }
      ++resumed;
      auto taken = std::move(w);
      taken->resume();
    }
    running_.clear();
  }
  return resumed > 0;
}

}  // namespace tavu::net::detail
