// Counts every allocation of the test binary, so a test can show that a
// drawing call allocates nothing.
#include "tests/ui2d/alloc_count.h"

#include <cstdlib>
#include <new>

std::atomic<std::uint64_t> g_test_allocations{0};

void* operator new(std::size_t n) {
  g_test_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
