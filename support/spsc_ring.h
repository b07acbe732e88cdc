#pragma once
// Bounded single-producer, single-consumer ring between two threads.
//
// One thread pushes, one thread pops; neither ever blocks, locks or
// allocates after construction, so the consumer may be a real-time thread
// (the audio callback). A push into a full ring drops the value and counts
// the drop; the count belongs to the producer's thread. Values are copied
// in and out, so T should be small and trivially copyable.
//
// The capacity is fixed at construction (rounded up to a power of two) and
// every slot is built then.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

namespace tavu::support {

template <typename T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "the consumer must never free what a value owns");

 public:
  explicit SpscRing(std::size_t capacity)
      : capacity_(std::bit_ceil(capacity < 1 ? std::size_t{1} : capacity)),
        mask_(capacity_ - 1),
        slots_(std::make_unique<T[]>(capacity_)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  // Producer thread only. False (and one more drop counted) when full.
  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);  // ours alone
    // Acquire: the consumer's reads of the slot we are about to reuse happen
    // before our write to it.
    const std::size_t head = head_.load(std::memory_order_acquire);
    if (tail - head == capacity_) {
      ++dropped_;
      return false;
    }
    slots_[tail & mask_] = value;
    // Release: the slot's contents are visible before the consumer sees it.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread only. Nothing when empty.
  std::optional<T> pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);  // ours alone
    // Acquire: pairs with the producer's release, so the slot is complete.
    const std::size_t tail = tail_.load(std::memory_order_acquire);
    if (head == tail) return std::nullopt;
    T value = slots_[head & mask_];
    // Release: our read of the slot is done before the producer reuses it.
    head_.store(head + 1, std::memory_order_release);
    return value;
  }

  std::size_t capacity() const { return capacity_; }
  // Producer thread only: the values dropped for want of room.
  std::uint64_t dropped() const { return dropped_; }

 private:
  const std::size_t capacity_;
  const std::size_t mask_;
  std::unique_ptr<T[]> slots_;
  // The two indices only grow (wrapping is harmless: only their difference
  // and their low bits are used); kept on separate cache lines so the two
  // threads do not fight over one line.
  alignas(64) std::atomic<std::size_t> head_{0};  // next to pop; written by the consumer
  alignas(64) std::atomic<std::size_t> tail_{0};  // next to fill; written by the producer
  std::uint64_t dropped_ = 0;
};

}  // namespace tavu::support
