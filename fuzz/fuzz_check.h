#pragma once
// A fuzz target's own checks: a failed one aborts, which libFuzzer reports as
// a crash and keeps the input for.

#include <cstdlib>

namespace tavu::fuzzing {

inline void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace tavu::fuzzing
