// Bundle validation: the schema stage and the semantic stage on small bundles
// written into temp folders, each broken in one way.
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "assets/bundle_validation.h"
#include "tests/assets/small_bundle.h"

namespace tavu::assets {
namespace {

using testing::SmallBundle;
using testing::TempBundle;

// Turns a validation result into one string, "ok" or the displayed error, so that a test compares
// the entire message. The semantic stage also reports failures of the earlier steps, which is why
// the schema-stage test can use it too.
std::string outcome(const AssetBundleSource& source) {
  auto r = validate_bundle_semantics(source);
  return r ? std::string("ok") : r.error().display();
}

TEST(BundleValidation, CorrectBundlePassesBothStagesInObjectAndPositionalForm) {
  TempBundle dir;
  SmallBundle bundle;
  bundle.write(dir);
  EXPECT_TRUE(validate_manifest_schema(dir.source()));
  EXPECT_EQ(outcome(dir.source()), "ok");

  // The same manifest written positionally, as the reader also accepts it.
  const auto m = bundle.manifest();
  // Building the array from items() relies on the manifest keeping its keys in written order,
  // since in this form a value is known by its place alone.
  nlohmann::ordered_json positional = nlohmann::ordered_json::array();
  for (const auto& [key, value] : m.items()) positional.push_back(value);
  // Element 6 has to be the list of assets. A key added to the manifest before it shifts the list,
  // and this loop would then rewrite something else.
  for (auto& asset : positional[6]) {
    // The braced list is built from the old object before the assignment replaces it. The two
    // nulls stand for members left unset and keep files in seventh place.
    asset = nlohmann::ordered_json::array(
        {asset["asset_id"], asset["category"], asset["kind"], asset["status"], nullptr, nullptr, asset["files"]});
  }
  bundle.write(dir, positional.dump());
  // Checked on its own, so that a refusal of the positional form stops the test here and isn't
  // taken for a semantic issue.
  ASSERT_TRUE(load_bundle_manifest(dir.source()));
  EXPECT_EQ(outcome(dir.source()), "ok");
}

// One way to break a correct bundle and the issues it must produce. The breakage edits a fresh
// SmallBundle in memory, before anything is written to disk.
struct SemanticCase {
  const char* name;
  // A std::function and not a plain function pointer, because the upper-case digest case captures
  // a local of the test.
  std::function<void(SmallBundle&)> breakage;
  std::string issues;  // after "... failed semantic validation: "
};

TEST(BundleValidation, SemanticIssuesWithTheirExactTexts) {
  // Must be the digest of the content SmallBundle gives its terrain file, as the expected texts
  // below quote it as the declared value.
  const std::string good_digest = support::sha256_hex("terrain bytes");
  const std::string upper_digest = [&] {
    std::string s = good_digest;
    // Only the letters a to f change. The cast to unsigned char is there because toupper is
    // undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // The texts pin exact behaviour: digests compare case-sensitively, so the right digest in upper
  // case is still a mismatch, and the message quotes both as they stand. Issues are joined with ";
  // ".
  const std::vector<SemanticCase> cases = {
      {"missing file with digest", [](SmallBundle& b) { b.assets[0].files[0].written = false; },
       "asset world/terrain declared file does not exist or is not a file: assets/world/terrain.bin"},
      {"missing file without digest",
       [](SmallBundle& b) {
         // The same text is expected as with a digest, so a file must exist even when there is
         // nothing to compare its hash with.
         b.assets[0].files[0].written = false;
         b.assets[0].files[0].sha256.reset();
       },
       "asset world/terrain declared file does not exist or is not a file: assets/world/terrain.bin"},
      {"wrong digest", [](SmallBundle& b) { b.assets[0].files[0].content = "changed bytes"; },
       "asset world/terrain sha256 mismatch for assets/world/terrain.bin: expected " + good_digest + ", got " +
           support::sha256_hex("changed bytes")},
      {"right digest in upper case", [&](SmallBundle& b) { b.assets[0].files[0].sha256 = upper_digest; },
       "asset world/terrain sha256 mismatch for assets/world/terrain.bin: expected " + upper_digest + ", got " +
           good_digest},
      {"path escaping the root", [](SmallBundle& b) { b.assets[0].files[0].path = "../terrain.bin"; },
       "asset world/terrain file path must stay within the bundle root: ../terrain.bin (path escapes bundle root)"},
      {"absolute path", [](SmallBundle& b) { b.assets[0].files[0].path = "/etc/terrain.bin"; },
       "asset world/terrain file path must stay within the bundle root: /etc/terrain.bin (absolute paths are not "
       "allowed)"},
      {"unknown profile asset",
       [](SmallBundle& b) {
         // The first id is correct and gives no issue. The second differs from it only in case and
         // is reported, so ids match exactly, and each missing id adds its own issue in list
         // order.
         b.ui_ids = {"ui/glyphs", "UI/glyphs", "ui/missing"};
       },
       "profile asset reference in ui profile ui/main points to missing asset_id UI/glyphs; profile asset reference "
       "in ui profile ui/main points to missing asset_id ui/missing"},
      {"empty aircraft binding", [](SmallBundle& b) { b.mesh_near = ""; },
       "profile asset reference in aircraft profile aircraft/test binding mesh_near points to missing asset_id "},
      {"every problem, in order",
       [](SmallBundle& b) {
         // The breakages are made in a different order from the report. Assets come first in
         // manifest order (0, then 2), then the world, audio and aircraft profiles, so the order
         // must come from the validator.
         b.assets[2].files[0].written = false;
         b.assets[0].files[0].content = "x";
         b.audio_ids = {"audio/gone"};
         b.world_ids = {"world/gone"};
         b.mesh_near = "aircraft/gone";
       },
       "asset world/terrain sha256 mismatch for assets/world/terrain.bin: expected " + good_digest + ", got " +
           support::sha256_hex("x") +
           "; asset audio/engine declared file does not exist or is not a file: assets/audio/engine.wav"
           "; profile asset reference in world profile world/canonical points to missing asset_id world/gone"
           "; profile asset reference in audio profile audio/main points to missing asset_id audio/gone"
           "; profile asset reference in aircraft profile aircraft/test binding mesh_near points to missing "
           "asset_id aircraft/gone"},
  };
  // Each case gets its own folder and bundle, so neither a file nor an edit carries over to the
  // next one.
  for (const auto& c : cases) {
    TempBundle dir;
    SmallBundle bundle;
    // Has to run before write(), which puts the edited state on disk.
    c.breakage(bundle);
    bundle.write(dir);
    // The head of the message holds the temp folder's path, known only here, so the table stores
    // just the part after it.
    EXPECT_EQ(outcome(dir.source()), "asset bundle manifest at " + (dir.root() / "manifest.json").string() +
                                         " failed semantic validation: " + c.issues)
        << c.name;
  }
}

// Dot-dot segments are allowed as long as the path stays inside the root:
// assets/x/../world/terrain.bin resolves to assets/world/terrain.bin and adds no issue to the
// expected text.
TEST(BundleValidation, DotDotInsideTheBundleAndSharedFilesAreCheckedAsWritten) {
  TempBundle dir;
  SmallBundle bundle;
  bundle.assets[0].files[0].path = "assets/x/../world/terrain.bin";
  // Two assets declaring one missing file give one issue each.
  bundle.assets[1].files[1].written = false;
  // The copy is taken after written was cleared, so neither asset puts the file on disk. Copied
  // earlier, the second entry would still write it and both issues would vanish.
  bundle.assets[2].files.push_back(bundle.assets[1].files[1]);
  bundle.write(dir);
  EXPECT_EQ(outcome(dir.source()),
            "asset bundle manifest at " + (dir.root() / "manifest.json").string() +
                " failed semantic validation: asset ui/glyphs declared file does not exist or is not a file: "
                "assets/ui/glyphs.json; asset audio/engine declared file does not exist or is not a file: "
                "assets/ui/glyphs.json");
}

// Walks through the steps in the order they run: root folder, reading as UTF-8, JSON syntax,
// schema, typed reader. Each input passes the steps before the one it is meant to fail.
TEST(BundleValidation, SchemaStageFailuresStopAtTheFirst) {
  TempBundle dir;
  const std::string manifest = (dir.root() / "manifest.json").string();

  TempBundle gone;
  // A name below a fresh temp folder that is not created, so it is sure to be missing.
  const std::filesystem::path missing_root = gone.root() / "nowhere";
  EXPECT_EQ(outcome(directory_bundle_source(missing_root, BundleSourceKind::CommandLine)),
            "asset bundle root does not exist: " + missing_root.string());

  dir.write("manifest.json", "{\"bundle_id\": ");
  // rfind with position 0 tests for a prefix. The rest is the parser's own wording and is left
  // open.
  EXPECT_EQ(outcome(dir.source()).rfind("failed to parse asset bundle manifest json at " + manifest + ": ", 0), 0u);

  // The byte 0xFF cannot start a UTF-8 sequence, so the failure comes from reading and the JSON
  // parser is not reached.
  dir.write("manifest.json", std::string("\xff"));
  EXPECT_EQ(outcome(dir.source()),
            "failed to read asset bundle manifest at " + manifest + ": invalid utf-8 sequence of 1 bytes from index 0");

  // Every violation is reported, in the validator's order.
  auto broken = SmallBundle().manifest();
  broken.erase("assets");
  broken["schema_version"] = "runtime_asset_bundle_manifest_v2";
  broken["bundle_id"] = 9;
  // The first element is valid and only the 7 is not, which is why the reported pointer ends in
  // /1.
  broken["profiles"]["ui"][0]["asset_ids"] = {"ok", 7};
  dir.write("manifest.json", broken.dump());
  EXPECT_EQ(outcome(dir.source()),
            "asset bundle manifest at " + manifest +
                " failed schema validation: (root): missing required property \"assets\"; /schema_version: must "
                "equal \"runtime_asset_bundle_manifest_v1\"; /bundle_id: expected string, got integer; "
                "/profiles/ui/0/asset_ids/1: expected string, got integer");

  // Schema-valid but refused by the typed reader: the Manifest variant.
  std::string duplicated = SmallBundle().manifest().dump();
  // Spliced into the text right after the opening brace, because a JSON object in memory cannot
  // hold the same key twice. The manifest's own notes member then becomes the duplicate.
  duplicated.insert(1, "\"notes\": [],");
  dir.write("manifest.json", duplicated);
  // The compared prefix stops at "column", as the number after it depends on the length of the
  // manifest.
  EXPECT_EQ(
      outcome(dir.source())
          .rfind("failed to parse asset bundle manifest at " + manifest + ": duplicate field `notes` at line 1 column",
                 0),
      0u);
}

// The bundle is correct throughout, so each failure comes from the schema text passed in. The
// messages name the path of the schema file even though the text did not come from there.
TEST(BundleValidation, UnusableSchemaTextsNameTheSchemaPath) {
  TempBundle dir;
  SmallBundle().write(dir);
  const std::string schema = manifest_schema_path().string();
  auto text = [&](std::string_view schema_text) {
    auto r = validate_manifest_against_schema(dir.source(), schema_text);
    return r ? std::string("ok") : r.error().display();
  };
  // 0xC3 opens a two-byte sequence that the text then cuts off. It follows the two braces, hence
  // index 2.
  EXPECT_EQ(text(std::string("{}\xc3")),
            "failed to read manifest schema at " + schema + ": incomplete utf-8 byte sequence from index 2");
  EXPECT_EQ(text("{"),
            "failed to parse manifest schema at " + schema + ": EOF while parsing an object at line 1 column 1");
  // A keyword the validator does not support makes the schema invalid. Ignoring it would let
  // manifests pass unchecked against that rule.
  EXPECT_EQ(text("{\"pattern\": \"^a\"}"),
            "invalid manifest schema at " + schema + ": unsupported keyword \"pattern\"");
  EXPECT_EQ(text("{\"$ref\": \"other.json#/x\"}"),
            "invalid manifest schema at " + schema +
                ": unsupported reference \"other.json#/x\": only \"#\" pointers into this schema");
  // In JSON Schema the boolean true accepts any document.
  EXPECT_EQ(text("true"), "ok");
}

TEST(BundleValidation, BuiltInSchemaIsTheSourceTreeCopy) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test, so on Windows nothing below it runs.
  GTEST_SKIP() << "the source tree's path is the build machine's, not one the Windows program can open";
#endif
  const std::filesystem::path path = manifest_schema_path();
  EXPECT_TRUE(path.is_absolute());
  // The path is kept with its "/../" segment, so normalizing it would fail this check.
  EXPECT_TRUE(path.string().ends_with("/../schemas/runtime_asset_bundle_manifest.schema.json")) << path;
  // Binary mode keeps line ends as they are, since the comparison is byte for byte.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream file;
  file << in.rdbuf();
  // Fails when the schema file is edited without the embedded text being built again.
  EXPECT_EQ(file.str(), embedded_manifest_schema_text());
}

}  // namespace
}  // namespace tavu::assets
