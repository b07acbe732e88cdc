#pragma once
// This test binary replaces the global operator new and delete with ones that
// count what a thread allocates and frees while counting is on for it.

#include <cstdint>

namespace tavu::audio::testing {

// False in sanitizer builds, which keep their own allocator.
bool allocation_counting_available();
void count_allocations_on_this_thread(bool on);
std::uint64_t counted_allocations();
std::uint64_t counted_frees();

}  // namespace tavu::audio::testing
