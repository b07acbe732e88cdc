// A pass's items listed band by band: each band gets exactly the items that
// reach its rows, in the order they were added, whatever the cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/view3d/raster/row_band_lists.h"

namespace tavu::view3d {
namespace {

std::vector<std::vector<std::uint32_t>> listed(const RowBandLists& lists) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::size_t b = 0; b < lists.bands(); ++b) out.emplace_back(lists.band(b).begin(), lists.band(b).end());
  return out;
}

TEST(RowBandLists, EachBandGetsTheItemsOverItsRowsInOrder) {
  struct Item {
    std::uint32_t id;
    std::int64_t first, last;
  };
  // Rows 10..29 in bands [10, 12) [12, 13) [13, 20) [20, 30).
  const std::vector<std::int64_t> edges{10, 12, 13, 20, 30};
  const Item items[] = {
      {7, 11, 11},  // one row of the first band
      {3, 0, 100},  // over every band, its ends beyond them
      {9, 12, 12},  // the one-row band alone
      {1, 11, 13},  // across an edge at each end
      {4, 30, 40},  // below the last band
      {5, -5, 9},   // above the first
      {6, 25, 20},  // no rows
      {2, 19, 20},  // the last row of a band and the first of the next
      {8, 29, 29},  // the very last row
  };
  RowBandLists lists;
  // Twice, so the second listing starts over from the first's leftovers.
  for (int round = 0; round < 2; ++round) {
    lists.start(edges);
    for (const Item& i : items) lists.add(i.id, i.first, i.last);
    lists.finish();
    const std::vector<std::vector<std::uint32_t>> want{{7, 3, 1}, {3, 9, 1}, {3, 1, 2}, {3, 2, 8}};
    EXPECT_EQ(listed(lists), want) << "round " << round;
  }
  // Another cut of other rows, fewer bands.
  lists.start(std::vector<std::int64_t>{0, 5});
  lists.add(1, 4, 9);
  lists.add(2, 5, 9);
  lists.finish();
  EXPECT_EQ(listed(lists), (std::vector<std::vector<std::uint32_t>>{{1}}));
}

}  // namespace
}  // namespace tavu::view3d
