// The client's read-only asset set, loaded once at start: the world with its
// rivers, the placed world structures, every aircraft profile's meshes and
// overlays, the bomb body, the cockpit glyph sheets and the scale contract,
// plus the one-line status summary.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "assets/canonical_world.h"
#include "assets/world_scale_contract.h"
#include "client/assets/client_asset_error.h"
#include "client/assets/glyph_sheets.h"
#include "client/assets/overlay_bitmap.h"
#include "client/assets/river_network.h"
#include "client/assets/scaled_mesh.h"
#include "client/assets/world_placement.h"

namespace tavu::client_assets {

struct LoadedWorld {
  assets::CanonicalWorld canonical_world;            // flatten zones rebuilt against the contract
  std::optional<std::vector<RiverPolyline>> rivers;  // none without a river network file
};

struct AircraftAssetSet {
  std::optional<OverlayBitmap> overlay_forward;
  std::optional<OverlayBitmap> overlay_left;
  std::optional<OverlayBitmap> overlay_right;
  std::optional<OverlayBitmap> overlay_rear_down;
  std::string mesh_near_asset_id;
  std::string mesh_mid_asset_id;
  std::string mesh_shadow_asset_id;
  std::string overlay_forward_asset_id;
  ScaledMesh mesh_near;
  ScaledMesh mesh_mid;
  ScaledMesh mesh_shadow;
  std::optional<std::string> overlay_forward_sha256;
};

struct ClientAssetSet {
  std::optional<CockpitGlyphSheetMap> cockpit_glyph_sheets;
  std::string bundle_id;
  std::vector<WorldObjectPlacement> world_objects;
  std::string summary_line;
  std::optional<LoadedWorld> world;
  std::optional<assets::WorldScaleContractDefinition> scale_contract;
  std::optional<ScaledMesh> bomb_body;
  std::map<std::string, AircraftAssetSet, std::less<>> aircraft;

  // The assets flag the frame composer reads: the glyph sheets loaded.
  bool has_cockpit_glyph_sheets() const { return cockpit_glyph_sheets.has_value(); }
};

// Where the cockpit glyph contract lines go; standard error when empty.
using AssetEventSink = std::function<void(std::string_view line)>;

inline constexpr std::string_view kBombBodyAssetId = "aircraft/ordnance/bomb_body";

// Loads everything once; any required step's failure ends it with its error.
ClientAssetResult<ClientAssetSet> load_client_assets(const assets::AssetBundleSource& source,
                                                     const AssetEventSink& events = {});

// The set of that aircraft id, else the default profile's, else the smallest id.
const AircraftAssetSet* find_aircraft_assets(const ClientAssetSet& set, std::string_view aircraft_id);

// The contract's layout family assigned to an airfield, or none.
const assets::WorldFieldLayoutDefinition* find_field_layout(const ClientAssetSet& set, std::string_view field_id);

const CockpitGlyphSheet* find_cockpit_glyph_sheet(const CockpitGlyphSheetMap& sheets, std::string_view key);

// Exact-key lookup in any text-keyed table of asset records.
template <class Map>
const typename Map::mapped_type* find_world_mesh(const Map& table, std::string_view key) {
  const auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace tavu::client_assets
