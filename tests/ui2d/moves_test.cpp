// The controller picture and the glyph rows are program data, kept out of
// the content bundle and out of client code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "assets/bundle_source.h"
#include "assets/release_packaging.h"
#include "client/ui2d/controller_help.h"

namespace {

TEST(ControllerHelp, BundleFingerprintAndAssetsStayApart) {
  // The built-in bundle's fingerprint (its palette holds the sky ramp and the
  // haze-ward distance shades); the picture changes nothing in it.
  const auto fingerprint = tavu::assets::compute_bundle_fingerprint(tavu::assets::embedded_release_bundle_source());
  ASSERT_TRUE(fingerprint);
  EXPECT_EQ(*fingerprint, "1324ba4a12ffb2e1fe4d8c62b42cfd0a9c79df9502ca09482377e561988d96fc");

  const char* root = std::getenv("TAVU_TEST_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(root) / "assets")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("client/"), std::string::npos) << entry.path();
  }
}

}  // namespace
