// The generated meshes: two aircraft types (near, mid and shadow meshes) and
// the two hangar halves of the airfields with their shadows, as Wavefront OBJ
// geometry with MTL colours.
//
// OBJ axis order: the first coordinate points right, the second up and the
// third forward (the loader turns (a, b, c) into model (c, a, b), model x
// forward, y right, z up). Units are centimetres (the scale contract's 10 mm).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavu::assets::builtin {

// (bundle path, text) of the 24 mesh files, in no particular order.
std::vector<std::pair<std::string, std::string>> build_mesh_files();

}  // namespace tavu::assets::builtin
