// The world definition and world scale contract documents of the built-in
// world. Keys stand in alphabetical order in every object.
#pragma once

#include <string>

namespace tavu::assets::builtin {

std::string build_world_definition_json();
std::string build_world_scale_contract_json();

}  // namespace tavu::assets::builtin
