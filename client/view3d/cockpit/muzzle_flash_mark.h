#pragma once
// One muzzle flash of the local aircraft's guns, produced by the weapon
// visuals phase while the forward cockpit overlay is shown and drawn over the
// view after the 3D layers (it also drives the cockpit reaction glow).

#include <cstdint>

namespace tavu::view3d {

struct MuzzleFlashMark {
  std::int32_t x = 0, y = 0;    // window pixels of the gun's muzzle point
  std::int32_t dx = 0, dy = 0;  // projected tracer end minus start
  std::uint64_t seed = 0;
  std::int32_t size = 1;
  std::uint32_t age = 0;  // frames since the round was fired, 0..5
  std::uint8_t preset = 0;
  std::uint8_t right_side = 0;  // 1 for the right gun
  bool operator==(const MuzzleFlashMark&) const = default;
};

}  // namespace tavu::view3d
