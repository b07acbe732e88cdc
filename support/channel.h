#pragma once
// Unbounded many-producer, single-consumer channel between threads.
//
// Sending never blocks and never fails for want of room; a send to a dropped
// receiver is a no-op that reports it. Receiving never blocks and takes no
// lock: producers link their node with one atomic exchange, and the consumer
// walks the links. A receive tells an item, empty, or disconnected (every
// sender gone and nothing left).
//
// A channel may carry a waker, told after every send and when the last
// sender goes, so that a consumer on an event loop can sleep until then.

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

// GCC 12 takes the move of a variant's active member, inlined into a send,
// for a read of the other members ("may be used uninitialized"); false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tavu::support {

class ChannelWaker {
 public:
  virtual ~ChannelWaker() = default;
  // Called on the sending thread; must not block.
  virtual void wake() noexcept = 0;
};

enum class RecvError { Empty, Disconnected };

namespace detail {

template <typename T>
class ChannelState {
 public:
  explicit ChannelState(std::shared_ptr<ChannelWaker> waker) : waker_(std::move(waker)) {
    Node* stub = new Node;
    head_.store(stub, std::memory_order_relaxed);
    tail_ = stub;
  }
  ~ChannelState() {
    Node* n = tail_;
    while (n != nullptr) {
      Node* next = n->next.load(std::memory_order_relaxed);
      delete n;
      n = next;
    }
  }
  ChannelState(const ChannelState&) = delete;
  ChannelState& operator=(const ChannelState&) = delete;

  bool push(T value) {
    if (!receiver_alive_.load(std::memory_order_acquire)) return false;
    Node* n = new Node;
    n->value.emplace(std::move(value));
    Node* prev = head_.exchange(n, std::memory_order_acq_rel);
    prev->next.store(n, std::memory_order_release);
    if (waker_) waker_->wake();
    return true;
  }

  std::expected<T, RecvError> pop() {
    // Senders leave only after their pushes are linked, so once none is left
    // an empty list is final.
    const bool no_senders = senders_.load(std::memory_order_acquire) == 0;
    Node* next = tail_->next.load(std::memory_order_acquire);
    if (next == nullptr) { return std::unexpected(no_senders ? RecvError::Disconnected : RecvError::Empty); }
    T value = std::move(*next->value);
    next->value.reset();
    delete tail_;
    tail_ = next;
    return value;
  }

  void add_sender() { senders_.fetch_add(1, std::memory_order_relaxed); }
  void drop_sender() {
    if (senders_.fetch_sub(1, std::memory_order_acq_rel) == 1 && waker_) waker_->wake();
  }
  void drop_receiver() { receiver_alive_.store(false, std::memory_order_release); }
  bool receiver_alive() const { return receiver_alive_.load(std::memory_order_acquire); }
  bool has_senders() const { return senders_.load(std::memory_order_acquire) != 0; }

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    std::optional<T> value;
  };
  std::atomic<Node*> head_;  // newest node; producers swap themselves in
  Node* tail_;               // consumed stub; the consumer's alone
  std::atomic<std::size_t> senders_{1};
  std::atomic<bool> receiver_alive_{true};
  std::shared_ptr<ChannelWaker> waker_;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) const { return state_ && state_->push(std::move(value)); }
  bool receiver_alive() const { return state_ && state_->receiver_alive(); }
  bool valid() const { return state_ != nullptr; }

 private:
  void release() {
    if (state_) state_->drop_sender();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // Never blocks. Only one thread at a time may receive.
  std::expected<T, RecvError> try_recv() {
    if (!state_) return std::unexpected(RecvError::Disconnected);
    return state_->pop();
  }
  bool valid() const { return state_ != nullptr; }

 private:
  void release() {
    if (state_) state_->drop_receiver();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::shared_ptr<ChannelWaker> waker = nullptr) {
  auto state = std::make_shared<detail::ChannelState<T>>(std::move(waker));
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace tavu::support

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
