/*
 * Checks that adding two Durations with sat_add gives the plain sum while it fits, and otherwise
 * stops at Duration::max() or Duration::min() instead of overflowing.
 */
#include "client/protocol/tick_time.h"

#include <gtest/gtest.h>

namespace tavu::protocol {
namespace {

TEST(TickTime, SaturatingAddStopsAtTheEndOfItsSign) {
  struct Case {
    Duration a, b, sum;
  };
  // Five below the top: adding 5 lands exactly on max, and adding 6 would pass it by one.
  const Duration big = Duration::max() - Duration{5};
  const Case cases[] = {
      {Duration{3}, Duration{4}, Duration{7}},
      {Duration{-3}, Duration{4}, Duration{1}},
      {big, Duration{5}, Duration::max()},
      {big, Duration{6}, Duration::max()},
      {Duration::max(), Duration::max(), Duration::max()},
      {Duration::min() + Duration{1}, Duration{-1}, Duration::min()},
      {Duration::min(), Duration{-1}, Duration::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(sat_add(c.a, c.b), c.sum) << c.a.count() << " + " << c.b.count();
}

}  // namespace
}  // namespace tavu::protocol
