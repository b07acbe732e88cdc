/*
 * Sorts items into row bands with a counting sort. start() maps each row to its band, add() turns
 * an item's rows into a range of bands and counts the item once in each, and finish() turns the
 * counts into offsets and places the items in the order they were added. A second finish() without
 * a new start() would sum the offsets again.
 */
#include "client/view3d/raster/row_band_lists.h"

#include <algorithm>

namespace tavu::view3d {

void RowBandLists::start(std::span<const std::int64_t> edges) {
  bands_ = edges.size() < 2 ? 0 : edges.size() - 1;
  entries_.clear();
  starts_.assign(bands_ + 1, 0);
  members_.clear();
  band_of_row_.clear();
  if (bands_ == 0) return;
  first_row_ = edges.front();
  // A table of rows to bands: a lookup per item's end, where the bands'
  // rows are few (a frame's height) and the items many.
  band_of_row_.resize(static_cast<std::size_t>(std::max<std::int64_t>(edges.back() - first_row_, 0)));
  for (std::size_t b = 0; b < bands_; ++b) {
    const auto from = static_cast<std::size_t>(edges[b] - first_row_);
    const auto to = static_cast<std::size_t>(edges[b + 1] - first_row_);
    std::fill(band_of_row_.begin() + static_cast<std::ptrdiff_t>(from),
              band_of_row_.begin() + static_cast<std::ptrdiff_t>(to), static_cast<std::uint32_t>(b));
  }
}

void RowBandLists::add(std::uint32_t item, std::int64_t first, std::int64_t last) {
  const auto rows = static_cast<std::int64_t>(band_of_row_.size());
  first = std::max(first - first_row_, std::int64_t{0});
  last = std::min(last - first_row_, rows - 1);
  if (first > last) return;
  const std::uint32_t b0 = band_of_row_[static_cast<std::size_t>(first)];
  const std::uint32_t b1 = band_of_row_[static_cast<std::size_t>(last)];
  entries_.push_back({item, b0, b1});
  // Counts sit one slot up, so that the running sum in finish() leaves starts_[b] at band b's
  // first member: counts 2, 0, 3 become offsets 0, 2, 2, 5.
  for (std::uint32_t b = b0; b <= b1; ++b) ++starts_[b + 1];
}

void RowBandLists::finish() {
  for (std::size_t b = 0; b < bands_; ++b) starts_[b + 1] += starts_[b];
  members_.resize(starts_[bands_]);
  next_.assign(starts_.begin(), starts_.end());
  for (const Entry& e : entries_) {
    for (std::uint32_t b = e.first_band; b <= e.last_band; ++b) members_[next_[b]++] = e.item;
  }
}

}  // namespace tavu::view3d
