// The layout of the built-in world that several generated files share: the
// terrain grid, the ten airfields and the slot positions of their hangar rows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tavu::assets::builtin {

inline constexpr std::uint32_t kGridWidth = 641;
inline constexpr std::uint32_t kGridHeight = 481;
inline constexpr std::int32_t kCellSizeMm = 150000;
inline constexpr std::int32_t kWorldXBiasMm = 48000000;
inline constexpr std::int32_t kWorldYBiasMm = 36000000;

struct BuiltinField {
  std::string_view name;  // the part after "field/"
  std::string_view display_name;
  std::string_view side_id;
  std::int32_t center_x_mm;
  std::int32_t center_y_mm;
};

inline constexpr std::array<BuiltinField, 10> kBuiltinFields = {{
    {"amanty", "Amanty", "side_a", -2400000, -3150000},
    {"autreville", "Autreville", "side_a", -4500000, 4050000},
    {"belrain", "Belrain", "side_a", -6450000, -9150000},
    {"bethelainville", "Bethelainville", "side_a", -10500000, -450000},
    {"bicqueley", "Bicqueley", "side_a", -10200000, 7950000},
    {"bonne_maison", "Bonne Maison", "side_b", 3600000, -3750000},
    {"chailly_en_brie", "Chailly en Brie", "side_b", 3300000, 4050000},
    {"chaumont_sur_aire", "Chaumont sur Aire", "side_b", 9600000, -7950000},
    {"coincy", "Coincy", "side_b", 9900000, 150000},
    {"colombey_les_belles", "Colombey les Belles", "side_b", 9900000, 7950000},
}};

// The field pad and runway of every airfield.
inline constexpr std::int32_t kFieldPadXMm = 600000;
inline constexpr std::int32_t kFieldPadYMm = 300000;

// The eight service and spawn positions: four columns on two rows.
inline constexpr std::array<std::int32_t, 4> kSlotColumnsMm = {-180000, -60000, 60000, 180000};
inline constexpr std::array<std::int32_t, 2> kSlotRowsMm = {-95000, 95000};

}  // namespace tavu::assets::builtin
