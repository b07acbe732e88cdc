/*
 * Compares a test's text with a stored file byte for byte, looking under the source root named by
 * the environment or else under the working directory.
 */
#pragma once
// Golden texts under tests/golden/state/; TAVU_UPDATE_GOLDENS=1 rewrites them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tavu::state::testing {

inline std::string golden_path(const std::string& name) {
  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  return std::string(root != nullptr ? root : ".") + "/tests/golden/state/" + name;
}

inline void expect_golden(const std::string& name, const std::string& actual) {
  const char* update = std::getenv("TAVU_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(golden_path(name), std::ios::binary) << actual;
    return;
  }
  std::ifstream in(golden_path(name), std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  // A file that cannot be opened reads as an empty string and stops here, so an empty golden text
  // cannot be used.
  ASSERT_FALSE(expected.str().empty()) << "missing golden " << golden_path(name);
  EXPECT_EQ(actual, expected.str());
}

}  // namespace tavu::state::testing
