// The cockpit view overlays: for each aircraft type a 640 x 480 RGBA frame
// for the forward, left, right and rear-down views, opaque where the cockpit
// structure is and fully transparent through the windows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavu::assets::builtin {

// (bundle path, PNG bytes) of the eight overlays.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_overlay_files();

}  // namespace tavu::assets::builtin
