#pragma once
// How long the machine's processors have stood idle: a background load shows
// as idle time that stops growing, which a thread pool can weigh against the
// processor time its own helpers take.

#include <cstdint>

namespace tavu::platform {

// The idle time of all processors together since the system started, in
// nanoseconds; -1 when the system does not say. Only differences between two
// calls mean anything, and their resolution is the system's clock tick
// (10 ms on Linux, about 16 ms on Windows).
std::int64_t idle_processor_ns();

}  // namespace tavu::platform
