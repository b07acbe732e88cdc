// Cockpit glyph sheets: every sheet of the glyph manifest with its decoded
// core and glow images and its glyph cells, keyed by sheet key.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/glyph_manifest.h"
#include "client/assets/png_decode.h"

namespace tavu::client_assets {

inline constexpr std::string_view kCockpitGlyphManifestPath = "assets/ui/cockpit_glyphs/cockpit_glyphs_manifest.json";

struct CockpitGlyphSheet {
  RgbaImage core;
  RgbaImage glow;
  std::map<std::string, CockpitGlyphManifestEntry, std::less<>> glyphs;
  std::int32_t recommended_tracking_px = 0;
  bool operator==(const CockpitGlyphSheet&) const = default;
};

using CockpitGlyphSheetMap = std::map<std::string, CockpitGlyphSheet, std::less<>>;

// Reads the manifest at its fixed path and decodes both images of every
// sheet; at least one sheet on success.
ClientAssetResult<CockpitGlyphSheetMap> load_cockpit_glyph_sheets(const assets::AssetBundleSource& source);

// The names of the list, in list order, that the glyph table lacks.
std::vector<std::string> missing_glyph_names(
    const std::map<std::string, CockpitGlyphManifestEntry, std::less<>>& glyphs,
    std::span<const std::string_view> names);

}  // namespace tavu::client_assets
