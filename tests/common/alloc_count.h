#pragma once
// Counts the test binary's heap allocations, so a test can show that a path
// allocates nothing. The binary replaces the global operator new and delete;
// under ThreadSanitizer, whose operator new cannot be replaced, the
// sanitizer's allocation hooks count instead. The hooks see malloc too, so
// that build checks at least as much.
// Link `tavu_test_alloc_count` to use it.
#include <cstdint>

namespace tavu::test_alloc {

// Every allocation and free of the binary, on any thread.
std::uint64_t allocations();
std::uint64_t frees();

// Only those made on a thread while it has counting switched on.
void count_on_this_thread(bool on);
std::uint64_t thread_allocations();
std::uint64_t thread_frees();

}  // namespace tavu::test_alloc
