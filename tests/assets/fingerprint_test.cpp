// Release packaging rules and the content fingerprint.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/release_packaging.h"
#include "tests/assets/small_bundle.h"

namespace tavu::assets {
namespace {

using testing::SmallBundle;
using testing::TempBundle;

// Folds a pass and a failure into one string, so a single comparison checks both the verdict and
// the exact error text.
std::string release_outcome(const AssetBundleSource& source) {
  auto r = validate_release_bundle(source);
  return r ? std::string("ok") : r.error().display();
}

// Writes the bundle into a TempBundle of its own for each call, so equal results also show that
// the folder's location stays out of the hash. The "error: " prefix keeps a failure from being
// mistaken for a digest, which holds only hex digits.
std::string fingerprint_of(const SmallBundle& bundle) {
  TempBundle dir;
  bundle.write(dir);
  auto f = compute_bundle_fingerprint(dir.source());
  return f ? *f : "error: " + f.error().display();
}

// Markers match in either letter case but are reported in lower case. One that occurs twice is
// reported once: "dumpster, dump it again" yields a single "dump". The backslash path yields
// nothing because the marker /users/ needs forward slashes.
TEST(ReleaseMarkers, EachMarkerOnceWhateverTheCaseAndRepeats) {
  struct Case {
    const char* value;
    std::vector<std::string> markers;
  };
  const Case cases[] = {
      {"plain content", {}},
      {"Token", {"token"}},
      {"cleared out the dumpster, dump it again", {"dump"}},
      {"a SECRET and a token", {"secret", "token"}},
      {"assets/Users/me/terrain.bin", {"/users/"}},
      {"assets\\Users\\me\\terrain.bin", {}},
      {"/private/tmp/x", {"private/tmp"}},
      {"https://RAW.githubusercontent.com/x", {"raw.githubusercontent.com"}},
      {"https://Releases.Tavu.Example/latest/tavu.zip", {"releases.tavu.example"}},
      {"Packet dump extract of a proprietary original asset",
       {"packet", "dump", "extract", "proprietary", "original asset"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> issues;
    check_release_markers("label", c.value, issues);
    std::vector<std::string> expected;
    // The first argument of check_release_markers becomes the start of the message, so the
    // caller's label shows which part of the bundle was at fault.
    for (const auto& m : c.markers) expected.push_back("label contains blocked clean-room/public-release marker " + m);
    EXPECT_EQ(issues, expected) << c.value;
  }
}

// Each case breaks a fresh, correct bundle, so the expected text holds the issues of that one
// change and nothing left over from another case. An empty issues string means the bundle must
// still pass.
TEST(ReleaseRules, BrokenBundlesGiveTheirExactTexts) {
  struct Case {
    const char* name;
    std::function<void(SmallBundle&)> breakage;
    std::string issues;
  };
  const std::vector<Case> cases = {
      {"unresolved status", [](SmallBundle& b) { b.assets[1].status = "unresolved"; },
       "asset ui/glyphs must not be unresolved for release packaging"},
      {"file without digest", [](SmallBundle& b) { b.assets[0].files[0].sha256.reset(); },
       "asset world/terrain file assets/world/terrain.bin must declare sha256 for release packaging"},
      {"blocked markers in notes, ids and paths",
       [](SmallBundle& b) {
         // The list runs in the order notes, bundle_id, asset notes, file path, joined by "; ".
         // The first note adds nothing, while the second adds two issues because it holds two
         // markers.
         b.notes = {"ok", "keep the Secret token safe"};
         b.bundle_id = "dump_bundle";
         b.assets[0].notes = "Token";
         // write() creates the file at the changed path too, so the marker is the only issue this
         // line adds.
         b.assets[2].files[0].path = "assets/Users/engine.wav";
       },
       "notes contains blocked clean-room/public-release marker secret; notes contains blocked "
       "clean-room/public-release marker token; bundle_id contains blocked clean-room/public-release marker dump; "
       "asset notes contains blocked clean-room/public-release marker token; asset file path contains blocked "
       "clean-room/public-release marker /users/"},
      {"status compared exactly", [](SmallBundle& b) { b.assets[1].status = "Unresolved"; }, ""},
  };
  for (const auto& c : cases) {
    TempBundle dir;
    SmallBundle bundle;
    c.breakage(bundle);
    bundle.write(dir);
    // The message names the manifest's full path, which depends on the temp folder, so the
    // expected text can only be put together after dir exists.
    const std::string expected = c.issues.empty()
                                     ? "ok"
                                     : "asset bundle manifest at " + (dir.root() / "manifest.json").string() +
                                           " failed semantic validation: " + c.issues;
    EXPECT_EQ(release_outcome(dir.source()), expected) << c.name;
    // The fingerprint has to refuse a bundle with the very text that validation gives, and has to
    // exist whenever validation passes.
    auto fingerprint = compute_bundle_fingerprint(dir.source());
    EXPECT_EQ(fingerprint ? "ok" : fingerprint.error().display(), expected) << c.name;
  }
}

// Rebuilds the hash by hand: one line per file of digest, two spaces, path and newline, then the
// sorted lines joined and hashed with SHA-256.
TEST(Fingerprint, HashOfTheSortedDigestAndPathLines) {
  SmallBundle bundle;
  const std::string fingerprint = fingerprint_of(bundle);
  // Stops here if the helper returned an error text, since the comparisons below would then set
  // one error against another.
  ASSERT_EQ(fingerprint.size(), 64u) << fingerprint;
  EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);

  std::vector<std::string> lines;
  for (const auto& a : bundle.assets) {
    for (const auto& f : a.files) lines.push_back(*f.sha256 + "  " + f.path + "\n");
  }
  // Sorting whole lines orders them by digest first and by path only between equal digests.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l;
  EXPECT_EQ(fingerprint, support::sha256_hex(all));
  EXPECT_EQ(fingerprint_of(bundle), fingerprint);  // stable across runs

  // Asset order, notes and bundle_id don't enter the hashed lines, so changing them must leave the
  // fingerprint alone.
  SmallBundle reordered = bundle;
  std::reverse(reordered.assets.begin(), reordered.assets.end());
  std::reverse(reordered.assets.back().files.begin(), reordered.assets.back().files.end());
  reordered.notes = {"other notes"};
  reordered.bundle_id = "renamed_bundle";
  EXPECT_EQ(fingerprint_of(reordered), fingerprint);

  // The content and digest stay the same here; the path alone must change the result.
  SmallBundle renamed = bundle;
  renamed.assets[0].files[0].path = "assets/world/terrain2.bin";
  EXPECT_NE(fingerprint_of(renamed), fingerprint);

  SmallBundle changed = bundle;
  changed.assets[0].files[0].content = "other terrain";
  // The digest was computed when the SmallFile was built and doesn't follow later edits of
  // content, so both have to be set together.
  changed.assets[0].files[0].sha256 = support::sha256_hex("other terrain");
  EXPECT_NE(fingerprint_of(changed), fingerprint);

  SmallBundle twice = bundle;  // a file declared twice gives two equal lines
  twice.assets[1].files.push_back(twice.assets[0].files[0]);
  // The bundle has four files, so this makes five lines. Dropping the repeated line would give the
  // first fingerprint again. The new line lands at the end, hence the second sort.
  lines.push_back(*bundle.assets[0].files[0].sha256 + "  " + bundle.assets[0].files[0].path + "\n");
  std::sort(lines.begin(), lines.end());
  all.clear();
  for (const auto& l : lines) all += l;
  EXPECT_EQ(fingerprint_of(twice), support::sha256_hex(all));
}

TEST(Fingerprint, EmptyBundleHashesNothingAndBrokenBundlesHaveNone) {
  // Clearing the assets alone would leave the ui, world and audio profiles naming ids that are
  // gone, so their lists are cleared as well.
  SmallBundle empty;
  empty.assets.clear();
  empty.ui_ids.clear();
  empty.world_ids.clear();
  empty.audio_ids.clear();
  TempBundle dir;
  empty.write(dir);
  // The aircraft profile still binds ids that no longer exist.
  auto broken = compute_bundle_fingerprint(dir.source());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, BundleValidationError::Kind::Semantic);

  auto manifest = empty.manifest();
  // Works on a copy of the manifest. With the aircraft profile gone nothing refers to a missing
  // asset, the bundle is valid, and the result is the SHA-256 of empty input.
  manifest["profiles"].erase("aircraft");
  dir.write("manifest.json", manifest.dump());
  EXPECT_EQ(compute_bundle_fingerprint(dir.source()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  dir.remove("manifest.json");
  EXPECT_EQ(compute_bundle_fingerprint(dir.source()).error().display(),
            "asset bundle manifest does not exist: " + (dir.root() / "manifest.json").string());
}

// The same bundle served from memory must give the fingerprint it gives from disk. The manifest is
// dumped here without indentation and by write() with it, so its layout must not matter either.
TEST(Fingerprint, BuiltInTableSourceWorksLikeADirectory) {
  SmallBundle bundle;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& a : bundle.assets) {
    for (const auto& f : a.files) files.emplace_back(f.path, f.content);
  }
  files.emplace_back("manifest.json", bundle.manifest().dump());
  std::sort(files.begin(), files.end());
  std::vector<EmbeddedBundleFile> table;
  // The table entries point into the strings held by files, so files must be complete and sorted
  // before this loop and must stay unchanged while the table is in use.
  for (const auto& [path, content] : files) {
    table.push_back({path, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}});
  }
  ASSERT_TRUE(embedded_table_is_well_formed(table));
  EXPECT_EQ(compute_bundle_fingerprint(embedded_bundle_source(table)), fingerprint_of(bundle));
}

}  // namespace
}  // namespace tavu::assets
