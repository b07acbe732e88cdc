#pragma once
// The items of a pass's list sorted into its row bands once, so that each
// band visits only the items that reach its rows, in list order, rather
// than every band walking the whole list. Kept from pass to pass: listing
// allocates nothing once the lists have grown to a pass's size.

#include <cstdint>
#include <span>
#include <vector>

namespace tavu::view3d {

class RowBandLists {
 public:
  // Starts over with the bands [edges[b], edges[b + 1]) of the rows
  // [edges.front(), edges.back()) (RenderPool::weighted_row_band_edges).
  void start(std::span<const std::int64_t> edges);
  // The next item in list order, which reaches the rows [first, last]; the
  // rows outside the bands are left out (an item outside them all, or with
  // first > last, is in no list).
  void add(std::uint32_t item, std::int64_t first, std::int64_t last);
  // Lists the items added band by band: call once, after the last add.
  void finish();
  std::size_t bands() const { return bands_; }
  // Band b's items in the order they were added.
  std::span<const std::uint32_t> band(std::size_t b) const {
    return std::span<const std::uint32_t>(members_).subspan(starts_[b], starts_[b + 1] - starts_[b]);
  }

 private:
  struct Entry {
    std::uint32_t item, first_band, last_band;
  };
  std::size_t bands_ = 0;
  std::int64_t first_row_ = 0;
  std::vector<std::uint32_t> band_of_row_;  // from first_row_
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> starts_;  // bands_ + 1 offsets into members_
  std::vector<std::uint32_t> next_;    // while listing: where each band's next item goes
  std::vector<std::uint32_t> members_;
};

}  // namespace tavu::view3d
