// The wake without an OS counter: the main thread posts a handler to the
// network thread's io_context, which cancels the watch's idle timer. Only
// asio's cross-thread post is used, so nothing here is system-specific.
#include <mutex>
#include <optional>

#include "client/net/command_wake.h"

namespace tavu::net {

namespace {

// The watch's side, reached by posted handlers while it lives.
struct Target {
  explicit Target(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
};

}  // namespace

struct WakeCounter::State {
  std::mutex mutex;
  // A wake that no wait has taken yet: a wait that starts after the wake
  // returns at once, so none is lost between two waits.
  bool pending = false;
  std::optional<asio::any_io_executor> executor;
  std::weak_ptr<Target> target;
};

struct WakeWatch::Impl {
  std::shared_ptr<WakeCounter> counter;
  std::shared_ptr<Target> target;
  bool cancelled = false;
};

WakeCounter::WakeCounter(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::shared_ptr<WakeCounter> WakeCounter::create() {
  return std::shared_ptr<WakeCounter>(new WakeCounter(std::make_unique<State>()));
}

WakeCounter::~WakeCounter() = default;

void WakeCounter::wake() noexcept {
  std::lock_guard lock(state_->mutex);
  state_->pending = true;
  if (!state_->executor) return;
  try {
    // The handler runs on the network thread, where the timer lives.
    asio::post(*state_->executor, [target = state_->target] {
      if (const auto t = target.lock()) t->timer.cancel();
    });
  } catch (...) {
    // Out of memory: the pending mark still wakes the next wait.
  }
}

WakeWatch::WakeWatch(const asio::any_io_executor& ex, const std::shared_ptr<WakeCounter>& counter)
    : impl_(std::make_unique<Impl>(Impl{counter, std::make_shared<Target>(ex)})) {
  auto& state = counter->state();
  std::lock_guard lock(state.mutex);
  state.executor = ex;
  state.target = impl_->target;
}

WakeWatch::~WakeWatch() {
  auto& state = impl_->counter->state();
  std::lock_guard lock(state.mutex);
  state.executor.reset();
  state.target.reset();
}

asio::awaitable<bool> WakeWatch::wait() {
  auto& state = impl_->counter->state();
  for (;;) {
    if (impl_->cancelled) co_return false;
    {
      std::lock_guard lock(state.mutex);
      if (state.pending) {
        state.pending = false;
        co_return true;
      }
    }
    // Idle until a posted wake or cancel() ends the wait; then look again.
    impl_->target->timer.expires_at(asio::steady_timer::time_point::max());
    asio::error_code ec;
    co_await impl_->target->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void WakeWatch::cancel() {
  impl_->cancelled = true;
  impl_->target->timer.cancel();
}

}  // namespace tavu::net
