// The test binary's allocation counter; kept in a file of its own so that no
// inlined new/delete pair meets the replacements.
#include "tests/common/alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// ThreadSanitizer's operator new cannot be replaced; AddressSanitizer's can.
#if defined(__SANITIZE_THREAD__)
#define TAVU_ALLOC_COUNT_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVU_ALLOC_COUNT_BY_HOOK 1
#endif
#endif

namespace {

std::atomic<std::uint64_t> g_allocations{0};
std::atomic<std::uint64_t> g_frees{0};
std::atomic<std::uint64_t> g_thread_allocations{0};
std::atomic<std::uint64_t> g_thread_frees{0};
thread_local bool t_counting = false;

void note_allocation() {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (t_counting) g_thread_allocations.fetch_add(1, std::memory_order_relaxed);
}

void note_free() {
  g_frees.fetch_add(1, std::memory_order_relaxed);
  if (t_counting) g_thread_frees.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace tavu::test_alloc {
std::uint64_t allocations() { return g_allocations.load(); }
std::uint64_t frees() { return g_frees.load(); }
void count_on_this_thread(bool on) { t_counting = on; }
std::uint64_t thread_allocations() { return g_thread_allocations.load(); }
std::uint64_t thread_frees() { return g_thread_frees.load(); }
}  // namespace tavu::test_alloc

#ifdef TAVU_ALLOC_COUNT_BY_HOOK
#include <sanitizer/allocator_interface.h>

namespace {

void allocation_hook(const volatile void*, std::size_t) { note_allocation(); }
void free_hook(const volatile void* p) {
  if (p != nullptr) note_free();
}

// Installed before main, so every allocation of the tests is seen.
[[maybe_unused]] const int g_hooks_installed = __sanitizer_install_malloc_and_free_hooks(allocation_hook, free_hook);

}  // namespace
#else
namespace {

void* counted_alloc(std::size_t size, std::size_t align) {
  note_allocation();
  if (size == 0) size = 1;
  void* p = nullptr;
#ifdef _WIN32
  p = std::malloc(size);
  (void)align;
#else
  p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                        : std::malloc(size);
#endif
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void counted_free(void* p) {
  if (p != nullptr) note_free();
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size, 0); }
void* operator new[](std::size_t size) { return counted_alloc(size, 0); }
// The Windows C library frees over-aligned blocks apart (_aligned_free), so
// there the aligned forms stay the library's own and go uncounted.
#ifndef _WIN32
void* operator new(std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return counted_alloc(size, static_cast<std::size_t>(a)); }
#endif
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
#ifndef _WIN32
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
#endif
#endif
