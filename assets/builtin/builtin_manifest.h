// The manifest of the built-in bundle: its 45 assets in document order, each
// file with the digest of its bytes, and the profiles.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavu::assets::builtin {

// `files` maps each bundle path to its bytes; every path the manifest names
// must be present (the generator aborts otherwise).
std::string build_manifest_json(const std::map<std::string, std::vector<std::uint8_t>>& files);

}  // namespace tavu::assets::builtin
