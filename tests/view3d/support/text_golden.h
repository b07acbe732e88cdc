/*
 * Rewrites a golden file or reads it whole for comparison, in binary mode both ways so that line
 * endings are not translated.
 */
#pragma once
// Text goldens under tests/golden/: compared byte for byte;
// TAVU_UPDATE_GOLDENS=1 rewrites them.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/common/png_golden.h"

namespace tavu::view3d::testing {

inline void expect_text_golden(const std::string& relative, const std::string& actual) {
  const auto path = testing_golden::golden_root() / relative;
  // Only the exact value "1" rewrites, and then nothing is compared.
  if (const char* u = std::getenv("TAVU_UPDATE_GOLDENS"); u != nullptr && std::string(u) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // ASSERT leaves just this function; the calling test carries on.
  ASSERT_TRUE(in) << "missing golden " << path << " (run with TAVU_UPDATE_GOLDENS=1)";
  EXPECT_EQ(actual, std::string(std::istreambuf_iterator<char>(in), {})) << relative;
}

}  // namespace tavu::view3d::testing
