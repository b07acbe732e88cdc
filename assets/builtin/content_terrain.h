// The generated terrain of the built-in world: rolling hills of some hundreds
// of metres, levelled around the airfields, with river valleys cut into it;
// the two material planes, the diagonal selector, the river network and the
// world palette the material bytes index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavu::assets::builtin {

// Material bytes of the two terrain planes (indices into the palette).
inline constexpr std::uint8_t kMaterialLake = 121;
inline constexpr std::uint8_t kMaterialRiver = 122;
inline constexpr std::uint8_t kMaterialLandFirst = 177;  // lowland
inline constexpr std::uint8_t kMaterialLandLast = 187;   // high ground
inline constexpr std::uint8_t kMaterialAirfield = 214;
// The sky gradient occupies 224..255; 249 is the horizon haze.
inline constexpr std::uint8_t kSkyFirst = 224;
inline constexpr std::uint8_t kSkyHaze = 249;

struct TerrainContent {
  std::vector<std::uint8_t> heights;  // 641 x 481 i32 little-endian, mm
  std::vector<std::uint8_t> tri_a;
  std::vector<std::uint8_t> tri_b;
  std::vector<std::uint8_t> diagonal;
  std::string rivers_json;
};

TerrainContent build_terrain();

// The 256-colour world palette (768 bytes) and its description.
std::vector<std::uint8_t> build_palette();
std::string build_palette_json();

}  // namespace tavu::assets::builtin
