/*
 * Feeds small JSON texts to the manifest reader and checks the values or the exact error message
 * that comes back. Each record type is tried both as an object with named fields and as an array
 * with fields by position. The edge lists are tables of text and expected message, run through
 * message_of, where an empty message stands for a text that reads without error. Most
 * manifest-level cases are composed by manifest(), which puts the leading fields in front of the
 * part under test.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "assets/bundle_manifest.h"
#include "doc_test_util.h"

namespace tavu::assets {
namespace {

using testing::display_of;
using testing::message_of;
using testing::ReadCase;

// The body of an object without its braces and without a final comma, so whatever is appended has
// to begin with a comma.
constexpr const char* kLeading =
    R"("schema_version":"runtime_asset_bundle_manifest_v1","bundle_id":"b","bundle_version":"v9",)"
    R"("generated_at_utc":"2026-08-06T18:11:25Z","asset_root":"assets")";

// In the format string the doubled braces are literal ones, so ,"assets":[] as the rest gives one
// closed object whose last field is assets.
std::string manifest(std::string_view rest) { return fmt::format("{{{}{}}}", kLeading, rest); }

TEST(BundleManifest, MinimalObjectTakesDefaults) {
  auto m = parse_bundle_manifest(manifest(R"(,"assets":[])"));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->bundle_version, "v9");
  // Notes and profiles are absent from the text and come out empty, while assets has to be given.
  EXPECT_TRUE(m->notes.empty());
  EXPECT_EQ(m->profiles, BundleProfiles{});
}

TEST(BundleManifest, FullRecord) {
  // The first asset is an object and the second an array, and the profiles mix the forms too. The
  // unknown keys "extra" and "more" hold nested values that the reader has to skip whole.
  auto m = parse_bundle_manifest(manifest(R"(,"notes":["a","b"],"assets":[
    {"asset_id":"world/canonical_definition","category":"world","kind":"metadata","status":"ready",
     "files":[{"role":"world_definition","path":"assets/world/canonical_world.json","format":"json",
               "sha256":"00ff"}],
     "runtime_usage":["x"],"tags":["t1","t2"],"notes":"one line","extra":{"deep":[[[]]]}},
    ["a/b","c","k","ready",null,"v",[["mesh_obj","p.obj","obj"]]]],
    "profiles":{"aircraft":[{"aircraft_id":"aircraft/type_a","bindings":["1","2","3","4","5","6","7"]}],
                "world":[["world/canonical",["world/canonical_definition"],null]],
                "audio":[{"profile_id":"audio/x","asset_ids":[],"notes":null,"more":{"k":[1]}}]})"));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->notes, (std::vector<std::string>{"a", "b"}));
  // Fatal, because the checks below index both assets.
  ASSERT_EQ(m->assets.size(), 2u);
  EXPECT_EQ(m->assets[0].files[0].sha256, "00ff");
  EXPECT_EQ(m->assets[0].tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(m->assets[0].notes, "one line");
  EXPECT_EQ(m->assets[1].variant, "v");
  // In the array form the null in fifth place is the logical group and the "v" after it the
  // variant.
  EXPECT_EQ(m->assets[1].logical_group, std::nullopt);
  EXPECT_EQ(m->assets[1].files[0], (AssetFileEntry{"mesh_obj", "p.obj", "obj", std::nullopt}));
  // The bindings are given by position, so the seventh string must land in the last member.
  EXPECT_EQ(m->profiles.aircraft[0].bindings.view_overlay_rear_down, "7");
  EXPECT_EQ(m->profiles.world[0].asset_ids, (std::vector<std::string>{"world/canonical_definition"}));
  EXPECT_TRUE(m->profiles.audio[0].asset_ids.empty());
  EXPECT_TRUE(m->profiles.ui.empty());
}

TEST(BundleManifest, DocumentEdgeList) {
  // An array left open after its five leading strings; each case below adds further elements and
  // the closing bracket.
  const std::string five = R"(["s","b","v","g","a")";
  const ReadCase cases[] = {
      {"{}", "missing field `schema_version`"},
      {R"({"schema_version":"s","bundle_version":"v","generated_at_utc":"g","asset_root":"a"})",
       "missing field `bundle_id`"},
      {"", "EOF while parsing a value"},
      {"[]", "invalid length 0, expected struct AssetBundleManifest with 8 elements"},
      {"null", "invalid type: null, expected struct AssetBundleManifest"},
  };
  // message_of gives the text without a position; display_of, used at the end of this test, adds
  // the line and column.
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<AssetBundleManifest>(c.text), c.message) << c.text;

  // A field that may be absent still may not be null here, as profiles and notes show. An unknown
  // key may repeat, a known one may not. The length in an error is the index of the first required
  // element that is missing, not the array's size: with five elements, notes at index 5 takes its
  // default and assets at index 6 is reported, hence "invalid length 6".
  const std::pair<std::string, const char*> composed[] = {
      {manifest(R"(,"assets":[],"profiles":null)"), "invalid type: null, expected struct BundleProfiles"},
      {manifest(R"(,"assets":[],"notes":null)"), "invalid type: null, expected a sequence"},
      {manifest(R"(,"assets":[],"notes":"just one")"), "invalid type: string \"just one\", expected a sequence"},
      {manifest(R"(,"assets":[],"notes":[1])"), "invalid type: integer `1`, expected a string"},
      {manifest(R"(,"assets":[],"profiles":[])"), ""},
      {manifest(R"(,"assets":[],"profiles":{"aircraft":[]})"), ""},
      {manifest(R"(,"assets":[],"x":1,"x":2)"), ""},
      {manifest(R"(,"assets":[],"assets":[])"), "duplicate field `assets`"},
      {manifest(R"(,"assets":[])") + " \n\t", ""},
      {manifest(R"(,"assets":[])") + " x", "trailing characters"},
      {five + "]", "invalid length 6, expected struct AssetBundleManifest with 8 elements"},
      {five + ",[]]", "invalid length 6, expected struct AssetBundleManifest with 8 elements"},
      {five + ",[],[]]", ""},
      {five + ",[],[],[],[]]", "trailing characters"},
      {five + ",[],[],[],]", "trailing comma"},
  };
  for (const auto& [text, message] : composed) EXPECT_EQ(message_of<AssetBundleManifest>(text), message) << text;
  EXPECT_EQ(display_of<AssetBundleManifest>("{}"), "missing field `schema_version` at line 1 column 2");
}

TEST(BundleManifest, AssetEdgeList) {
  // Of several missing fields the first in declaration order is named: without kind and files the
  // message is about kind. Keys are case-sensitive, so "Asset_id" is just an unknown key. Unlike
  // the manifest's notes, an asset's notes may be null. Four array elements give "invalid length
  // 6" because the two after them are optional and files, at index 6, is not.
  const ReadCase cases[] = {
      {R"({"asset_id":"a","category":"c","kind":"k","status":"s","files":[],"notes":null})", ""},
      {R"({"asset_id":"a","category":"c","kind":"k","status":"s","files":[],"notes":"x","notes":"y"})",
       "duplicate field `notes`"},
      {R"({"Asset_id":"a","category":"c","kind":"k","status":"s","files":[]})", "missing field `asset_id`"},
      {R"({"asset_id":"a","category":"c","status":"s"})", "missing field `kind`"},
      {R"({"asset_id":"a","category":"c","kind":"k","status":"s"})", "missing field `files`"},
      {R"({"asset_id":"a","category":"c","kind":"k","status":"s","files":null})",
       "invalid type: null, expected a sequence"},
      {R"(["a","c","k","s"])", "invalid length 6, expected struct AssetEntry with 11 elements"},
      {R"(["a","c","k","s",null,null,[]])", ""},
      {R"(["a","c","k","s",null,null,[],[],[],[],null,1])", "trailing characters"},
      {R"({"asset_id":"a","category":"c","kind":"k","status":"s","files":[],"tags":[null]})",
       "invalid type: null, expected a string"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<AssetEntry>(c.text), c.message) << c.text;
  // An error inside the third asset fails the whole manifest.
  const std::string third_bad = manifest(
      R"(,"assets":[["a","c","k","s",null,null,[]],["b","c","k","s",null,null,[]],["c","c","k","s",null,null,[[]]]])");
  // The message names the innermost record, the empty file entry, and nothing of the asset or
  // manifest around it.
  EXPECT_EQ(message_of<AssetBundleManifest>(third_bad),
            "invalid length 0, expected struct AssetFileEntry with 4 elements");
}

TEST(BundleManifest, FileEntryEdgeList) {
  // Only the fourth member, the hash, may be left out or null; a fifth element is refused as
  // trailing characters.
  const ReadCase cases[] = {
      {R"({"role":"r","path":"p","format":"f"})", ""},
      {R"(["mesh_obj","assets/world/airfield_structure_a.obj","obj"])", ""},
      {R"(["r","p","f",null])", ""},
      {R"(["r","p"])", "invalid length 2, expected struct AssetFileEntry with 4 elements"},
      {R"({"path":"p","format":"f"})", "missing field `role`"},
      {R"({"role":"r","role":"r","path":"p","format":"f"})", "duplicate field `role`"},
      {R"({"role":null,"path":"p","format":"f"})", "invalid type: null, expected a string"},
      {R"("r")", "invalid type: string \"r\", expected struct AssetFileEntry"},
      {R"(["r","p","f","d",1])", "trailing characters"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<AssetFileEntry>(c.text), c.message) << c.text;
  // The same entry by position and by name, with the names in another order, must compare equal.
  auto three = json::read_document<AssetFileEntry>(R"(["mesh_obj","a.obj","obj"])");
  auto object = json::read_document<AssetFileEntry>(R"({"format":"obj","path":"a.obj","role":"mesh_obj"})");
  // Both results are dereferenced below, so a failed read has to end the test here.
  ASSERT_TRUE(three && object);
  EXPECT_EQ(*three, *object);
  EXPECT_EQ(three->sha256, std::nullopt);
}

TEST(BundleManifest, ProfileBindingEdgeList) {
  // The notes in third place are optional, so two elements are enough, while a lone one fails at
  // index 1. Unknown keys are skipped at whatever depth they nest.
  const ReadCase cases[] = {
      {R"({"profile_id":"world/canonical","asset_ids":[]})", ""},
      {R"({"profile_id":"p","asset_ids":["a"],"notes":null,"extra":{"a":{"b":[1,{"c":null}]}}})", ""},
      {R"({"profile_id":"p","profile_id":"p","asset_ids":[]})", "duplicate field `profile_id`"},
      {R"({"profile_id":"p"})", "missing field `asset_ids`"},
      {R"({"profile_id":"p","asset_ids":null})", "invalid type: null, expected a sequence"},
      {R"(["p",["a","b"]])", ""},
      {R"(["p"])", "invalid length 1, expected struct ProfileBinding with 3 elements"},
      {R"(["p",[],null,null])", "trailing characters"},
      {"true", "invalid type: boolean `true`, expected struct ProfileBinding"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<ProfileBinding>(c.text), c.message) << c.text;
}

TEST(BundleManifest, AircraftBindingsEdgeList) {
  // None of the seven bindings has a default. The first case lacks both mesh_mid and the left
  // overlay and reports mesh_mid; a null value is reported at once, before missing fields are
  // looked for.
  const ReadCase cases[] = {
      {R"({"mesh_near":"a","mesh_shadow":"c","view_overlay_forward":"d","view_overlay_right":"f",)"
       R"("view_overlay_rear_down":"g"})",
       "missing field `mesh_mid`"},
      {R"({"mesh_near":null})", "invalid type: null, expected a string"},
      {R"(["1","2","3","4","5","6"])", "invalid length 6, expected struct AircraftBindings with 7 elements"},
      {R"(["1","2","3","4","5","6","7"])", ""},
      {R"(["1","2","3","4","5","6","7","8"])", "trailing characters"},
      {"1", "invalid type: integer `1`, expected struct AircraftBindings"},
  };
  for (const ReadCase& c : cases) EXPECT_EQ(message_of<AircraftBindings>(c.text), c.message) << c.text;
  // The profile around the bindings counts three elements, but the last one is optional, so an id
  // and seven bindings suffice.
  const ReadCase profiles[] = {
      {R"({"aircraft_id":"a"})", "missing field `bindings`"},
      {R"(["a"])", "invalid length 1, expected struct AircraftProfile with 3 elements"},
      {R"(["a",["1","2","3","4","5","6","7"]])", ""},
  };
  for (const ReadCase& c : profiles) EXPECT_EQ(message_of<AircraftProfile>(c.text), c.message) << c.text;
}

}  // namespace
}  // namespace tavu::assets
