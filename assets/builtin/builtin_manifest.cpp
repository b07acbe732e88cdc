/*
 * Turns the finished map of bundle paths and bytes into the JSON manifest text. A small builder
 * collects one record per asset, looks up each named file in the map and stores the SHA-256 digest
 * of its bytes, while fixed name tables drive the loops that form ids and paths. Profiles are then
 * added that refer to assets by id, and the document is dumped as text. The JSON type keeps keys
 * in insertion order, so the order of the calls is the order of the output. The map must already
 * hold the files named here, which is why the bundle build does this last and the manifest does
 * not list itself.
 */
#include "assets/builtin/builtin_manifest.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/crypto.h"

namespace tavu::assets::builtin {
namespace {

using OJson = nlohmann::ordered_json;

// One file of an asset as the manifest words it. The path must match a key of the bundle map
// exactly; role and format are copied to the output unchecked.
struct FileSpec {
  std::string role, path, format;
};

// Collects the asset records in the order of the add calls. It keeps a reference to the file map,
// so the map must outlive the builder and be filled before add runs.
class ManifestBuilder {
 public:
  explicit ManifestBuilder(const std::map<std::string, std::vector<std::uint8_t>>& files) : files_(files) {}

  // Appends one asset. Keys from extra land between the files and the notes; a key that is already
  // set, such as status, would keep its place and take the new value. The caller keeps the ids
  // unique, since they are appended without a check.
  void add(const std::string& id, const std::string& category, const std::string& kind,
           const std::vector<FileSpec>& files, const std::string& notes, OJson extra = OJson::object()) {
    OJson list = OJson::array();
    for (const FileSpec& f : files) {
      const auto it = files_.find(f.path);
      // A missing path means that the name tables here and the content builders disagree. Stopping
      // the generator keeps a manifest with an incomplete file list from being embedded.
      if (it == files_.end()) {
        std::fprintf(stderr, "manifest names a file that was not generated: %s\n", f.path.c_str());
        std::abort();
      }
      // Views the bytes as characters in place, without a copy; the view stays valid because the
      // map is not changed here.
      const std::string_view bytes(reinterpret_cast<const char*>(it->second.data()), it->second.size());
      list.push_back(
          {{"role", f.role}, {"path", f.path}, {"format", f.format}, {"sha256", support::sha256_hex(bytes)}});
    }
    OJson asset = {{"asset_id", id}, {"category", category}, {"kind", kind}, {"status", "ready"}, {"files", list}};
    for (auto& [key, value] : extra.items()) asset[key] = value;
    // Set after the extras so that the notes close the record.
    asset["notes"] = notes;
    assets_.push_back(std::move(asset));
    ids_.push_back(id);
  }

  // Returns a copy, so the builder keeps its own list.
  OJson assets() const { return assets_; }
  const std::vector<std::string>& ids() const { return ids_; }

 private:
  const std::map<std::string, std::vector<std::uint8_t>>& files_;
  OJson assets_ = OJson::array();
  std::vector<std::string> ids_;
};

// Each name goes into the asset ids, the folder and most mesh file names, so a new type also needs
// its meshes and overlays from the content builders, or add aborts.
const char* const kTypes[] = {"type_a", "type_b"};
const char* const kOverlays[] = {"forward", "left", "rear_down", "right"};
// Each name gives both an id, audio/NAME, and a file, assets/audio/NAME.wav. The order here is
// also the order of the ids in the audio profile.
const char* const kAudio[] = {"bomb_load_clunk",
                              "bomb_drop",
                              "bomb_explosion",
                              "collision_heavy_main",
                              "crash_fatal_primary",
                              "engine_loop_primary",
                              "engine_start_followthrough",
                              "gun_fire_primary",
                              "gun_fire_empty",
                              "impact_variant_a",
                              "impact_variant_b",
                              "impact_variant_c",
                              "impact_variant_d",
                              "impact_variant_e",
                              "impact_variant_f",
                              "impact_variant_g",
                              "impact_variant_h",
                              "wheel_squeak"};
// Base names of the sheet images, which must equal the sheet ids in content_glyphs.cpp.
const char* const kGlyphSheets[] = {"avionics_micro",         "avionics_small",     "avionics_medium",
                                    "avionics_large_numeric", "compass_mechanical", "panel_stencil",
                                    "cockpit_icons",          "bomb_loadout_icons", "kill_skull"};

// Goes by the prefix alone: gun_fire_empty and impact_variant_c become primary_wav, while
// engine_loop_primary starts with neither prefix and stays a plain sample despite its ending.
bool is_primary_wav(std::string_view name) {
  return name.starts_with("gun_fire_") || name.starts_with("impact_variant_");
}

}  // namespace

// A newly generated file needs an add call here to be listed, because the builder looks up the
// names it is given and does not walk the map.
std::string build_manifest_json(const std::map<std::string, std::vector<std::uint8_t>>& files) {
  ManifestBuilder m(files);
  for (const char* t : kTypes) {
    const std::string dir = fmt::format("assets/aircraft/{}/", t);
    // Pairs the use name in the asset id with the base name of the files, as the two differ. For
    // type_a, mesh_mid is taken from aircraft_type_a_mesh_near_small.obj and .mtl, while
    // mesh_shadow carries no type in its file name and is told apart by the folder.
    const std::pair<const char*, std::string> meshes[] = {{"mesh_mid", fmt::format("aircraft_{}_mesh_near_small", t)},
                                                          {"mesh_near", fmt::format("aircraft_{}_mesh_near", t)},
                                                          {"mesh_shadow", "mesh_shadow"}};
    for (const auto& [use, file] : meshes) {
      m.add(fmt::format("aircraft/{}/{}", t, use), "aircraft", "mesh",
            {{"mesh_obj", dir + file + ".obj", "obj"}, {"mesh_mtl", dir + file + ".mtl", "mtl"}},
            fmt::format("Aircraft {} {} geometry and colours.", t, use));
    }
  }
  for (const char* t : kTypes) {
    for (const char* o : kOverlays) {
      m.add(fmt::format("aircraft/{}/view_overlay_{}", t, o), "aircraft", "overlay_bitmap",
            {{"bitmap", fmt::format("assets/aircraft/{}/view_overlay_{}.png", t, o), "png"}},
            fmt::format("Cockpit frame of aircraft {} for the {} view.", t, o));
    }
  }
  for (const char* a : kAudio) {
    m.add(fmt::format("audio/{}", a), "audio", "audio_sample",
          {{is_primary_wav(a) ? "primary_wav" : "sample", fmt::format("assets/audio/{}.wav", a), "wav"}},
          fmt::format("Synthesised sound: {}.", a));
  }
  m.add("shared/palette_main_8bit", "shared", "palette",
        {{"palette_bin", "assets/shared/palette_main_8bit.bin", "bin"},
         {"palette_json", "assets/shared/palette_main_8bit.json", "json"}},
        "The 256-colour world palette the terrain materials index.");
  {
    // The glyph set is a single asset of 19 files: a core and a glow picture for each of nine
    // sheets, then the metrics that describe their cells.
    std::vector<FileSpec> sheets;
    for (const char* s : kGlyphSheets) {
      sheets.push_back({"glyph_sheet", fmt::format("assets/ui/cockpit_glyphs/{}_core.png", s), "png"});
      sheets.push_back({"glyph_sheet", fmt::format("assets/ui/cockpit_glyphs/{}_glow.png", s), "png"});
    }
    sheets.push_back({"metrics_json", "assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json", "json"});
    m.add("ui/cockpit_glyphs", "ui", "bitmap_font", sheets, "Cockpit glyph sheets with their cell metrics.",
          {{"runtime_usage", {"cockpit_displays"}}, {"tags", {"cockpit", "glyphs", "ui"}}});
  }
  // A structure and its shadow are separate assets, each with its own geometry and material file.
  for (const char* s :
       {"airfield_structure_a", "airfield_structure_a_shadow", "airfield_structure_b", "airfield_structure_b_shadow"}) {
    m.add(fmt::format("world/{}", s), "world", "mesh",
          {{"mesh_obj", fmt::format("assets/world/{}.obj", s), "obj"},
           {"mesh_mtl", fmt::format("assets/world/{}.mtl", s), "mtl"}},
          fmt::format("Airfield structure mesh {}.", s));
  }
  m.add("world/canonical_definition", "world", "metadata",
        {{"world_definition", "assets/world/canonical_world.json", "json"}}, "The world definition.");
  m.add("world/canonical_terrain_diagonal", "world", "raw_binary",
        {{"terrain_diagonal_selector", "assets/world/canonical_terrain_diagonal.bin", "bin"}},
        "Diagonal selector of every terrain cell.");
  m.add("world/canonical_terrain_heights", "world", "raw_binary",
        {{"height_samples", "assets/world/canonical_terrain_heights.bin", "bin"}},
        "Terrain heights in millimetres, 641 by 481 samples.");
  m.add("world/canonical_terrain_tri_a", "world", "raw_binary",
        {{"terrain_tri_byte_a", "assets/world/canonical_terrain_tri_a.bin", "bin"}},
        "Material of the first triangle of every terrain cell.");
  m.add("world/canonical_terrain_tri_b", "world", "raw_binary",
        {{"terrain_tri_byte_b", "assets/world/canonical_terrain_tri_b.bin", "bin"}},
        "Material of the second triangle of every terrain cell.");
  m.add("world/canonical_world_scale_contract", "world", "metadata",
        {{"world_scale_contract", "assets/world/world_scale_contract.json", "json"}},
        "Real-world sizes of the meshes and the airfield layout.");
  m.add("world/canonical_rivers", "world", "metadata",
        {{"river_network", "assets/world/canonical_rivers.json", "json"}}, "River centre lines of the world.");

  OJson aircraft = OJson::array();
  for (const char* t : kTypes) {
    OJson bindings = OJson::object();
    // Each key is also the last part of an asset id, so mesh_near of type_a points to
    // aircraft/type_a/mesh_near. The ids are formed as text and not looked up, so a renamed use
    // has to change both here and in the add calls above.
    for (const char* use : {"mesh_near", "mesh_mid", "mesh_shadow", "view_overlay_forward", "view_overlay_left",
                            "view_overlay_right", "view_overlay_rear_down"}) {
      bindings[use] = fmt::format("aircraft/{}/{}", t, use);
    }
    aircraft.push_back({{"aircraft_id", fmt::format("aircraft/{}", t)},
                        {"bindings", std::move(bindings)},
                        {"notes", fmt::format("Meshes and cockpit overlays of aircraft {}.", t)}});
  }
  OJson audio_ids = OJson::array();
  for (const char* a : kAudio) audio_ids.push_back(fmt::format("audio/{}", a));
  // The time stamp is a literal and not the clock, which keeps the text the same for the same
  // files. The ui, world and audio profiles are each an array of one object, hence the extra pair
  // of braces.
  const OJson doc = {
      {"schema_version", "runtime_asset_bundle_manifest_v1"},
      {"bundle_id", "release_candidate_09"},
      {"bundle_version", "v9"},
      {"generated_at_utc", "2026-08-06T18:11:25Z"},
      {"asset_root", "assets"},
      {"notes",
       {"Built-in content bundle of the client, generated at build time.",
        "Meshes are in centimetres; the world scale contract gives their real sizes.",
        "Terrain: 641 by 481 samples 150 m apart, heights in millimetres.",
        "Sounds are 16-bit mono PCM; the engine loop repeats without a seam."}},
      {"assets", m.assets()},
      {"profiles",
       {{"aircraft", std::move(aircraft)},
        {"ui",
         {{{"profile_id", "ui/cockpit_glyphs"},
           {"asset_ids", {"ui/cockpit_glyphs"}},
           {"notes", "Glyph sheets of the cockpit displays."}}}},
        {"world",
         {{{"profile_id", "world/canonical"},
           {"asset_ids",
            {"world/canonical_definition", "world/canonical_world_scale_contract", "world/canonical_terrain_heights",
             "world/canonical_terrain_tri_a", "world/canonical_terrain_tri_b", "world/canonical_terrain_diagonal"}},
           {"notes", "The world definition, its scale contract and terrain planes."}}}},
        {"audio",
         {{{"profile_id", "audio/release_mix"},
           {"asset_ids", std::move(audio_ids)},
           {"notes", "Every sound sample of the release."}}}}}}};
  return doc.dump(2) + "\n";
}

}  // namespace tavu::assets::builtin
