// Global allocation counting for the diagnostics tests; kept in its own file
// so no inlined new/delete pair meets these replacements.
#include "tests/diagnostics/alloc_count.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define TAVU_ALLOC_COUNT_BY_HOOK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define TAVU_ALLOC_COUNT_BY_HOOK 1
#endif
#endif

namespace tavu::diag_test {
std::atomic<long> g_allocations{0};
}  // namespace tavu::diag_test

#ifdef TAVU_ALLOC_COUNT_BY_HOOK
#include <sanitizer/allocator_interface.h>

namespace {

void count_allocation(const volatile void*, std::size_t) {
  tavu::diag_test::g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void ignore_free(const volatile void*) {}

// Installed before main, so every allocation of the tests is seen; the
// sanitizer refuses a pair without its free hook.
[[maybe_unused]] const int g_hook_installed = __sanitizer_install_malloc_and_free_hooks(count_allocation, ignore_free);

}  // namespace
#else
void* operator new(std::size_t n) {
  tavu::diag_test::g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
