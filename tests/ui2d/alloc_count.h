/*
 * Lets a test read the allocation count around a call.
 */
#pragma once
#include <atomic>
#include <cstdint>

/* Frees never lower it; compare two readings. */
extern std::atomic<std::uint64_t> g_test_allocations;
