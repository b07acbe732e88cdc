/*
 * Turns an asset bundle's manifest and files into a world in memory, or into an error that says
 * which step failed and on what. Both public loads first choose a world profile and then search
 * its assets for a file by role; a bundle without world profiles gives an empty optional, not an
 * error. The world definition is parsed before any terrain or palette file is read, because it
 * names those assets and gives the grid size their lengths are checked against. The first failure
 * ends the load, so a caller never receives a partly filled world. Nothing is cached here: each
 * load asks for the manifest again.
 */
#include "assets/world_loader.h"

#include <fmt/format.h>

#include "assets/payload_decoders.h"
#include "support/try.h"

namespace tavu::assets {
namespace {

using Kind = WorldAssetError::Kind;

WorldAssetError error(Kind kind) {
  WorldAssetError e;
  e.kind = kind;
  return e;
}

// Also used when a declared path cannot be normalised, so Kind::ReadFile does not imply that a
// file was opened.
WorldAssetError read_error(std::filesystem::path path, std::string message) {
  WorldAssetError e = error(Kind::ReadFile);
  e.path = std::move(path);
  e.message = std::move(message);
  return e;
}

// What the id names depends on the kind: the profile for ProfileWithoutWorldDefinition, an asset
// for the others.
WorldAssetError id_error(Kind kind, std::string_view id) {
  WorldAssetError e = error(kind);
  e.id = std::string(id);
  return e;
}

// Actual comes before expected, and both have the same type, so swapped arguments would compile
// and only show up as a wrong message. The unit of expected depends on the kind: samples for
// SamplePayloadSize, bytes for the rest.
WorldAssetError size_error(Kind kind, std::filesystem::path path, std::uint64_t actual, std::uint64_t expected) {
  WorldAssetError e = error(kind);
  e.path = std::move(path);
  e.actual = actual;
  e.expected = expected;
  return e;
}

// Normalises and reads a declared bundle file; a failure names the file by
// the root joined with the path as declared (normalisation) or normalised (read).
WorldResult<std::vector<std::uint8_t>> read_declared_file(const AssetBundleSource& source, std::string_view declared) {
  auto normalized = normalize_bundle_path(declared);
  if (!normalized) return std::unexpected(read_error(bundle_join_path(source, declared), normalized.error()));
  auto bytes = read_bundle_asset_bytes(source, *normalized);
  if (!bytes) return std::unexpected(read_error(bundle_join_path(source, *normalized), bytes.error()));
  return std::move(*bytes);
}

// The world profile: the one called "world/canonical", else the first; none
// without world profiles.
WorldResult<std::optional<std::pair<AssetBundleManifest, ProfileBinding>>> choose_world_profile(
    const AssetBundleSource& source) {
  auto manifest = load_bundle_manifest(source);
  if (!manifest) {
    WorldAssetError e = error(Kind::Manifest);
    // The manifest's own error is kept whole, and display() later passes its text through
    // unchanged.
    e.manifest = std::move(manifest.error());
    return std::unexpected(std::move(e));
  }
  const std::vector<ProfileBinding>& world = manifest->profiles.world;
  // Success with nothing in it. Callers therefore test twice: the result itself for an error, then
  // the optional for a missing profile.
  if (world.empty()) return std::nullopt;
  // The first profile is the fallback and is replaced only by an exact id match: of "a",
  // "world/canonical" and "b" the second is taken, of "a" and "b" the first.
  const ProfileBinding* chosen = &world.front();
  for (const ProfileBinding& p : world)
    if (p.profile_id == "world/canonical") {
      chosen = &p;
      break;
    }
  // chosen points into the manifest, which the next statement moves from. Copying the profile
  // first keeps it independent of that storage.
  ProfileBinding profile = *chosen;
  return std::make_optional(std::make_pair(std::move(*manifest), std::move(profile)));
}

// The first file of the given role among the profile's assets, in the order
// of its asset ids and then of the manifest.
const AssetFileEntry* find_profile_file(const AssetBundleManifest& manifest, const ProfileBinding& profile,
                                        std::string_view role) {
  // The profile's order outranks the manifest's: with ids b, a and a manifest listing a, b, a
  // matching file in b wins. An asset without the role does not stop the search. The returned
  // pointer refers into the manifest, which must outlive it.
  for (const std::string& id : profile.asset_ids)
    for (const AssetEntry& asset : manifest.assets)
      if (asset.asset_id == id)
        if (const AssetFileEntry* file = find_file_with_role(asset, role)) return file;
  // The callers read null differently: load_canonical_world reports an error,
  // load_world_scale_contract takes it as no contract.
  return nullptr;
}

// Unlike read_declared_file, this hands the path to the bundle reader as declared, so a failure
// also names the file by its declared path.
WorldResult<std::string> read_declared_text(const AssetBundleSource& source, std::string_view declared) {
  auto text = read_bundle_asset_text(source, declared);
  if (!text) return std::unexpected(read_error(bundle_join_path(source, declared), std::move(text.error())));
  return std::move(*text);
}

WorldAssetError parse_error(const AssetBundleSource& source, std::string_view declared, const json::Error& e) {
  WorldAssetError out = error(Kind::ParseFile);
  out.path = bundle_join_path(source, declared);
  out.message = e.display();
  return out;
}

}  // namespace

std::string WorldAssetError::display() const {
  // There is no default case, which lets the compiler warn when a new kind has no message here;
  // the return after the switch covers a value outside the enum.
  switch (kind) {
    case Kind::Manifest: return manifest ? manifest->display() : std::string();
    case Kind::ReadFile: return fmt::format("failed to read world asset file {}: {}", path.string(), message);
    case Kind::ParseFile: return fmt::format("failed to parse world asset file {}: {}", path.string(), message);
    case Kind::ProfileWithoutWorldDefinition:
      return fmt::format("world profile {} does not reference an asset with a world_definition file", id);
    case Kind::MissingAsset: return fmt::format("world definition points to missing asset {}", id);
    case Kind::HeightSamplesFileMissing:
      return fmt::format("terrain height asset {} is missing a height_samples file", id);
    case Kind::MaterialFileMissing: return fmt::format("terrain material asset {} is missing a {} file", id, plane);
    case Kind::PaletteFileMissing: return fmt::format("palette asset {} is missing a palette_bin file", id);
    case Kind::UnsupportedSampleFormat:
      // For this kind, message holds the rejected format name and not an error text.
      return fmt::format("unsupported terrain sample format {} in {}", message, path.string());
    case Kind::SamplePayloadSize:
      // The two numbers have different units: a 20-byte file for a 3 by 2 grid reads "has 20 bytes
      // but expected 6 i32 samples", where 24 bytes would have matched.
      return fmt::format("terrain sample payload {} has {} bytes but expected {} i32 samples", path.string(), actual,
                         expected);
    case Kind::BytePlaneSize:
      return fmt::format("terrain {} byte plane {} has {} bytes but expected {} bytes", plane, path.string(), actual,
                         expected);
    case Kind::PaletteSize:
      return fmt::format("palette payload {} has {} bytes but expected {} bytes", path.string(), actual, expected);
  }
  return {};
}

WorldResult<std::vector<std::int32_t>> load_terrain_height_samples(const AssetBundleSource& source,
                                                                   std::string_view path,
                                                                   const WorldTerrainDefinition& terrain) {
  const std::filesystem::path full = bundle_join_path(source, path);
  // Checked before the file is read, so an unsupported format is reported even when the file is
  // missing as well.
  if (terrain.sample_format != "i32_le") {
    WorldAssetError e = error(Kind::UnsupportedSampleFormat);
    e.message = terrain.sample_format;
    e.path = full;
    return std::unexpected(std::move(e));
  }
  auto bytes = read_bundle_asset_bytes(source, path);
  if (!bytes) return std::unexpected(read_error(full, std::move(bytes.error())));
  // The document's grid size is checked against the file before it decides
  // any allocation.
  const std::uint64_t samples = std::uint64_t{terrain.width} * terrain.height;
  std::uint64_t expected_bytes = 0;
  // The step from samples to bytes can still overflow: 2^31 by 2^31 samples are 2^62, and four
  // times that wraps to 0, which an empty file would match. Overflow is therefore treated as a
  // size mismatch.
  if (__builtin_mul_overflow(samples, std::uint64_t{4}, &expected_bytes) || bytes->size() != expected_bytes)
    return std::unexpected(size_error(Kind::SamplePayloadSize, full, bytes->size(), samples));
  return decode_height_samples(*bytes);
}

WorldResult<std::vector<std::uint8_t>> load_terrain_byte_plane(const AssetBundleSource& source,
                                                               const std::vector<AssetEntry>& assets,
                                                               const std::optional<std::string>& asset_id,
                                                               std::string_view plane, std::uint64_t expected_bytes) {
  // A plane the definition does not name is a success with an empty vector, whereas a named one
  // must exist and have the exact size.
  if (!asset_id) return std::vector<std::uint8_t>{};
  const AssetEntry* asset = find_asset(assets, *asset_id);
  if (asset == nullptr) return std::unexpected(id_error(Kind::MissingAsset, *asset_id));
  // Two spellings of the role are accepted, for example "tri_byte_a" and "terrain_tri_byte_a".
  // Neither is preferred: the first file in the asset's list with either one is used.
  const std::string long_form = fmt::format("terrain_{}", plane);
  const AssetFileEntry* file = nullptr;
  for (const AssetFileEntry& f : asset->files)
    if (f.role == plane || f.role == long_form) {
      file = &f;
      break;
    }
  if (file == nullptr) {
    WorldAssetError e = id_error(Kind::MaterialFileMissing, asset->asset_id);
    e.plane = std::string(plane);
    return std::unexpected(std::move(e));
  }
  auto bytes = read_declared_file(source, file->path);
  if (!bytes) return support::forward_error(bytes);
  if (bytes->size() != expected_bytes) {
    // Dereferencing the normalised path without a check relies on read_declared_file having just
    // normalised the same string successfully. Keep this after that call.
    WorldAssetError e = size_error(Kind::BytePlaneSize, bundle_join_path(source, *normalize_bundle_path(file->path)),
                                   bytes->size(), expected_bytes);
    e.plane = std::string(plane);
    return std::unexpected(std::move(e));
  }
  return std::move(*bytes);
}

WorldResult<std::vector<PaletteEntry>> load_world_palette(const AssetBundleSource& source,
                                                          const std::vector<AssetEntry>& assets,
                                                          const std::optional<std::string>& asset_id) {
  if (!asset_id) return std::vector<PaletteEntry>{};
  const AssetEntry* asset = find_asset(assets, *asset_id);
  if (asset == nullptr) return std::unexpected(id_error(Kind::MissingAsset, *asset_id));
  const AssetFileEntry* file = find_file_with_role(*asset, "palette_bin");
  if (file == nullptr) return std::unexpected(id_error(Kind::PaletteFileMissing, asset->asset_id));
  auto bytes = read_declared_file(source, file->path);
  if (!bytes) return support::forward_error(bytes);
  constexpr std::uint64_t kPaletteBytes = 768;
  // The length is tested before parsing, so parse_palette_bin is called only with exactly this
  // many bytes.
  if (bytes->size() != kPaletteBytes)
    return std::unexpected(size_error(Kind::PaletteSize, bundle_join_path(source, *normalize_bundle_path(file->path)),
                                      bytes->size(), kPaletteBytes));
  return parse_palette_bin(*bytes);
}

WorldResult<std::optional<CanonicalWorld>> load_canonical_world(const AssetBundleSource& source) {
  auto chosen = choose_world_profile(source);
  if (!chosen) return support::forward_error(chosen);
  if (!*chosen) return std::nullopt;
  // These names refer into chosen, which owns the manifest. The asset and file pointers found
  // below point there too, so chosen must stay alive and unmoved until the function returns.
  const auto& [manifest, profile] = **chosen;
  // With either list empty the search below could find nothing and would end in the same error.
  if (profile.asset_ids.empty() || manifest.assets.empty())
    return std::unexpected(id_error(Kind::ProfileWithoutWorldDefinition, profile.profile_id));
  const AssetFileEntry* definition_file = find_profile_file(manifest, profile, "world_definition");
  if (definition_file == nullptr)
    return std::unexpected(id_error(Kind::ProfileWithoutWorldDefinition, profile.profile_id));

  auto text = read_declared_text(source, definition_file->path);
  if (!text) return support::forward_error(text);
  auto definition = parse_canonical_world_definition(*text);
  if (!definition) return std::unexpected(parse_error(source, definition_file->path, definition.error()));
  // A reference into definition, used until the planes are loaded; this is why definition is moved
  // into the world only at the very end.
  const WorldTerrainDefinition& terrain = definition->terrain;

  const AssetEntry* height_asset = find_asset(manifest.assets, terrain.height_samples_asset_id);
  // The height asset is mandatory, so a missing one fails the load, unlike a plane or palette
  // whose id is left out.
  if (height_asset == nullptr) return std::unexpected(id_error(Kind::MissingAsset, terrain.height_samples_asset_id));
  const AssetFileEntry* height_file = find_file_with_role(*height_asset, "height_samples");
  if (height_file == nullptr) return std::unexpected(id_error(Kind::HeightSamplesFileMissing, height_asset->asset_id));
  // load_terrain_height_samples passes its path straight to the bundle reader, so the path is
  // normalised here first.
  auto height_path = normalize_bundle_path(height_file->path);
  if (!height_path)
    return std::unexpected(read_error(bundle_join_path(source, height_file->path), std::move(height_path.error())));

  CanonicalWorld world;
  world.terrain_grid = terrain_grid_of(terrain);
  TerrainGrid& grid = world.terrain_grid;
  auto heights = load_terrain_height_samples(source, *height_path, terrain);
  if (!heights) return support::forward_error(heights);
  grid.height_samples = std::move(*heights);

  // A plane holds one byte per grid sample, not one per square between samples: a 3 by 2 grid
  // needs 6 bytes although it encloses only 2 squares.
  const std::uint64_t cells = std::uint64_t{terrain.width} * terrain.height;
  // Each row pairs a destination in the grid with the asset id and role name to load it from. The
  // rows hold pointers, so grid and terrain must stay in place during the loop, and their order
  // decides which plane's error is reported first.
  const std::pair<std::vector<std::uint8_t>*, std::pair<const std::optional<std::string>*, std::string_view>> planes[] =
      {{&grid.tri_byte_a, {&terrain.tri_byte_a_asset_id, "tri_byte_a"}},
       {&grid.tri_byte_b, {&terrain.tri_byte_b_asset_id, "tri_byte_b"}},
       {&grid.diagonal_selector, {&terrain.diagonal_selector_asset_id, "diagonal_selector"}}};
  for (const auto& [target, what] : planes) {
    auto plane = load_terrain_byte_plane(source, manifest.assets, *what.first, what.second, cells);
    if (!plane) return support::forward_error(plane);
    *target = std::move(*plane);
  }

  auto palette = load_world_palette(source, manifest.assets, definition->presentation.palette_asset_id);
  if (!palette) return support::forward_error(palette);
  world.palette = std::move(*palette);
  // This empties definition, and with it the terrain reference and the palette id, so nothing that
  // reads them may follow.
  world.definition = std::move(*definition);
  return std::make_optional(std::move(world));
}

// Anything that merely lacks a contract, from the profile to the file role, gives none. Once a
// file with the role is found, failing to read or parse it is an error, so a broken contract is
// not mistaken for an absent one.
WorldResult<std::optional<WorldScaleContractDefinition>> load_world_scale_contract(const AssetBundleSource& source) {
  auto chosen = choose_world_profile(source);
  if (!chosen) return support::forward_error(chosen);
  if (!*chosen) return std::nullopt;
  const auto& [manifest, profile] = **chosen;
  if (profile.asset_ids.empty() || manifest.assets.empty()) return std::nullopt;
  const AssetFileEntry* file = find_profile_file(manifest, profile, "world_scale_contract");
  if (file == nullptr) return std::nullopt;
  auto text = read_declared_text(source, file->path);
  if (!text) return support::forward_error(text);
  auto contract = parse_world_scale_contract(*text);
  if (!contract) return std::unexpected(parse_error(source, file->path, contract.error()));
  return std::make_optional(std::move(*contract));
}

}  // namespace tavu::assets
