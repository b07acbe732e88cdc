/*
 * Loads small world bundles from temp folders and checks the resulting world, its scale contract
 * and the exact error texts. WorldBundle writes a working set of payload files when constructed; a
 * test then changes a file or one of its JSON pieces and calls source(), which writes the manifest
 * and the world definition anew. Loading goes from the manifest to a world profile, from there to
 * the definition, and on to the heights, byte planes and palette that the definition names by
 * asset id. Flatten zones are a separate step that needs the loaded world and the contract
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "assets/flatten_zones.h"
#include "assets/terrain_queries.h"
#include "assets/world_loader.h"
#include "bundle_fixture.h"

namespace tavu::assets {
namespace {

using testing::TempBundle;

// The values are inserted without escaping, so they must not contain quotes or backslashes. The
// format is "bin" even for JSON files, which load all the same, as files are picked by role.
std::string file_json(std::string_view role, std::string_view path) {
  return fmt::format(R"({{"role":"{}","path":"{}","format":"bin"}})", role, path);
}

// Takes files already turned into JSON by file_json and only joins them. An empty list gives an
// asset without files, which the missing plane case uses.
std::string asset_json(std::string_view id, std::vector<std::string> files) {
  return fmt::format(R"({{"asset_id":"{}","category":"world","kind":"raw_binary","status":"ready","files":[{}]}})", id,
                     fmt::join(files, ","));
}

// A small world bundle: a 3 x 3 grid of 1000 mm cells centred on the origin,
// all three byte planes, a palette, one field and a scale contract. Tests
// change one piece and load again.
struct WorldBundle {
  TempBundle dir;
  // Assets as JSON text. Tests replace them by index, so the order set in the constructor matters:
  // 0 definition, 1 contract, 2 heights, 3 and 4 the two triangle planes, 5 diagonals, 6 palette.
  std::vector<std::string> assets;
  // Names neither the planes nor the palette. Those are looked up among all assets of the manifest
  // through the ids in the definition.
  std::string world_profiles =
      R"([{"profile_id":"world/canonical","asset_ids":["world/def","world/contract","world/heights"]}])";
  // The members of the terrain object without its braces, which source() adds, so a test can
  // replace or edit them as plain text.
  std::string terrain =
      R"("width":3,"height":3,"cell_size_mm":1000,"world_x_bias_mm":1000,"world_y_bias_mm":1000,)"
      R"("sample_format":"i32_le","height_samples_asset_id":"world/heights","tri_byte_a_asset_id":"world/tri_a",)"
      R"("tri_byte_b_asset_id":"world/tri_b","diagonal_selector_asset_id":"world/diag")";
  // Begins with a comma because it follows another member of the presentation. An empty string
  // leaves the palette out.
  std::string palette_id = R"(,"palette_asset_id":"shared/palette")";

  // Writes the payload files once. source() does not touch them again, so a payload a test
  // overwrites or removes stays that way when the bundle is loaded.
  WorldBundle() {
    // The roles mix both accepted spellings on purpose: tri_a and diag use the long form with
    // terrain_, tri_b the short one.
    assets = {
        asset_json("world/def", {file_json("world_definition", "assets/world/world.json")}),
        asset_json("world/contract", {file_json("world_scale_contract", "assets/world/contract.json")}),
        asset_json("world/heights", {file_json("height_samples", "assets/world/heights.bin")}),
        asset_json("world/tri_a", {file_json("terrain_tri_byte_a", "assets/world/tri_a.bin")}),
        asset_json("world/tri_b", {file_json("tri_byte_b", "assets/world/tri_b.bin")}),
        asset_json("world/diag", {file_json("terrain_diagonal_selector", "assets/world/diag.bin")}),
        asset_json("shared/palette", {file_json("palette_json", "assets/shared/p.json"),
                                      file_json("palette_bin", "assets/shared/palette.bin")}),
    };
    std::string heights;
    // Sample i is i * 1000 - 2000, from -2000 to 6000, so each sample differs and the middle one,
    // i = 4, is 2000.
    for (std::int32_t i = 0; i < 9; ++i) {
      const std::uint32_t v = static_cast<std::uint32_t>(i * 1000 - 2000);
      // Lowest byte first, as i32_le asks: -1000 is 0xFFFFFC18 and is written as 18 FC FF FF.
      // Shifting the unsigned copy avoids shifting a negative value.
      for (int k = 0; k < 4; ++k) heights.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    }
    dir.write("assets/world/heights.bin", heights);
    dir.write("assets/world/tri_a.bin", std::string(9, '\x0A'));
    dir.write("assets/world/tri_b.bin", std::string(9, '\x14'));
    // The explicit length is needed, since without it the string would end at the first zero byte
    // and hold one byte in place of nine.
    dir.write("assets/world/diag.bin", std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9));
    // 256 entries of three bytes each. Bytes 3 to 5 make up entry 1, read back as 32, 56, 96, and
    // byte 767 is the last channel of entry 255, read back as 127.
    std::string palette(768, '\0');
    palette[3] = '\x20';
    palette[4] = '\x38';
    palette[5] = '\x60';
    palette[767] = '\x7F';
    dir.write("assets/shared/palette.bin", palette);
    // The prefix "field/" matches the id field/a in the world definition, which ties the 1200 x
    // 1200 pad to that field's service slot.
    dir.write(
        "assets/world/contract.json",
        R"({"schema_version":"c","world_id":"w","default_unit_family_id":"u",)"
        R"("layout_families":[["pad",[1200,1200],[1,1],[0,0]]],)"
        R"("field_layout_assignments":[{"assignment_id":"a","layout_id":"pad","field_id_prefixes":["field/"]}]})");
  }

  // Writes the manifest and the world definition from the current members on each call. A changed
  // member takes effect only with the next call, and anything a test wrote to these two files by
  // hand would be overwritten.
  AssetBundleSource source() {
    dir.write("manifest.json",
              fmt::format(R"({{"schema_version":"s","bundle_id":"b","bundle_version":"v","generated_at_utc":"g",)"
                          R"("asset_root":"assets","assets":[{}],"profiles":{{"world":{}}}}})",
                          fmt::join(assets, ","), world_profiles));
    // Written without line breaks and with terrain near the start, because a failure case below
    // pins the column of a bad width.
    dir.write("assets/world/world.json",
              fmt::format(R"({{"schema_version":"v1","world_id":"world/test","terrain":{{{}}},)"
                          R"("presentation":{{"projection_center_px":[320,240],"projection_scale_px":[350,317]{},)"
                          R"("near_band_max_mm":1,"mid_band_max_mm":2,"far_band_max_mm":3,)"
                          R"("contact_label_max_distance_mm":4}},"fields":[{{"field_id":"field/a",)"
                          R"("display_name":"A","center_mm":[0,0],"service_slots":[{{"slot_id":"s",)"
                          R"("offset_mm":[100,100,0],"yaw_degrees":0}}]}}]}})",
                          terrain, palette_id));
    return dir.source();
  }

  // Joins without normalizing, so "../world.json" keeps its dots, just as the error messages show
  // it.
  std::string path(std::string_view relative) const { return (dir.root() / relative).string(); }
};

// Writes the bundle, loads it and gives the error text. A bundle without any world profile also
// comes back as "loaded", because the loader does not treat that as an error.
std::string world_error(WorldBundle& b) {
  auto w = load_canonical_world(b.source());
  return w ? std::string("loaded") : w.error().display();
}

TEST(WorldLoading, LoadsTheWorldAndItsContract) {
  WorldBundle b;
  auto loaded = load_canonical_world(b.source());
  ASSERT_TRUE(loaded) << loaded.error().display();
  // There are two layers: the outer result says whether loading failed, the inner optional whether
  // there was a world at all.
  ASSERT_TRUE(loaded->has_value());
  CanonicalWorld& w = **loaded;
  EXPECT_EQ(w.definition.world_id, "world/test");
  EXPECT_EQ(w.terrain_grid.width, 3u);
  EXPECT_EQ(w.terrain_grid.height_samples,
            (std::vector<std::int32_t>{-2000, -1000, 0, 1000, 2000, 3000, 4000, 5000, 6000}));
  EXPECT_EQ(w.terrain_grid.tri_byte_a, std::vector<std::uint8_t>(9, 10));
  EXPECT_EQ(w.terrain_grid.tri_byte_b, std::vector<std::uint8_t>(9, 20));
  EXPECT_EQ(w.terrain_grid.diagonal_selector[0], 1);
  ASSERT_EQ(w.palette.size(), 256u);
  EXPECT_EQ(w.palette[1], (PaletteEntry{32, 56, 96}));
  EXPECT_EQ(w.palette[255], (PaletteEntry{0, 0, 127}));
  // Loading leaves the zones empty. They appear only after the rebuild further down.
  EXPECT_TRUE(w.flatten_zones.empty());
  // Heights and materials answer from the loaded planes: sample (1, 1) is the origin.
  EXPECT_EQ(terrain_height_at(w, 0, 0), 2000.0f);
  // The planes are filled with 10 and 20, so 20 shows that this point is answered from tri_byte_b.
  EXPECT_EQ(terrain_material_at(w, -750, -500), 20);

  auto contract = load_world_scale_contract(b.source());
  ASSERT_TRUE(contract) << contract.error().display();
  ASSERT_TRUE(contract->has_value());
  // Works on the loaded world in place and takes the contract by pointer, so both loads must have
  // succeeded first.
  rebuild_flatten_zones(w, &**contract);
  // Slot (100, 100) and the 1200 x 1200 pad, snapped to the 1000 mm grid.
  ASSERT_EQ(w.flatten_zones.size(), 1u);
  EXPECT_EQ(w.flatten_zones[0], (FlattenZone{0, 0, 0, 0, 1000, 1000, 3000}));
  // Samples differ by 1000 from column to column and 3000 from row to row, so the bare ground half
  // a cell from the origin is not 2000 high. Getting 2000 at full weight shows the zone at work.
  const FlattenedHeight f = terrain_height_flattened(w, 500, 500);
  EXPECT_EQ(f.height, 2000.0f);
  EXPECT_EQ(f.weight, 1.0f);
}

TEST(WorldLoading, WithoutOptionalPlanesAndPalette) {
  WorldBundle b;
  // Covers both ways of having no plane: tri_byte_b is null, the other two ids are absent. The
  // plane assets are still in the manifest but nothing points to them.
  b.terrain = R"("width":3,"height":3,"cell_size_mm":1000,"world_x_bias_mm":1000,"world_y_bias_mm":1000,)"
              R"("sample_format":"i32_le","height_samples_asset_id":"world/heights","tri_byte_b_asset_id":null)";
  b.palette_id = "";
  auto w = load_canonical_world(b.source());
  // The check also fails when the result holds no world. There is no error to read in that case,
  // hence the empty text.
  ASSERT_TRUE(w && *w) << (w ? "" : w.error().display());
  EXPECT_TRUE((*w)->terrain_grid.tri_byte_a.empty() && (*w)->terrain_grid.tri_byte_b.empty() &&
              (*w)->terrain_grid.diagonal_selector.empty());
  EXPECT_TRUE((*w)->palette.empty());
  // Without the planes there is no material to give, so the answer is empty and not 0.
  EXPECT_EQ(terrain_material_at(**w, 0, 0), std::nullopt);
}

TEST(WorldLoading, ProfileChoice) {
  WorldBundle b;
  // Having no world profile is a valid state: both loaders succeed and return an empty optional.
  b.world_profiles = "[]";
  auto none = load_canonical_world(b.source());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto no_contract = load_world_scale_contract(b.source());
  ASSERT_TRUE(no_contract);
  EXPECT_FALSE(no_contract->has_value());

  // The profile called "world/canonical" wins over an earlier one.
  b.world_profiles = R"([{"profile_id":"world/other","asset_ids":["world/nothing"]},)"
                     R"({"profile_id":"world/canonical","asset_ids":["world/def"]}])";
  EXPECT_EQ(world_error(b), "loaded");
  // Without one called so, the first is used.
  b.world_profiles =
      R"([{"profile_id":"world/first","asset_ids":["world/nothing"]},{"profile_id":"world/second","asset_ids":["world/def"]}])";
  // The loader settles on the first profile and does not move on to the second, although that one
  // would work.
  EXPECT_EQ(world_error(b), "world profile world/first does not reference an asset with a world_definition file");
  // The same profile lacks a contract too, but for the contract loader that is an empty result and
  // not a failure.
  auto contract = load_world_scale_contract(b.source());
  ASSERT_TRUE(contract);
  EXPECT_FALSE(contract->has_value());
  // Two assets with the first id: the second carries the definition.
  b.world_profiles = R"([{"profile_id":"world/canonical","asset_ids":["world/def"]}])";
  // Both assets share the id and the one now in front has no world_definition file, so the search
  // must not give up at the first match.
  b.assets.insert(b.assets.begin(), asset_json("world/def", {file_json("notes", "assets/none.json")}));
  EXPECT_EQ(world_error(b), "loaded");
}

TEST(WorldLoading, ProfileWithoutDefinitionOrContract) {
  WorldBundle b;
  b.world_profiles = R"([{"profile_id":"world/canonical","asset_ids":[]}])";
  EXPECT_EQ(world_error(b), "world profile world/canonical does not reference an asset with a world_definition file");
  auto contract = load_world_scale_contract(b.source());
  ASSERT_TRUE(contract);
  EXPECT_FALSE(contract->has_value());
  // One id exists without carrying a definition and the other is not in the manifest. Unknown ids
  // in a profile are passed over, so the message is the same as for an empty list.
  b.world_profiles = R"([{"profile_id":"world/canonical","asset_ids":["world/heights","world/missing"]}])";
  EXPECT_EQ(world_error(b), "world profile world/canonical does not reference an asset with a world_definition file");
}

TEST(WorldLoading, FailureTable) {
  // A change to the working bundle and the error it must cause. The expected text is a function
  // because it contains paths of the bundle's own temp folder. Plain function pointers are enough,
  // as the lambdas reach everything through their argument.
  struct Case {
    const char* name;
    void (*change)(WorldBundle&);
    std::string (*expected)(const WorldBundle&);
  };
  const Case cases[] = {
      {"manifest malformed", [](WorldBundle& b) { b.world_profiles = "null"; },
       [](const WorldBundle& b) {
         // The manifest is a single line with the profiles at its end, so this column moves
         // whenever an id, role or path in the constructor's asset list changes length.
         return "failed to parse asset bundle manifest at " + b.path("manifest.json") +
                ": invalid type: null, expected a sequence at line 1 column 1400";
       }},
      {"definition unreadable",
       [](WorldBundle& b) {
         b.assets[0] = asset_json("world/def", {file_json("world_definition", "assets/world/gone.json")});
       },
       [](const WorldBundle& b) {
         return "failed to read world asset file " + b.path("assets/world/gone.json") +
                ": No such file or directory (os error 2)";
       }},
      {"definition escapes",
       [](WorldBundle& b) { b.assets[0] = asset_json("world/def", {file_json("world_definition", "../world.json")}); },
       [](const WorldBundle& b) {
         return "failed to read world asset file " + b.path("../world.json") + ": path escapes bundle root";
       }},
      {"definition malformed", [](WorldBundle& b) { b.terrain = R"("width":-1)"; },
       [](const WorldBundle& b) {
         // Column 68 is the end of the -1: 58 characters lead up to and include the terrain's
         // opening brace, and "width":-1 takes ten more.
         return "failed to parse world asset file " + b.path("assets/world/world.json") +
                ": invalid value: integer `-1`, expected u32 at line 1 column 68";
       }},
      {"height asset missing",
       [](WorldBundle& b) { b.assets[2] = asset_json("world/other", {file_json("height_samples", "x.bin")}); },
       [](const WorldBundle&) { return std::string("world definition points to missing asset world/heights"); }},
      {"height file missing",
       [](WorldBundle& b) {
         // The file exists and has the right content, but its role is "heights" where
         // "height_samples" is looked for.
         b.assets[2] = asset_json("world/heights", {file_json("heights", "assets/world/heights.bin")});
       },
       [](const WorldBundle&) {
         return std::string("terrain height asset world/heights is missing a height_samples file");
       }},
      {"height path escapes",
       [](WorldBundle& b) {
         b.assets[2] = asset_json("world/heights", {file_json("height_samples", "../heights.bin")});
       },
       [](const WorldBundle& b) {
         return "failed to read world asset file " + b.path("../heights.bin") + ": path escapes bundle root";
       }},
      {"height file unreadable", [](WorldBundle& b) { b.dir.remove("assets/world/heights.bin"); },
       [](const WorldBundle& b) {
         return "failed to read world asset file " + b.path("assets/world/heights.bin") +
                ": No such file or directory (os error 2)";
       }},
      {"sample format", [](WorldBundle& b) { b.terrain.replace(b.terrain.find("i32_le"), 6, "I32_LE"); },
       [](const WorldBundle& b) {
         // The format name is compared exactly, so upper case is refused.
         return "unsupported terrain sample format I32_LE in " + b.path("assets/world/heights.bin");
       }},
      {"height size", [](WorldBundle& b) { b.dir.write("assets/world/heights.bin", std::string(37, '\0')); },
       [](const WorldBundle& b) {
         // Nine samples take 36 bytes. One byte more is refused and not cut off.
         return "terrain sample payload " + b.path("assets/world/heights.bin") +
                " has 37 bytes but expected 9 i32 samples";
       }},
      {"grid too large to count in bytes",
       [](WorldBundle& b) {
         // 20 is the length of the replaced text, "width":3,"height":3 with its quotes.
         b.terrain.replace(b.terrain.find(R"("width":3,"height":3)"), 20, R"("width":4294967295,"height":4294967295)");
       },
       [](const WorldBundle& b) {
         // 4294967295 squared still fits in 64 bits, but four bytes for each sample would not. The
         // size check has to cope with that, and the message counts samples, not bytes.
         return "terrain sample payload " + b.path("assets/world/heights.bin") +
                " has 36 bytes but expected 18446744065119617025 i32 samples";
       }},
      {"plane asset missing", [](WorldBundle& b) { b.assets[3] = asset_json("world/x", {}); },
       [](const WorldBundle&) { return std::string("world definition points to missing asset world/tri_a"); }},
      {"plane file missing",
       [](WorldBundle& b) {
         // A role that is valid for another plane does not count here. The message uses the short
         // form of the role.
         b.assets[5] = asset_json("world/diag", {file_json("tri_byte_a", "assets/world/diag.bin")});
       },
       [](const WorldBundle&) {
         return std::string("terrain material asset world/diag is missing a diagonal_selector file");
       }},
      {"plane size", [](WorldBundle& b) { b.dir.write("assets/world/tri_b.bin", std::string(10, '\0')); },
       [](const WorldBundle& b) {
         // Planes hold one byte for each sample, so the 3 x 3 grid needs exactly 9.
         return "terrain tri_byte_b byte plane " + b.path("assets/world/tri_b.bin") +
                " has 10 bytes but expected 9 bytes";
       }},
      {"plane escapes",
       [](WorldBundle& b) { b.assets[3] = asset_json("world/tri_a", {file_json("tri_byte_a", "a/../../t.bin")}); },
       [](const WorldBundle& b) {
         // Goes down one folder and up two, so it ends outside the root although it starts inside.
         return "failed to read world asset file " + b.path("a/../../t.bin") + ": path escapes bundle root";
       }},
      {"palette asset missing", [](WorldBundle& b) { b.palette_id = R"(,"palette_asset_id":"shared/none")"; },
       [](const WorldBundle&) { return std::string("world definition points to missing asset shared/none"); }},
      {"palette file missing",
       [](WorldBundle& b) { b.assets[6] = asset_json("shared/palette", {file_json("palette_json", "p.json")}); },
       [](const WorldBundle&) { return std::string("palette asset shared/palette is missing a palette_bin file"); }},
      {"palette short", [](WorldBundle& b) { b.dir.write("assets/shared/palette.bin", std::string(767, '\0')); },
       [](const WorldBundle& b) {
         return "palette payload " + b.path("assets/shared/palette.bin") + " has 767 bytes but expected 768 bytes";
       }},
      {"palette long", [](WorldBundle& b) { b.dir.write("assets/shared/palette.bin", std::string(769, '\0')); },
       [](const WorldBundle& b) {
         return "palette payload " + b.path("assets/shared/palette.bin") + " has 769 bytes but expected 768 bytes";
       }},
  };
  for (const Case& c : cases) {
    // A fresh bundle for each case, since the changes are not undone.
    WorldBundle b;
    c.change(b);
    EXPECT_EQ(world_error(b), c.expected(b)) << c.name;
  }
}

TEST(WorldLoading, RootMissingIsTheManifestError) {
  WorldBundle b;
  // Making a source for a missing folder succeeds. The error appears when something is loaded from
  // it.
  const AssetBundleSource gone = directory_bundle_source(b.dir.root() / "gone", BundleSourceKind::CommandLine);
  auto w = load_canonical_world(gone);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().kind, WorldAssetError::Kind::Manifest);
  EXPECT_EQ(w.error().display(), "asset bundle root does not exist: " + b.path("gone"));
  // Both loaders read the manifest first, so they fail with the same message.
  EXPECT_EQ(load_world_scale_contract(gone).error().display(), w.error().display());
}

TEST(WorldLoading, PlaneRolesAndFirstFileWins) {
  WorldBundle b;
  // Short and long role forms are both found; the first in file order wins.
  b.dir.write("assets/world/tri_a2.bin", std::string(9, '\x63'));
  b.assets[3] = asset_json("world/tri_a", {file_json("tri_byte_a", "assets/world/tri_a2.bin"),
                                           file_json("terrain_tri_byte_a", "assets/world/tri_a.bin")});
  auto w = load_canonical_world(b.source());
  ASSERT_TRUE(w && *w) << (w ? "" : w.error().display());
  EXPECT_EQ((*w)->terrain_grid.tri_byte_a[0], 0x63);
}

TEST(WorldLoading, ContractFailures) {
  WorldBundle b;
  // Takes the place of the constructor's contract, which source() leaves alone. The missing member
  // is noticed at the closing brace, the 37th character.
  b.dir.write("assets/world/contract.json", R"({"schema_version":"c","world_id":"w"})");
  EXPECT_EQ(load_world_scale_contract(b.source()).error().display(),
            "failed to parse world asset file " + b.path("assets/world/contract.json") +
                ": missing field `default_unit_family_id` at line 1 column 37");
  b.dir.remove("assets/world/contract.json");
  EXPECT_EQ(load_world_scale_contract(b.source()).error().display(), "failed to read world asset file " +
                                                                         b.path("assets/world/contract.json") +
                                                                         ": No such file or directory (os error 2)");
  // A file that is not valid UTF-8 is reported as a read failure, with the same opening words as a
  // missing one.
  b.dir.write("assets/world/contract.json", "\xC3");
  EXPECT_EQ(load_world_scale_contract(b.source()).error().display(),
            "failed to read world asset file " + b.path("assets/world/contract.json") +
                ": incomplete utf-8 byte sequence from index 0");
}

// Calls the payload readers without a world definition, to pin what they do with an absent id and
// with a grid that does not fit the file.
TEST(WorldLoading, PayloadReadsDirectly) {
  WorldBundle b;
  const AssetBundleSource s = b.source();
  auto manifest = load_bundle_manifest(s);
  ASSERT_TRUE(manifest);
  // No asset id means no plane, which is a success with an empty result. The file size is not
  // checked at all.
  auto none = load_terrain_byte_plane(s, manifest->assets, std::nullopt, "tri_byte_a", 9);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto no_palette = load_world_palette(s, manifest->assets, std::nullopt);
  ASSERT_TRUE(no_palette);
  EXPECT_TRUE(no_palette->empty());
  // Only the members this reader needs are set: the grid size and the sample format.
  WorldTerrainDefinition t;
  t.width = 3;
  t.height = 3;
  t.sample_format = "i32_le";
  auto heights = load_terrain_height_samples(s, "assets/world/heights.bin", t);
  ASSERT_TRUE(heights);
  EXPECT_EQ(heights->size(), 9u);
  // The same file against a 2 x 3 grid: 6 samples would take 24 bytes, so the 36 in the file are
  // refused as too many.
  t.width = 2;
  EXPECT_EQ(
      load_terrain_height_samples(s, "assets/world/heights.bin", t).error().display(),
      "terrain sample payload " + b.path("assets/world/heights.bin") + " has 36 bytes but expected 6 i32 samples");
}

}  // namespace
}  // namespace tavu::assets
