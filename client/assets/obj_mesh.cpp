/*
 * Builds a coloured mesh from an asset's OBJ and optional MTL text. The loader tries the cache,
 * then finds the files through the index, parses the materials first and passes their colours to
 * the geometry parser. Both parsers walk trimmed lines with a callback that returns false to stop,
 * leaving the reason in a shared failure string that is checked after the walk. Statements they do
 * not know are skipped.
 */
#include "client/assets/obj_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "client/assets/number_text.h"

namespace tavu::client_assets {

namespace {

// A diffuse component as a byte: clamped to 0..1, scaled, rounded half away
// from zero; NaN gives 0.
std::uint8_t colour_byte(float v) {
  // Must come first: clamp passes a NaN through, and casting it to a byte is undefined.
  if (std::isnan(v)) return 0;
  const float clamped = std::clamp(v, 0.0f, 1.0f);
  // For example, 0.5 becomes 127.5 and rounds to 128.
  const float scaled = std::round(clamped * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
}

// A face argument's vertex number: the part before the first '/', an
// unsigned decimal with an optional '+'; none for anything else or 0.
std::optional<std::uint32_t> face_index(std::string_view argument) {
  // Without a slash the whole argument is taken, as substr accepts npos as its length.
  const auto slash = argument.find('/');
  std::string_view digits = argument.substr(0, slash);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value cannot wrap however long the text is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // File numbers start at 1 and the result at 0, so "7/2/5" gives 6; subtracting from 0 would
  // wrap.
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(value - 1);
}

// Identifies an outline edge regardless of direction: 3-7 and 7-3 share a key. The colour is part
// of it, so an edge shared by faces of two colours is kept once for each.
struct EdgeKey {
  std::uint32_t low;
  std::uint32_t high;
  std::uint32_t colour;
  bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
  std::size_t operator()(const EdgeKey& k) const {
    // Packs both indices into one 64-bit word before mixing. Collisions cost only time, since
    // equality decides whether two edges match.
    std::uint64_t h = (std::uint64_t{k.low} << 32 | k.high) * 0x9E3779B97F4A7C15ULL;
    h ^= std::uint64_t{k.colour} * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

}  // namespace

std::expected<MaterialTable, std::string> parse_mtl_text(std::string_view text) {
  MaterialTable table;
  // Empty until the first "newmtl" line; a "Kd" line before that is skipped without being checked.
  std::optional<std::string> current;
  std::vector<std::string_view> args;
  std::string failure;
  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.empty() || line.front() == '#') return true;
    if (line.size() >= 7 && line.starts_with("newmtl ")) {
      current = std::string(trim_white_space(line.substr(7)));
      return true;
    }
    if (line.size() < 3 || !line.starts_with("Kd ")) return true;
    if (!current) return true;
    split_arguments(line.substr(3), args);
    if (args.size() != 3) {
      failure = "invalid Kd line: " + std::string(line);
      return false;
    }
    std::uint8_t bytes[3];
    for (std::size_t i = 0; i < 3; ++i) {
      auto v = parse_f32(args[i]);
      if (!v) {
        failure = "invalid material component " + std::string(args[i]) + ": " + v.error();
        return false;
      }
      bytes[i] = colour_byte(*v);
    }
    // A repeated colour for the same material overwrites the earlier one. "Kd 0.5 0 1" is stored
    // as 128, 0, 255 with full alpha.
    table.insert_or_assign(*current, Rgba8{bytes[0], bytes[1], bytes[2], 255});
    return true;
  });
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return table;
}

std::expected<MeshAsset, std::string> parse_obj_text(std::string_view text, const MaterialTable& materials) {
  constexpr float kMax = std::numeric_limits<float>::max();
  MeshAsset mesh;
  std::vector<ModelPosition> vertices;
  std::unordered_set<EdgeKey, EdgeKeyHash> edge_set;
  Rgba8 colour = kDefaultMeshColour;
  // The bounds start inverted, so the first ordinary vertex replaces both ends.
  float min_x = kMax, min_y = kMax, min_z = kMax;
  float max_x = -kMax, max_y = -kMax, max_z = -kMax;
  float radius = 0;
  std::vector<std::string_view> args;
  std::vector<std::uint32_t> face;
  std::string failure;

  for_each_trimmed_line(text, [&](std::string_view line) {
    if (line.size() <= 1 || line.front() == '#') return true;
    if (line.starts_with("v ")) {
      split_arguments(line.substr(2), args);
      // Exactly three values are accepted; a fourth one fails the whole mesh.
      if (args.size() != 3) {
        failure = "invalid vertex line: " + std::string(line);
        return false;
      }
      float values[3];
      for (std::size_t i = 0; i < 3; ++i) {
        auto v = parse_f32(args[i]);
        if (!v) {
          failure = "invalid vertex component " + std::string(args[i]) + ": " + v.error();
          return false;
        }
        values[i] = *v;
      }
      // Reorders the axes: "v 1 2 3" becomes x 3, y 1, z 2. Bounds, radius and faces all use this
      // order.
      const ModelPosition p{values[2], values[0], values[1]};
      vertices.push_back(p);
      // Comparisons never let a NaN replace a number.
      if (p.x < min_x) min_x = p.x;
      if (p.x > max_x) max_x = p.x;
      if (p.y < min_y) min_y = p.y;
      if (p.y > max_y) max_y = p.y;
      if (p.z < min_z) min_z = p.z;
      if (p.z > max_z) max_z = p.z;
      const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      if (length > radius) radius = length;
      return true;
    }
    if (line.size() >= 7 && line.starts_with("usemtl ")) {
      const auto it = materials.find(trim_white_space(line.substr(7)));
      // An unknown material falls back to the default colour rather than keeping the previous one.
      colour = it == materials.end() ? kDefaultMeshColour : it->second;
      return true;
    }
    if (!line.starts_with("f ")) return true;
    split_arguments(line.substr(2), args);
    face.clear();
    for (const auto arg : args)
      if (auto i = face_index(arg)) face.push_back(*i);
    // Unreadable arguments were dropped above, so the face may be shorter than its line. Two
    // vertices still give an edge, but no triangle.
    if (face.size() < 2) return true;
    // Only vertices read so far count, so a face cannot refer to one defined further down the
    // file.
    const std::size_t count = vertices.size();
    const std::uint32_t word = colour.word();
    for (std::size_t k = 0; k < face.size(); ++k) {
      const std::uint32_t i0 = face[k];
      // The modulo closes the outline from the last vertex back to the first.
      const std::uint32_t i1 = face[(k + 1) % face.size()];
      if (i0 >= count || i1 >= count) continue;
      // Only the first sighting adds an edge, which keeps first appearance order and that face's
      // direction.
      if (edge_set.insert(EdgeKey{std::min(i0, i1), std::max(i0, i1), word}).second)
        mesh.edges.push_back(MeshEdge{vertices[i0], vertices[i1], colour});
    }
    // Fans out from the first vertex: four vertices 0 to 3 give 0-1-2 and 0-2-3. Triangles are not
    // checked for duplicates.
    for (std::size_t k = 1; k + 1 < face.size(); ++k) {
      const std::uint32_t a = face[0], b = face[k], c = face[k + 1];
      if (a < count && b < count && c < count)
        mesh.triangles.push_back(MeshTriangle{vertices[a], vertices[b], vertices[c], colour});
    }
    return true;
  });
  if (!failure.empty()) return std::unexpected(std::move(failure));

  // A mesh without vertices measures 1 (not the untouched bounds' infinity),
  // so the scale checks and the summary see a finite size.
  float extent = 1.0f;
  if (!vertices.empty()) {
    // Starting from 1 keeps small meshes at an extent of 1: sides 0.2, 0.5 and 0.3 leave it
    // unchanged.
    for (const float side : {std::fabs(max_x - min_x), std::fabs(max_y - min_y), std::fabs(max_z - min_z)})
      if (side > extent) extent = side;
    mesh.min_z = min_z;
  }
  mesh.extent = extent;
  mesh.radius = radius;
  return mesh;
}

ClientAssetResult<MeshAsset> load_obj_mesh(const assets::AssetBundleSource& source, const AssetIndex& index,
                                           MeshCache& cache, std::string_view asset_id) {
  std::string key = asset_key(asset_id);
  // Looked up under the normalised key, so different spellings of one id share an entry.
  if (const auto hit = cache.find(key); hit != cache.end()) return hit->second;
  const auto found = index.find(key);
  if (found == index.end())
    return std::unexpected(ClientAssetError::parse(display_path(source, key), "missing asset entry"));
  const assets::AssetEntry& entry = *found->second;
  const auto* obj = first_file_with_role(entry, "mesh_obj");
  if (obj == nullptr)
    return std::unexpected(ClientAssetError::parse(display_path(source, key), "mesh asset missing OBJ"));
  auto obj_text = assets::read_bundle_asset_text(source, obj->path);
  if (!obj_text) return std::unexpected(ClientAssetError::read(display_path(source, obj->path), obj_text.error()));
  MaterialTable materials;
  // The material file is optional, and without one every face gets the default colour. If listed,
  // it must read and parse, or the load fails.
  if (const auto* mtl = first_file_with_role(entry, "mesh_mtl")) {
    auto mtl_text = assets::read_bundle_asset_text(source, mtl->path);
    if (!mtl_text) return std::unexpected(ClientAssetError::read(display_path(source, mtl->path), mtl_text.error()));
    auto table = parse_mtl_text(*mtl_text);
    if (!table) return std::unexpected(ClientAssetError::parse(display_path(source, mtl->path), table.error()));
    materials = std::move(*table);
  }
  auto mesh = parse_obj_text(*obj_text, materials);
  if (!mesh) return std::unexpected(ClientAssetError::parse(display_path(source, obj->path), mesh.error()));
  // Stores a copy, since the mesh itself is moved out to the caller next. Failures return earlier
  // and are not cached, so another request tries again.
  cache.emplace(std::move(key), *mesh);
  return std::move(*mesh);
}

}  // namespace tavu::client_assets
