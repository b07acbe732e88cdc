/*
 * Turns the glyph manifest into decoded sheets ready for lookup. The manifest is read and parsed
 * first, its regular and icon sheets are then lined up in one work list, and a single loop decodes
 * the images and fills the result map. The first failure ends the load, so a caller gets the whole
 * set or an error.
 */
#include "client/assets/glyph_sheets.h"

#include <utility>

#include "support/try.h"

namespace tavu::client_assets {

namespace {

// Borrows both pointers from the parsed manifest, which must stay alive and unmodified until the
// decoding loop ends.
struct WorkItem {
  const std::string* key;
  const CockpitGlyphSheetManifest* sheet;
};

}  // namespace

ClientAssetResult<CockpitGlyphSheetMap> load_cockpit_glyph_sheets(const assets::AssetBundleSource& source) {
  // Used in error messages only; the read itself takes the fixed path.
  const std::string manifest_path = display_path(source, kCockpitGlyphManifestPath);
  auto bytes = assets::read_bundle_asset_bytes(source, kCockpitGlyphManifestPath);
  if (!bytes) return std::unexpected(ClientAssetError::read(manifest_path, bytes.error()));
  auto manifest = read_cockpit_glyph_manifest(*bytes);
  if (!manifest) return std::unexpected(ClientAssetError::parse(manifest_path, manifest.error().display()));

  // Sheets by member name, then the icon sheets by their own ids; a later
  // item replaces an earlier one of the same key.
  std::vector<WorkItem> work;
  for (const auto& [name, sheet] : manifest->sheets) work.push_back({&name, &sheet});
  if (manifest->icons) work.push_back({&manifest->icons->sheet_id, &*manifest->icons});
  if (manifest->bomb_loadout_icons)
    work.push_back({&manifest->bomb_loadout_icons->sheet_id, &*manifest->bomb_loadout_icons});

  CockpitGlyphSheetMap sheets;
  // A sheet that a later item replaces is still decoded, so a bad image in it fails the load all
  // the same.
  for (const WorkItem& item : work) {
    auto core = decode_png_asset(source, item.sheet->core_path);
    if (!core) return support::forward_error(core);
    auto glow = decode_png_asset(source, item.sheet->glow_path);
    if (!glow) return support::forward_error(glow);
    CockpitGlyphSheet sheet{std::move(*core), std::move(*glow), {}, item.sheet->recommended_tracking_px};
    // Copied as a range because the two maps differ in comparator type; the sheet's one allows
    // lookup by string_view.
    sheet.glyphs.insert(item.sheet->glyphs.begin(), item.sheet->glyphs.end());
    sheets.insert_or_assign(*item.key, std::move(sheet));
  }
  if (sheets.empty())
    return std::unexpected(ClientAssetError::parse(manifest_path, "cockpit glyph manifest contains no sheets"));
  return sheets;
}

// A name listed twice and absent is reported twice.
std::vector<std::string> missing_glyph_names(
    const std::map<std::string, CockpitGlyphManifestEntry, std::less<>>& glyphs,
    std::span<const std::string_view> names) {
  std::vector<std::string> missing;
  for (const auto name : names)
    if (glyphs.find(name) == glyphs.end()) missing.emplace_back(name);
  return missing;
}

}  // namespace tavu::client_assets
