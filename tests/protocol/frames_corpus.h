// Where the downlink frame corpus lives: beside this file.
#pragma once

#include <filesystem>

namespace tavu::protocol::testing {

inline std::filesystem::path frames_corpus_dir() { return std::filesystem::path(__FILE__).parent_path() / "frames"; }

}  // namespace tavu::protocol::testing
