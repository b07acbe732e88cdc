// Small content bundles for the loader tests, written into a temp folder,
// and PNG files made with libpng.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "assets/bundle_source.h"

namespace tavu::client_assets::testing {

using Json = nlohmann::ordered_json;

struct PngShape {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  int bit_depth = 8;
  std::vector<std::uint8_t> samples;  // packed rows as libpng takes them
  std::vector<png_color> palette;
  std::vector<png_byte> trns;  // palette alpha entries
  bool write_rows = true;      // false: the header only (no image data)
};

inline void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

inline void png_flush_nothing(png_structp) {}

// The PNG file of that shape; an empty text when libpng refuses it.
inline std::string make_png(const PngShape& shape) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, png_append, png_flush_nothing);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!shape.palette.empty()) png_set_PLTE(png, info, shape.palette.data(), static_cast<int>(shape.palette.size()));
  if (!shape.trns.empty()) png_set_tRNS(png, info, shape.trns.data(), static_cast<int>(shape.trns.size()), nullptr);
  png_write_info(png, info);
  if (shape.write_rows) {
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    for (std::uint32_t y = 0; y < shape.height; ++y)
      png_write_row(png, const_cast<png_bytep>(shape.samples.data() + y * row_bytes));
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  if (!shape.write_rows) {
    // An empty IDAT chunk, so a reader gets past the header.
    const unsigned char chunk[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    const auto crc = static_cast<std::uint32_t>(crc32(0, chunk + 4, 4));
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk);
    for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(crc >> (8 * k)));
  }
  return out;
}

// A w x h RGBA PNG of one colour.
inline std::string solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t r = 10, std::uint8_t g = 20,
                             std::uint8_t b = 30, std::uint8_t a = 255) {
  PngShape shape;
  shape.width = w;
  shape.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) shape.samples.insert(shape.samples.end(), {r, g, b, a});
  return make_png(shape);
}

// A text with the system's path separators written as "/": the loaders join
// the bundle root with the system's separator ("\\" on Windows), and one
// expected text then serves every system.
inline std::string slashed(std::string text) {
#ifdef _WIN32
  std::ranges::replace(text, '\\', '/');
#endif
  return text;
}

// The error text of a failed result, or "ok", separators as slashed() writes them.
template <class E>
std::string error_text(const E& result) {
  if (result.has_value()) return "ok";
  if constexpr (requires { result.error().display(); })
    return slashed(result.error().display());
  else
    return slashed(std::string(result.error()));
}

inline constexpr const char* kCube = "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nv 0 0 10\nf 1 2 3 4\nf 1 2 5\n";

// A bundle built up in memory and written to a folder.
class FixtureBundle {
 public:
  std::string bundle_id = "fixture_bundle";
  Json assets = Json::array();
  Json aircraft = Json::array();
  Json world_profile_ids = Json::array();
  std::map<std::string, std::string> files;

  void add_asset(const std::string& id, const std::vector<std::pair<std::string, std::string>>& role_paths,
                 const std::optional<std::string>& sha256 = std::nullopt) {
    Json list = Json::array();
    for (const auto& [role, path] : role_paths) {
      Json f = {{"role", role}, {"path", path}, {"format", "bin"}};
      if (sha256) f["sha256"] = *sha256;
      list.push_back(f);
    }
    assets.push_back({{"asset_id", id}, {"category", "test"}, {"kind", "test"}, {"status", "ready"}, {"files", list}});
  }

  // A mesh asset with its OBJ (and MTL) at "assets/{id}.obj" / ".mtl".
  void add_mesh(const std::string& id, const std::string& obj = kCube, const std::optional<std::string>& mtl = {}) {
    std::vector<std::pair<std::string, std::string>> roles{{"mesh_obj", "assets/" + id + ".obj"}};
    files["assets/" + id + ".obj"] = obj;
    if (mtl) {
      roles.emplace_back("mesh_mtl", "assets/" + id + ".mtl");
      files["assets/" + id + ".mtl"] = *mtl;
    }
    add_asset(id, roles);
  }

  // A bitmap asset whose file is a PNG.
  void add_overlay(const std::string& id, std::uint32_t w = 4, std::uint32_t h = 3) {
    files["assets/" + id + ".png"] = solid_png(w, h);
    add_asset(id, {{"bitmap", "assets/" + id + ".png"}}, "abc123");
  }

  void add_aircraft(const std::string& aircraft_id, const std::string& mesh, const std::vector<std::string>& overlays) {
    Json b = {{"mesh_near", mesh}, {"mesh_mid", mesh}, {"mesh_shadow", mesh}};
    const char* keys[] = {"view_overlay_forward", "view_overlay_left", "view_overlay_right", "view_overlay_rear_down"};
    for (std::size_t i = 0; i < 4; ++i) b[keys[i]] = i < overlays.size() ? overlays[i] : "ui/none";
    aircraft.push_back({{"aircraft_id", aircraft_id}, {"bindings", b}});
  }

  // A world of 2 x 2 samples (cells of 1000 mm), its definition extended by
  // `extra` (fields, constructs), and a scale contract.
  void add_world(const Json& contract, const Json& extra = Json::object()) {
    add_asset("world/def", {{"world_definition", "assets/world/world.json"}});
    add_asset("world/heights", {{"height_samples", "assets/world/heights.bin"}});
    add_asset("world/contract", {{"world_scale_contract", "assets/world/contract.json"}});
    world_profile_ids = {"world/def", "world/contract", "world/heights"};
    files["assets/world/heights.bin"] = std::string(16, '\0');
    Json def = {{"schema_version", "v1"},
                {"world_id", "world/fixture"},
                {"terrain",
                 {{"width", 2},
                  {"height", 2},
                  {"cell_size_mm", 1000},
                  {"world_x_bias_mm", 500},
                  {"world_y_bias_mm", 500},
                  {"sample_format", "i32_le"},
                  {"height_samples_asset_id", "world/heights"}}},
                {"presentation",
                 {{"projection_center_px", {320, 240}},
                  {"projection_scale_px", {350, 317}},
                  {"near_band_max_mm", 1},
                  {"mid_band_max_mm", 2},
                  {"far_band_max_mm", 3},
                  {"contact_label_max_distance_mm", 4}}}};
    for (const auto& [k, v] : extra.items()) def[k] = v;
    files["assets/world/world.json"] = def.dump();
    files["assets/world/contract.json"] = contract.dump();
  }

  void write_to(const std::filesystem::path& root) const {
    Json manifest = {{"schema_version", "runtime_asset_bundle_manifest_v1"},
                     {"bundle_id", bundle_id},
                     {"bundle_version", "v1"},
                     {"generated_at_utc", "2026-01-02T03:04:05Z"},
                     {"asset_root", "assets"},
                     {"assets", assets},
                     {"profiles", {{"aircraft", aircraft}}}};
    if (!world_profile_ids.empty())
      manifest["profiles"]["world"] =
          Json::array({{{"profile_id", "world/canonical"}, {"asset_ids", world_profile_ids}}});
    write_file(root / "manifest.json", manifest.dump());
    for (const auto& [path, bytes] : files) write_file(root / path, bytes);
  }

  assets::AssetBundleSource source(const std::filesystem::path& root) const {
    write_to(root);
    return assets::directory_bundle_source(root, assets::BundleSourceKind::CommandLine);
  }

  static void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
};

// A contract entry of a mesh asset.
inline Json mesh_entry(const std::string& id, std::int32_t longest, std::uint32_t scale_milli = 1000,
                       const std::optional<std::string>& group = std::nullopt) {
  Json e = {{"asset_id", id},
            {"asset_category", "c"},
            {"semantic_role", "r"},
            {"unit_family_id", "u"},
            {"raw_extents_obj_units", {0, 0, 0}},
            {"resolved_scale_milli", scale_milli},
            {"resolved_extents_mm", {longest, longest / 2, longest / 4}},
            {"resolved_longest_mm", longest},
            {"confidence", "high"}};
  if (group) e["composition_group"] = *group;
  return e;
}

inline Json contract_with(const Json& mesh_entries) {
  return {{"schema_version", "c"}, {"world_id", "w"}, {"default_unit_family_id", "u"}, {"mesh_entries", mesh_entries}};
}

}  // namespace tavu::client_assets::testing
