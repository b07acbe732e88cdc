// The cockpit glyph manifest document: the glyph sheets, each with its core
// and glow image paths and its table of glyph cells.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::client_assets {

namespace json = tavu::json;

// One glyph's cell in its sheet. load_cockpit_glyph_sheets copies entries unchanged and does not
// compare the cell with the image's size.
struct CockpitGlyphManifestEntry {
  std::array<std::int32_t, 4> cell_px{};  // x, y, width, height
  std::int32_t advance_px = 0;
  bool operator==(const CockpitGlyphManifestEntry&) const = default;
};

struct CockpitGlyphSheetManifest {
  // Serves as the lookup key for the two icon sheets only; a member of `sheets` is keyed by its
  // name in that map, even where this id differs.
  std::string sheet_id;
  std::string core_path;
  std::string glow_path;
  std::map<std::string, CockpitGlyphManifestEntry> glyphs;
  std::int32_t recommended_tracking_px = 0;
  bool operator==(const CockpitGlyphSheetManifest&) const = default;
};

// Each member may be empty on its own, but load_cockpit_glyph_sheets fails when none of the three
// supplies a sheet.
struct CockpitGlyphManifest {
  std::map<std::string, CockpitGlyphSheetManifest> sheets;
  std::optional<CockpitGlyphSheetManifest> icons;
  std::optional<CockpitGlyphSheetManifest> bomb_loadout_icons;
  bool operator==(const CockpitGlyphManifest&) const = default;
};

constexpr auto json_descriptor(json::For<CockpitGlyphManifestEntry>) {
  using R = CockpitGlyphManifestEntry;
  return json::record<R>("CockpitGlyphManifestEntry", json::required("cell_px", &R::cell_px),
                         json::required("advance_px", &R::advance_px));
}

constexpr auto json_descriptor(json::For<CockpitGlyphSheetManifest>) {
  using R = CockpitGlyphSheetManifest;
  // The loader decodes both images of each sheet, hence two required paths; the glyph table
  // defaults to empty and the tracking to 0.
  return json::record<R>("CockpitGlyphSheetManifest", json::required("sheet_id", &R::sheet_id),
                         json::required("core_path", &R::core_path), json::required("glow_path", &R::glow_path),
                         json::defaulted("glyphs", &R::glyphs),
                         json::defaulted("recommended_tracking_px", &R::recommended_tracking_px));
}

constexpr auto json_descriptor(json::For<CockpitGlyphManifest>) {
  using R = CockpitGlyphManifest;
  // An empty object is thus a readable manifest; refusing it is left to the sheet loader.
  return json::record<R>("CockpitGlyphManifest", json::defaulted("sheets", &R::sheets),
                         json::defaulted("icons", &R::icons),
                         json::defaulted("bomb_loadout_icons", &R::bomb_loadout_icons));
}

// The document's bytes in, the manifest or the JSON reader's error out.
json::Result<CockpitGlyphManifest> read_cockpit_glyph_manifest(std::span<const std::uint8_t> bytes);

}  // namespace tavu::client_assets
