// The built-in bundle passes every check a release must pass, and its
// content fingerprint is stable.
#include <gtest/gtest.h>

#include <algorithm>

#include "assets/builtin/builtin_bundle.h"
#include "assets/bundle_validation.h"
#include "assets/release_packaging.h"
#include "bundle_fixture.h"

namespace tavu::assets {
namespace {

TEST(BuiltinRelease, PassesSchemaSemanticAndReleaseChecks) {
  const AssetBundleSource source = embedded_release_bundle_source();
  const auto schema = validate_manifest_schema(source);
  EXPECT_TRUE(schema.has_value()) << schema.error().display();
  const auto semantics = validate_bundle_semantics(source);
  EXPECT_TRUE(semantics.has_value()) << semantics.error().display();
  const auto release = validate_release_bundle(source);
  EXPECT_TRUE(release.has_value()) << release.error().display();
}

TEST(BuiltinRelease, FingerprintIsStableHexAndTheSameForTheFolderForm) {
  const auto first = compute_bundle_fingerprint(embedded_release_bundle_source());
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->size(), 64u);
  EXPECT_TRUE(std::ranges::all_of(*first, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(compute_bundle_fingerprint(embedded_release_bundle_source()).value_or(""), *first);

  // A freshly generated bundle, written to a folder, has the same fingerprint.
  testing::TempBundle dir;
  ASSERT_TRUE(builtin::write_bundle_directory(builtin::build_builtin_bundle(), dir.root()).has_value());
  EXPECT_EQ(compute_bundle_fingerprint(dir.source()).value_or(""), *first);
}

}  // namespace
}  // namespace tavu::assets
