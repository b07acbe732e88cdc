// Global allocation counting for the diagnostics tests; kept in its own file
// so no inlined new/delete pair meets these replacements.
#include "tests/diagnostics/alloc_count.h"

#include <cstdlib>
#include <new>

namespace tavu::diag_test {
std::atomic<long> g_allocations{0};
}  // namespace tavu::diag_test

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
