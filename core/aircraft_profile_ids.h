#pragma once
// The ids of the two aircraft profiles the game flies. The wire records, the
// content bundle and the views all name them, so they live where every area
// can reach them.

#include <string_view>

namespace tavu::core {

inline constexpr std::string_view kDefaultAircraftProfileId = "aircraft/type_a";
inline constexpr std::string_view kSecondAircraftProfileId = "aircraft/type_b";

}  // namespace tavu::core
