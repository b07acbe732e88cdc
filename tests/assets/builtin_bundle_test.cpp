// The built-in content bundle as the program embeds it: its table, manifest,
// digests, world, and the generator's determinism and folder output.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/builtin/builtin_bundle.h"
#include "assets/bundle_source.h"
#include "assets/flatten_zones.h"
#include "assets/terrain_queries.h"
#include "assets/world_loader.h"
#include "bundle_fixture.h"
#include "support/crypto.h"

// Checks the embedded release bundle at each stage: the raw table of paths and bytes, the manifest
// and world that the loaders read from it, and the generator that can produce it again. The path
// list below is the common reference for the table, the manifest and the folder written by the
// generator. The generator is used both in process, through build_builtin_bundle, and as a child
// program, through run_generator. Each test loads what it needs itself, so none depends on another
// having run. A change in the bundle's content has to be followed here in the path list, the
// literal counts and the pinned values.
extern char** environ;

namespace tavu::assets {
namespace {

// Sorted by byte value, because the table test compares it index by index. '.' (0x2e) sorts before
// '_' (0x5f), so airfield_structure_a.obj comes before airfield_structure_a_shadow.mtl. A new path
// must go in at its sorted place, not at the end of its group.
const char* const kExpectedPaths[] = {
    "assets/aircraft/type_a/aircraft_type_a_mesh_near.mtl",
    "assets/aircraft/type_a/aircraft_type_a_mesh_near.obj",
    "assets/aircraft/type_a/aircraft_type_a_mesh_near_small.mtl",
    "assets/aircraft/type_a/aircraft_type_a_mesh_near_small.obj",
    "assets/aircraft/type_a/mesh_shadow.mtl",
    "assets/aircraft/type_a/mesh_shadow.obj",
    "assets/aircraft/type_a/view_overlay_forward.png",
    "assets/aircraft/type_a/view_overlay_left.png",
    "assets/aircraft/type_a/view_overlay_rear_down.png",
    "assets/aircraft/type_a/view_overlay_right.png",
    "assets/aircraft/type_b/aircraft_type_b_mesh_near.mtl",
    "assets/aircraft/type_b/aircraft_type_b_mesh_near.obj",
    "assets/aircraft/type_b/aircraft_type_b_mesh_near_small.mtl",
    "assets/aircraft/type_b/aircraft_type_b_mesh_near_small.obj",
    "assets/aircraft/type_b/mesh_shadow.mtl",
    "assets/aircraft/type_b/mesh_shadow.obj",
    "assets/aircraft/type_b/view_overlay_forward.png",
    "assets/aircraft/type_b/view_overlay_left.png",
    "assets/aircraft/type_b/view_overlay_rear_down.png",
    "assets/aircraft/type_b/view_overlay_right.png",
    "assets/audio/bomb_drop.wav",
    "assets/audio/bomb_explosion.wav",
    "assets/audio/bomb_load_clunk.wav",
    "assets/audio/collision_heavy_main.wav",
    "assets/audio/crash_fatal_primary.wav",
    "assets/audio/engine_loop_primary.wav",
    "assets/audio/engine_start_followthrough.wav",
    "assets/audio/gun_fire_empty.wav",
    "assets/audio/gun_fire_primary.wav",
    "assets/audio/impact_variant_a.wav",
    "assets/audio/impact_variant_b.wav",
    "assets/audio/impact_variant_c.wav",
    "assets/audio/impact_variant_d.wav",
    "assets/audio/impact_variant_e.wav",
    "assets/audio/impact_variant_f.wav",
    "assets/audio/impact_variant_g.wav",
    "assets/audio/impact_variant_h.wav",
    "assets/audio/wheel_squeak.wav",
    "assets/shared/palette_main_8bit.bin",
    "assets/shared/palette_main_8bit.json",
    "assets/ui/cockpit_glyphs/avionics_large_numeric_core.png",
    "assets/ui/cockpit_glyphs/avionics_large_numeric_glow.png",
    "assets/ui/cockpit_glyphs/avionics_medium_core.png",
    "assets/ui/cockpit_glyphs/avionics_medium_glow.png",
    "assets/ui/cockpit_glyphs/avionics_micro_core.png",
    "assets/ui/cockpit_glyphs/avionics_micro_glow.png",
    "assets/ui/cockpit_glyphs/avionics_small_core.png",
    "assets/ui/cockpit_glyphs/avionics_small_glow.png",
    "assets/ui/cockpit_glyphs/bomb_loadout_icons_core.png",
    "assets/ui/cockpit_glyphs/bomb_loadout_icons_glow.png",
    "assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json",
    "assets/ui/cockpit_glyphs/cockpit_icons_core.png",
    "assets/ui/cockpit_glyphs/cockpit_icons_glow.png",
    "assets/ui/cockpit_glyphs/compass_mechanical_core.png",
    "assets/ui/cockpit_glyphs/compass_mechanical_glow.png",
    "assets/ui/cockpit_glyphs/kill_skull_core.png",
    "assets/ui/cockpit_glyphs/kill_skull_glow.png",
    "assets/ui/cockpit_glyphs/panel_stencil_core.png",
    "assets/ui/cockpit_glyphs/panel_stencil_glow.png",
    "assets/world/airfield_structure_a.mtl",
    "assets/world/airfield_structure_a.obj",
    "assets/world/airfield_structure_a_shadow.mtl",
    "assets/world/airfield_structure_a_shadow.obj",
    "assets/world/airfield_structure_b.mtl",
    "assets/world/airfield_structure_b.obj",
    "assets/world/airfield_structure_b_shadow.mtl",
    "assets/world/airfield_structure_b_shadow.obj",
    "assets/world/canonical_rivers.json",
    "assets/world/canonical_terrain_diagonal.bin",
    "assets/world/canonical_terrain_heights.bin",
    "assets/world/canonical_terrain_tri_a.bin",
    "assets/world/canonical_terrain_tri_b.bin",
    "assets/world/canonical_world.json",
    "assets/world/world_scale_contract.json",
    "manifest.json",
};

// Views the bytes as characters without copying, for the hash function, which is given text. The
// result is valid only as long as the bytes behind the span.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(BuiltinTable, HoldsTheSeventyFivePathsInByteOrder) {
  const EmbeddedBundleTable table = embedded_release_bundle_files();
  // Fatal on purpose: the loop below indexes both sequences with one counter and would run past
  // the shorter list if the sizes differed.
  ASSERT_EQ(table.size(), std::size(kExpectedPaths));
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].path, kExpectedPaths[i]) << i;
  EXPECT_TRUE(embedded_table_is_well_formed(table));

  // Equal contents share one stored block: four pairs, so 71 blocks.
  std::set<const std::uint8_t*> blocks;
  // The keys are views, so looking up a literal compares the text of the path and not its address.
  std::map<std::string_view, const std::uint8_t*> data;
  for (const EmbeddedBundleFile& f : table) {
    // Counting blocks by address needs non-empty contents, since the data pointer of an empty span
    // identifies no stored block.
    EXPECT_FALSE(f.content.empty()) << f.path;
    blocks.insert(f.content.data());
    data[f.path] = f.content.data();
  }
  // 75 paths less the second member of each of the four pairs leaves 71 addresses. A higher number
  // means that equal contents were stored twice, a lower one that more files share a block than
  // expected.
  EXPECT_EQ(blocks.size(), 71u);
  const std::pair<const char*, const char*> shared[] = {
      {"assets/aircraft/type_a/mesh_shadow.obj", "assets/aircraft/type_b/mesh_shadow.obj"},
      {"assets/audio/bomb_explosion.wav", "assets/audio/collision_heavy_main.wav"},
      {"assets/world/airfield_structure_a.mtl", "assets/world/airfield_structure_b.mtl"},
      {"assets/world/airfield_structure_a_shadow.mtl", "assets/world/airfield_structure_b_shadow.mtl"}};
  // Compares addresses, not bytes: two identical copies in separate places would fail. operator[]
  // gives null for an unknown path, so a pair added here must name paths that are in the expected
  // list.
  for (const auto& [a, b] : shared) EXPECT_EQ(data[a], data[b]) << a;
}

TEST(BuiltinManifest, ReadsIntoAssetsFilesAndProfiles) {
  const auto manifest = load_bundle_manifest(embedded_release_bundle_source());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().display();
  EXPECT_EQ(manifest->schema_version, "runtime_asset_bundle_manifest_v1");
  EXPECT_EQ(manifest->bundle_id, "release_candidate_09");
  EXPECT_EQ(manifest->bundle_version, "v9");
  EXPECT_EQ(manifest->generated_at_utc, "2026-08-06T18:11:25Z");
  EXPECT_EQ(manifest->asset_root, "assets");
  EXPECT_EQ(manifest->notes.size(), 4u);
  // Must stop the test on a mismatch, because the loop below reads ids[i] for every manifest asset
  // and ids has exactly 45 entries.
  ASSERT_EQ(manifest->assets.size(), 45u);

  // Manifest order, which differs from the sorted order of the table: the meshes of both aircraft
  // come before the overlays, and bomb_load_clunk comes before bomb_drop. The audio profile check
  // at the end of this test also relies on the positions: the audio ids fill indices 14 to 31.
  const char* const ids[] = {"aircraft/type_a/mesh_mid",
                             "aircraft/type_a/mesh_near",
                             "aircraft/type_a/mesh_shadow",
                             "aircraft/type_b/mesh_mid",
                             "aircraft/type_b/mesh_near",
                             "aircraft/type_b/mesh_shadow",
                             "aircraft/type_a/view_overlay_forward",
                             "aircraft/type_a/view_overlay_left",
                             "aircraft/type_a/view_overlay_rear_down",
                             "aircraft/type_a/view_overlay_right",
                             "aircraft/type_b/view_overlay_forward",
                             "aircraft/type_b/view_overlay_left",
                             "aircraft/type_b/view_overlay_rear_down",
                             "aircraft/type_b/view_overlay_right",
                             "audio/bomb_load_clunk",
                             "audio/bomb_drop",
                             "audio/bomb_explosion",
                             "audio/collision_heavy_main",
                             "audio/crash_fatal_primary",
                             "audio/engine_loop_primary",
                             "audio/engine_start_followthrough",
                             "audio/gun_fire_primary",
                             "audio/gun_fire_empty",
                             "audio/impact_variant_a",
                             "audio/impact_variant_b",
                             "audio/impact_variant_c",
                             "audio/impact_variant_d",
                             "audio/impact_variant_e",
                             "audio/impact_variant_f",
                             "audio/impact_variant_g",
                             "audio/impact_variant_h",
                             "audio/wheel_squeak",
                             "shared/palette_main_8bit",
                             "ui/cockpit_glyphs",
                             "world/airfield_structure_a",
                             "world/airfield_structure_a_shadow",
                             "world/airfield_structure_b",
                             "world/airfield_structure_b_shadow",
                             "world/canonical_definition",
                             "world/canonical_terrain_diagonal",
                             "world/canonical_terrain_heights",
                             "world/canonical_terrain_tri_a",
                             "world/canonical_terrain_tri_b",
                             "world/canonical_world_scale_contract",
                             "world/canonical_rivers"};
  std::set<std::string> declared_paths;
  std::size_t files = 0;
  for (std::size_t i = 0; i < manifest->assets.size(); ++i) {
    const AssetEntry& a = manifest->assets[i];
    EXPECT_EQ(a.asset_id, ids[i]);
    EXPECT_EQ(a.status, "ready") << a.asset_id;
    EXPECT_TRUE(a.notes.has_value()) << a.asset_id;
    // Passes only if all three are absent: no group, no variant and no dependencies.
    EXPECT_FALSE(a.logical_group || a.variant || !a.dependencies.empty()) << a.asset_id;
    // Compares two truth values, so it checks both directions: ui/cockpit_glyphs must have a
    // runtime usage or a tag, and each other asset must have neither.
    EXPECT_EQ(!a.runtime_usage.empty() || !a.tags.empty(), a.asset_id == "ui/cockpit_glyphs") << a.asset_id;
    for (const AssetFileEntry& f : a.files) {
      EXPECT_TRUE(f.sha256.has_value()) << f.path;
      // The set drops repeated paths while the counter below does not, so the two together show
      // whether a path was declared twice.
      declared_paths.insert(f.path);
      ++files;
    }
  }
  // 74 declarations, and below 75 distinct paths once manifest.json is added, so each file belongs
  // to exactly one asset entry.
  EXPECT_EQ(files, 74u);
  // The table holds exactly the declared files and the manifest itself.
  declared_paths.insert("manifest.json");
  EXPECT_EQ(declared_paths, std::set<std::string>(std::begin(kExpectedPaths), std::end(kExpectedPaths)));

  const BundleProfiles& p = manifest->profiles;
  ASSERT_EQ(p.aircraft.size(), 2u);
  EXPECT_EQ(p.aircraft[0].aircraft_id, "aircraft/type_a");
  EXPECT_EQ(p.aircraft[1].aircraft_id, "aircraft/type_b");
  EXPECT_EQ(p.aircraft[1].bindings.mesh_near, "aircraft/type_b/mesh_near");
  EXPECT_EQ(p.aircraft[0].bindings.view_overlay_rear_down, "aircraft/type_a/view_overlay_rear_down");
  ASSERT_EQ(p.ui.size(), 1u);
  EXPECT_EQ(p.ui[0].asset_ids, std::vector<std::string>{"ui/cockpit_glyphs"});
  ASSERT_EQ(p.world.size(), 1u);
  EXPECT_EQ(p.world[0].profile_id, "world/canonical");
  // The order counts, and it is not that of the asset list: the scale contract comes second and
  // the diagonal plane last. The rivers and the four airfield structure assets are in the manifest
  // but not in this profile.
  EXPECT_EQ(p.world[0].asset_ids,
            (std::vector<std::string>{"world/canonical_definition", "world/canonical_world_scale_contract",
                                      "world/canonical_terrain_heights", "world/canonical_terrain_tri_a",
                                      "world/canonical_terrain_tri_b", "world/canonical_terrain_diagonal"}));
  ASSERT_EQ(p.audio.size(), 1u);
  EXPECT_TRUE(p.audio[0].profile_id.starts_with("audio/"));
  // The half-open range 14 to 32 takes 18 ids, from audio/bomb_load_clunk to audio/wheel_squeak,
  // so the profile must list every audio asset in manifest order.
  EXPECT_EQ(p.audio[0].asset_ids, std::vector<std::string>(std::begin(ids) + 14, std::begin(ids) + 32));
}

TEST(BuiltinManifest, EveryDeclaredDigestMatchesItsBytes) {
  const AssetBundleSource source = embedded_release_bundle_source();
  const auto manifest = load_bundle_manifest(source);
  ASSERT_TRUE(manifest.has_value());
  for (const AssetEntry& a : manifest->assets) {
    // Covers the 74 declared files. manifest.json is not among them, so its own bytes are not
    // hashed here.
    for (const AssetFileEntry& f : a.files) {
      const auto bytes = read_bundle_asset_bytes(source, f.path);
      // An unreadable file ends the test because the next line dereferences the bytes. A wrong
      // digest does not, so one run reports all mismatches.
      ASSERT_TRUE(bytes.has_value()) << f.path << ": " << bytes.error();
      EXPECT_EQ(f.sha256.value_or(""), support::sha256_hex(as_text(*bytes))) << f.path;
    }
  }
}

// Loads the world with its zones the way the client does.
CanonicalWorld load_world_with_zones(const AssetBundleSource& source) {
  // The result has two layers: an error if loading failed, and inside a success an optional that
  // may hold no world.
  auto world = load_canonical_world(source);
  EXPECT_TRUE(world.has_value()) << world.error().display();
  // ASSERT macros need a function that returns void, so this helper records a failure with EXPECT
  // and hands back a default world. Both layers are tested before the double dereference below.
  if (!world || !world->has_value()) return {};
  auto contract = load_world_scale_contract(source);
  EXPECT_TRUE(contract.has_value() && contract->has_value());
  CanonicalWorld w = std::move(**world);
  // Runs after the move because it fills in the zones of w itself. The condition looks through
  // both layers of the contract before taking its address; null means that the zones are built
  // without one.
  rebuild_flatten_zones(w, contract && *contract ? &**contract : nullptr);
  return w;
}

TEST(BuiltinWorld, LoadsWithGridPaletteFieldsAndZones) {
  const AssetBundleSource source = embedded_release_bundle_source();
  const CanonicalWorld world = load_world_with_zones(source);
  const TerrainGrid& g = world.terrain_grid;
  EXPECT_EQ(world.definition.world_id, "world/release_candidate_09");
  // 641 by 481 samples bound 640 by 480 cells. At 150000 mm a cell that is 96 km by 72 km, and the
  // two biases, 48000000 and 36000000, are exactly half of each span. Changing one of these
  // numbers means changing the others.
  EXPECT_EQ(g.width, 641u);
  EXPECT_EQ(g.height, 481u);
  EXPECT_EQ(g.cell_size_mm, 150000);
  EXPECT_EQ(g.world_x_bias_mm, 48000000);
  EXPECT_EQ(g.world_y_bias_mm, 36000000);
  ASSERT_EQ(world.palette.size(), 256u);
  EXPECT_EQ(world.palette[1], (PaletteEntry{32, 56, 96}));

  // Material planes hold water, land and airfield bytes only; the selector 0 and 1.
  const std::set<std::uint8_t> materials = {121, 122, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 214};
  for (const auto* plane : {&g.tri_byte_a, &g.tri_byte_b}) {
    // One byte per sample and not per cell: 641 * 481 = 308321, against 307200 cells.
    ASSERT_EQ(plane->size(), 641u * 481u);
    // Set equality works both ways: no other byte may occur, and each of the 14 must occur at
    // least once in each plane.
    EXPECT_EQ(std::set<std::uint8_t>(plane->begin(), plane->end()), materials);
  }
  // Both values must really occur, so a plane filled with a single selector fails.
  EXPECT_EQ(std::set<std::uint8_t>(g.diagonal_selector.begin(), g.diagonal_selector.end()),
            (std::set<std::uint8_t>{0, 1}));
  // Rolling ground of some hundreds of metres.
  const auto [lowest, highest] = std::ranges::minmax(g.height_samples);
  // Heights are in millimetres: all above 50 m and below 800 m, with more than 200 m between the
  // lowest and highest sample.
  EXPECT_GT(lowest, 50000);
  EXPECT_LT(highest, 800000);
  EXPECT_GT(highest - lowest, 200000);

  // Ten fields, each with one zone: its rectangle snapped to the grid, level
  // at the centre's height.
  ASSERT_EQ(world.definition.fields.size(), 10u);
  // Fatal like the line before it, since the loop below indexes fields and zones together up to
  // 10.
  ASSERT_EQ(world.flatten_zones.size(), 10u);
  // The first zone written out in numbers. Its centre is already a grid node, -2400000 = -16 *
  // 150000 and -3150000 = -21 * 150000, so snapping leaves it in place and the centre appears
  // twice.
  EXPECT_EQ(world.flatten_zones[0], (FlattenZone{-2400000, -3150000, -2400000, -3150000, 300000, 150000, 450000}));
  for (std::size_t i = 0; i < 10; ++i) {
    const WorldFieldDefinition& f = world.definition.fields[i];
    EXPECT_EQ(f.service_slots.size(), 8u);
    EXPECT_EQ(f.spawn_slots.size(), 8u);
    const auto [cx, cy] = f.center_mm;
    EXPECT_EQ(world.flatten_zones[i], (FlattenZone{cx, cy, cx, cy, 300000, 150000, 450000})) << f.field_id;
    // The reference level: the terrain height at the field's centre, which the probes below must
    // reproduce.
    const float centre = terrain_height_at(world, static_cast<float>(cx), static_cast<float>(cy));
    // Offsets from the centre in millimetres, set against the zone's 300000 and 150000. The first
    // two lie just inside, on opposite sides; the third lies exactly on the 150000 border, so the
    // border must still count as level ground.
    for (const auto& [dx, dy] : {std::pair{-280000, -140000}, std::pair{290000, 100000}, std::pair{0, 150000}}) {
      const auto [h, weight] =
          terrain_height_flattened(world, static_cast<float>(cx + dx), static_cast<float>(cy + dy));
      // The weight must be exactly one, with no blending left at these points. The height gets the
      // few-ulp tolerance of EXPECT_FLOAT_EQ instead.
      EXPECT_EQ(weight, 1.0f);
      EXPECT_FLOAT_EQ(h, centre) << f.field_id;
    }
  }
  // Without the contract the zones come out the same.
  CanonicalWorld plain = world;
  // The copy already holds ten zones, so this also shows that a rebuild replaces the list:
  // appending would leave twenty and fail the comparison.
  rebuild_flatten_zones(plain, nullptr);
  EXPECT_EQ(plain.flatten_zones, world.flatten_zones);
  EXPECT_EQ(world.definition.constructs.size(), 10u);
}

// Equal only with the same files in the same order. The size test has to come first, because
// std::equal with three iterators reads as many elements from b as a has.
bool same_files(const std::vector<builtin::BundleFile>& a, const std::vector<builtin::BundleFile>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.path == y.path && x.bytes == y.bytes;
         });
}

TEST(BuiltinGenerator, GeneratesTheSameBytesEveryTimeAsTheEmbeddedTable) {
  const std::vector<builtin::BundleFile> first = builtin::build_builtin_bundle();
  const std::vector<builtin::BundleFile> second = builtin::build_builtin_bundle();
  // Two builds in one process must agree byte for byte; output that depended on state left by the
  // first build would show here.
  EXPECT_TRUE(same_files(first, second));
  const EmbeddedBundleTable table = embedded_release_bundle_files();
  ASSERT_EQ(first.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(first[i].path, table[i].path);
    // Ties the generator to the table in the program: if the generator changes and the embedded
    // table is not regenerated, this names each file that differs.
    EXPECT_TRUE(std::ranges::equal(first[i].bytes, table[i].content)) << first[i].path;
  }
}

// Runs the generator as a child and returns its exit code, or -1 if it could not be started, could
// not be waited for, or did not exit normally. Exit codes are 0 to 255, so -1 cannot be mistaken
// for one.
int run_generator(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = TAVU_BUILTIN_GENERATOR;
  argv.push_back(program.data());
  // argv takes pointers to writable characters, so the arguments are copied. The strings must not
  // be changed or moved after their pointers are taken, and must live until the spawn call
  // returns.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  // The argument array has to end with a null pointer; without it the spawn call would read past
  // the end.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, and on failure there is no child
  // to wait for. It takes the path as given, without searching PATH, and the child gets this
  // process's environment.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit code. Mapping it to -1 keeps a crash from passing as the
  // exit code 1 that the refusal test expects.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BuiltinGenerator, FolderWrittenWithOutLoadsLikeTheBuiltIn) {
  testing::TempBundle dir;
  // Everything after this reads the folder, so a generator that failed ends the test here.
  ASSERT_EQ(run_generator({"--out", dir.root().string()}), 0);
  const AssetBundleSource folder = dir.source();
  const AssetBundleSource builtin = embedded_release_bundle_source();
  ASSERT_TRUE(check_bundle_source(folder).has_value());
  for (const char* path : kExpectedPaths) {
    const auto bytes = read_bundle_asset_bytes(folder, path);
    ASSERT_TRUE(bytes.has_value()) << path;
    // Compares whole contents, file by file, between the folder and the embedded table, including
    // manifest.json, which the digest test does not cover.
    EXPECT_EQ(*bytes, read_bundle_asset_bytes(builtin, path).value()) << path;
  }
  const auto manifest = load_bundle_manifest(folder);
  ASSERT_TRUE(manifest.has_value());
  EXPECT_EQ(manifest->assets.size(), 45u);
  // Both sources go through the same helper, so a difference in the grid, palette or zones can
  // only come from the source and not from the way of loading.
  const CanonicalWorld from_folder = load_world_with_zones(folder);
  const CanonicalWorld from_table = load_world_with_zones(builtin);
  EXPECT_EQ(from_folder.terrain_grid, from_table.terrain_grid);
  EXPECT_EQ(from_folder.palette, from_table.palette);
  EXPECT_EQ(from_folder.flatten_zones, from_table.flatten_zones);
}

TEST(BuiltinGenerator, RefusesAMissingOutFolder) {
  // Exactly 1 and not merely non-zero: run_generator gives -1 when the program does not start or
  // crashes, so 1 shows that it ran and refused. The cases are no arguments, --out without its
  // folder, and an unknown option.
  EXPECT_EQ(run_generator({}), 1);
  EXPECT_EQ(run_generator({"--out"}), 1);
  EXPECT_EQ(run_generator({"--bogus", "x"}), 1);
}

}  // namespace
}  // namespace tavu::assets
