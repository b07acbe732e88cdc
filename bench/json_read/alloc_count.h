// Counts heap allocations made through operator new (replaced in alloc_count.cpp).
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<std::uint64_t> g_allocations;
