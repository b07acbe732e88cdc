// The game-controller picture of the in-game controller help: 300x150 RGBA,
// shoulder, stick and pad controls at its left edge and the face buttons
// along its right edge. It belongs to the program, not to the content
// bundle, so the generator writes it as a separate embedded source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavu::assets::builtin {

inline constexpr int kControllerPictureWidth = 300;
inline constexpr int kControllerPictureHeight = 150;

std::vector<std::uint8_t> controller_picture_png();

// C++ source defining `tavu::assets::generated::kControllerBasePng` and
// `kControllerBasePngSize` over the picture's PNG bytes.
std::string controller_picture_source();

}  // namespace tavu::assets::builtin
