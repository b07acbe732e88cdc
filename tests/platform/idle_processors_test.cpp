#include "client/platform/idle_processors.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tavu::platform {
namespace {

// The pool weighs differences of this count; a count that is missing, runs
// backwards or stands still on a machine with idle processors would make it
// keep or drop helpers for no reason.
TEST(IdleProcessors, TheSystemsCountOnlyGrows) {
  const std::int64_t first = idle_processor_ns();
  ASSERT_GE(first, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::int64_t second = idle_processor_ns();
  EXPECT_GE(second, first);
}

}  // namespace
}  // namespace tavu::platform
