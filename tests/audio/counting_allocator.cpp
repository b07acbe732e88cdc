// The test binary's global allocator, counting on the threads that ask.
#include "tests/audio/counting_allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The thread and address sanitizers bring their own operator new; with them
// this binary keeps theirs and counts nothing.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TAVU_COUNTING_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TAVU_COUNTING_ALLOCATOR 0
#endif
#endif
#ifndef TAVU_COUNTING_ALLOCATOR
#define TAVU_COUNTING_ALLOCATOR 1
#endif

namespace {

// Each thread has its own flag, read and written by that thread alone, so it needs no atomic; it
// starts off, so a new thread counts nothing until it asks.
thread_local bool t_counting = false;
// Both totals are summed over the threads that count and are never reset, so a test compares the
// values from before and after the code it measures.
std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};

#if TAVU_COUNTING_ALLOCATOR
void* counted_alloc(std::size_t size, std::size_t align) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // operator new must return a non-null pointer even for zero bytes, while malloc(0) may return
  // null, which would turn into bad_alloc below.
  if (size == 0) size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100 bytes
  // at 64 become (100 + 63) / 64 * 64 = 128.
  void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                              : std::malloc(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Serves all the delete forms, since free releases memory from both malloc and aligned_alloc;
// deleting null is not counted.
void counted_free(void* p) {
  if (p != nullptr && t_counting) g_frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
#endif

}  // namespace

namespace tavu::audio::testing {
bool allocation_counting_available() { return TAVU_COUNTING_ALLOCATOR != 0; }
void count_allocations_on_this_thread(bool on) { t_counting = on; }
std::uint64_t counted_allocations() { return g_allocations.load(); }
std::uint64_t counted_frees() { return g_frees.load(); }
}  // namespace tavu::audio::testing

#if TAVU_COUNTING_ALLOCATOR
// Alignment 0 is never above that of max_align_t, so the plain forms go to malloc.
void* operator new(std::size_t size) { return counted_alloc(size, 0); }
void* operator new[](std::size_t size) { return counted_alloc(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
#endif
