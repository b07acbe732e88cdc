#pragma once
// Golden texts under tests/golden/; TAVU_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavu::shell::golden {

inline std::string path_of(const std::string& name) {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/golden/" + name;
}

inline std::string read(const std::string& name) {
  std::ifstream in(path_of(name), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Compares `actual` with the golden file, or rewrites the file on request.
inline void expect_matches(const std::string& name, const std::string& actual) {
  const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path_of(name), std::ios::binary) << actual;
    return;
  }
  const auto expected = read(name);
  ASSERT_FALSE(expected.empty()) << "missing golden " << path_of(name);
  EXPECT_EQ(actual, expected);
}

}  // namespace tavu::shell::golden
