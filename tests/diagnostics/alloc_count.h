#pragma once
// Counts the test binary's heap allocations (alloc_count.cpp): through a
// replaced global operator new in ordinary builds, and through the
// sanitizer's allocation hook under a sanitizer, whose run time owns
// operator new (ThreadSanitizer's cannot be replaced at all). The hook also
// sees malloc, so a sanitizer build checks at least as much.
#include <atomic>

namespace tavu::diag_test {
extern std::atomic<long> g_allocations;
}  // namespace tavu::diag_test
