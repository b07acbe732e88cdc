#pragma once
// The projectile bursts drawn over the shown frame: each muzzle-flash mark
// becomes a starburst of single points (jittered spokes fading from
// white-yellow to dark red and a bright square core) drawn additively, and
// for the larger marks a faint dark outline drawn only where the frame layer
// is bright. Points are deduplicated per burst and drawn in row order, so the
// result does not depend on hashing.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/view3d/passes/layer_presentation.h"
#include "client/view3d/cockpit/muzzle_flash_mark.h"
#include "client/view3d/overlays/overlay_marks.h"

namespace tavu::view3d {

// The output mix of the SplitMix64 generator (no state step).
std::uint64_t splitmix64_mix(std::uint64_t z);

// A mark's reach in pixels: (size percent x size + 50) / 100 in 64 bits,
// capped at 4096 so a bad size cannot run the point loops away.
std::int64_t burst_reach(std::int32_t size, std::int32_t size_percent);

// Enters a spoke point: a point already there keeps its colour unless the
// new alpha is higher.
void merge_burst_point(PixelMap& points, const PixelPoint& point, std::uint32_t colour);

struct BurstPoints {
  std::vector<PixelValue> burst;    // colour words 0xAABBGGRR, sorted by y then x
  std::vector<PixelPoint> outline;  // sorted by y then x
};

// The points of one mark (ages above 5 give nothing).
BurstPoints build_burst_points(const MuzzleFlashMark& mark);
// The same by listing and sorting every entry, whatever the mark's size and
// place (the general path, which the usual one must match).
BurstPoints build_burst_points_sorted(const MuzzleFlashMark& mark);

// Whether an outline point is drawn over the layer (viewport-relative, inside
// the layer, luma 77 R + 150 G + 29 B at least 27520).
bool outline_point_visible(const PixelLayer& layer, const ViewportRect& viewport, const PixelPoint& point);

// What the bursts keep from call to call, so a frame's bursts allocate
// little: the shapes of recent marks (a mark is drawn over several frames)
// and the batches being drawn.
class BurstOverlayScratch {
 public:
  BurstOverlayScratch();
  ~BurstOverlayScratch();
  BurstOverlayScratch(const BurstOverlayScratch&) = delete;
  BurstOverlayScratch& operator=(const BurstOverlayScratch&) = delete;
  struct Kept;
  Kept& kept() { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Draws every mark as if one after another in list order, the blend mode in
// force before set again at the end. Consecutive marks whose points cannot
// meet are drawn together: their visible outline points in one batch, then
// their burst points in one batch per colour (the same pixels, far fewer
// renderer calls). The points of a mark's shape are kept in `scratch` and
// reused, moved, for later marks of the same shape (without one, for the
// call alone). A failed call ends the overlay with its text.
PresentResult draw_projectile_bursts(ui2d::Canvas2D& canvas, std::span<const MuzzleFlashMark> marks,
                                     const ViewportRect& viewport, const PixelLayer& layer,
                                     BurstOverlayScratch* scratch = nullptr);

}  // namespace tavu::view3d
