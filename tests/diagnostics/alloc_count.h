#pragma once
// Counts every operator new of the test binary (alloc_count.cpp replaces it).
#include <atomic>

namespace tavu::diag_test {
extern std::atomic<long> g_allocations;
}  // namespace tavu::diag_test
