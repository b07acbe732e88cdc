// The cockpit glyph sheets: nine pairs of core and glow PNG images rendered
// from the built-in 5x7 font and from drawn icons, and the glyph manifest that
// names their cells.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavu::assets::builtin {

// (bundle path, bytes) of the 18 sheet images and the glyph manifest.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> build_glyph_files();

}  // namespace tavu::assets::builtin
