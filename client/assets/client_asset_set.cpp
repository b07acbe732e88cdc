/*
 * Loads everything the client needs from one asset bundle into a single set and offers lookups on
 * the result. The manifest, scale contract, rivers and canonical world are read first; the index
 * and contract table built from them then serve the placed objects, aircraft meshes and bomb body.
 * Failures in those steps end the load with the first error, while missing overlays or cockpit
 * glyph sheets only reduce what the set holds. The summary line is composed last, from the
 * finished set.
 */
#include "client/assets/client_asset_set.h"

#include <utility>

#include <fmt/format.h>

#include "assets/flatten_zones.h"
#include "core/aircraft_profile_ids.h"
#include "client/assets/scale_contract.h"
#include "support/log.h"
#include "support/text.h"
#include "support/try.h"

namespace tavu::client_assets {

namespace {

// The river network of the bundle: none without a "river_network" file;
// otherwise the accepted polylines or the failure.
ClientAssetResult<std::optional<std::vector<RiverPolyline>>> load_rivers(const assets::AssetBundleSource& source,
                                                                         const assets::AssetBundleManifest& manifest) {
  const assets::AssetFileEntry* file = nullptr;
  for (const auto& asset : manifest.assets) {
    // The first file with the role in manifest order wins; later ones are not looked at.
    if ((file = first_file_with_role(asset, "river_network")) != nullptr) break;
  }
  if (file == nullptr) return std::optional<std::vector<RiverPolyline>>();
  // Errors carry this joined path, while the read itself takes the bundle-relative one.
  const std::string path = display_path(source, file->path);
  auto text = assets::read_bundle_asset_text(source, file->path);
  if (!text) return std::unexpected(ClientAssetError::read(path, text.error()));
  auto document = read_river_network_file(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (!document) return std::unexpected(ClientAssetError::parse(path, document.error().display()));
  auto accepted = accept_river_network(*document);
  if (!accepted) return std::unexpected(ClientAssetError::parse(path, accepted.error()));
  return std::optional<std::vector<RiverPolyline>>(std::move(*accepted));
}

// Without a sink the line goes to the support event log, so callers may pass an empty function.
void emit(const AssetEventSink& events, const std::string& line) {
  if (events)
    events(line);
  else
    support::write_event_line(line);
}

constexpr std::string_view kKillSkullGlyphs[] = {"kill_skull_closed", "kill_skull_open"};

// The kill-skull check's detail, or nothing when the sheet has both glyphs.
std::optional<std::string> kill_skull_detail(const CockpitGlyphSheetMap& sheets) {
  const auto sheet = sheets.find(std::string_view("kill_skull"));
  if (sheet == sheets.end()) return fmt::format("missing_sheet={}", "kill_skull");
  const auto missing = missing_glyph_names(sheet->second.glyphs, kKillSkullGlyphs);
  if (missing.empty()) return std::nullopt;
  std::string names;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i != 0) names += ',';
    names += missing[i];
  }
  return fmt::format("missing_glyphs={}/{}", "kill_skull", names);
}

std::size_t overlay_count(const AircraftAssetSet& set) {
  // Each overlay present adds 1: forward and left alone give 2. The braces make the first term a
  // std::size_t, so the sum is one too.
  return std::size_t{set.overlay_forward.has_value()} + set.overlay_left.has_value() + set.overlay_right.has_value() +
         set.overlay_rear_down.has_value();
}

}  // namespace

ClientAssetResult<ClientAssetSet> load_client_assets(const assets::AssetBundleSource& source,
                                                     const AssetEventSink& events) {
  auto manifest = assets::load_bundle_manifest(source);
  if (!manifest) return std::unexpected(ClientAssetError::of_manifest(std::move(manifest.error())));
  auto contract = assets::load_world_scale_contract(source);
  if (!contract) return std::unexpected(ClientAssetError::of_world(std::move(contract.error())));
  // Rivers are read before it is known whether the bundle has a world. A bad river file therefore
  // fails the load even without one, and good rivers are dropped when there is no world to hold
  // them.
  auto rivers = load_rivers(source, *manifest);
  if (!rivers) return support::forward_error(rivers);
  auto canonical = assets::load_canonical_world(source);
  if (!canonical) return std::unexpected(ClientAssetError::of_world(std::move(canonical.error())));

  ClientAssetSet set;
  set.bundle_id = manifest->bundle_id;
  set.scale_contract = std::move(*contract);
  // Points into the set, not into the moved-from local, so set.scale_contract must not be
  // reassigned while this pointer is in use. It is null when the bundle has no contract.
  const assets::WorldScaleContractDefinition* contract_ptr = set.scale_contract ? &*set.scale_contract : nullptr;
  if (*canonical) {
    // Zones are rebuilt before the world moves into the set, so object placement and the scale
    // summary below work on the rebuilt world.
    assets::rebuild_flatten_zones(**canonical, contract_ptr);
    set.world = LoadedWorld{std::move(**canonical), std::move(*rivers)};
  }
  // A bundle may lack the contract only when it has neither a canonical world nor aircraft
  // profiles.
  if (!contract_ptr && (set.world || !manifest->profiles.aircraft.empty()))
    return std::unexpected(ClientAssetError::parse(
        std::string(kScaleContractPath),
        "bundle contains canonical world or aircraft meshes but no world scale contract asset"));

  const AssetIndex index = build_asset_index(*manifest);
  const ContractEntryTable entries = build_contract_entry_table(contract_ptr);
  // Shared by the placed objects, the aircraft and the bomb body, so it has to live across all
  // three steps.
  MeshCache cache;

  if (set.world) {
    auto placed = place_world_objects(source, index, cache, entries, set.world->canonical_world);
    if (!placed) return support::forward_error(placed);
    set.world_objects = std::move(*placed);
  }

  for (const auto& profile : manifest->profiles.aircraft) {
    const auto& b = profile.bindings;
    AircraftAssetSet aircraft;
    // Each pair ties a binding's asset id to the member that receives its mesh. Unlike the
    // overlays below, one failed mesh ends the whole load.
    for (auto [binding, slot] :
         {std::pair{&b.mesh_near, &aircraft.mesh_near}, std::pair{&b.mesh_mid, &aircraft.mesh_mid},
          std::pair{&b.mesh_shadow, &aircraft.mesh_shadow}}) {
      auto mesh = load_scaled_aircraft_mesh(source, index, cache, entries, *binding);
      if (!mesh) return support::forward_error(mesh);
      *slot = std::move(*mesh);
    }
    aircraft.mesh_near_asset_id = b.mesh_near;
    aircraft.mesh_mid_asset_id = b.mesh_mid;
    aircraft.mesh_shadow_asset_id = b.mesh_shadow;
    aircraft.overlay_forward_asset_id = b.view_overlay_forward;
    // The hash comes from the manifest entry, not from a decoded bitmap, so it can be set even
    // when the forward overlay itself fails to load.
    if (const auto* asset = find_indexed_asset(index, b.view_overlay_forward)) {
      if (const auto* file = first_file_with_role(*asset, "bitmap")) aircraft.overlay_forward_sha256 = file->sha256;
    }
    for (auto [binding, slot] : {std::pair{&b.view_overlay_forward, &aircraft.overlay_forward},
                                 std::pair{&b.view_overlay_left, &aircraft.overlay_left},
                                 std::pair{&b.view_overlay_right, &aircraft.overlay_right},
                                 std::pair{&b.view_overlay_rear_down, &aircraft.overlay_rear_down}}) {
      // An overlay that cannot be loaded is simply not drawn.
      if (auto overlay = load_overlay_bitmap(source, index, *binding)) *slot = std::move(*overlay);
    }
    // A later profile with the same aircraft id replaces the earlier one.
    set.aircraft.insert_or_assign(profile.aircraft_id, std::move(aircraft));
  }

  // The bomb body is optional only by absence: once the manifest lists it, a failure to load it
  // fails the whole load.
  if (find_indexed_asset(index, kBombBodyAssetId) != nullptr) {
    auto bomb = load_scaled_aircraft_mesh(source, index, cache, entries, kBombBodyAssetId);
    if (!bomb) return support::forward_error(bomb);
    set.bomb_body = std::move(*bomb);
  }

  if (auto sheets = load_cockpit_glyph_sheets(source)) {
    // A missing kill-skull sheet or glyph is only reported; the sheets that did load are still
    // kept.
    if (const auto detail = kill_skull_detail(*sheets)) {
      emit(events, fmt::format("cockpit_glyph_contract=degraded bundle={} detail={} fallback=central_mfd_status "
                               "action=restore_glyph_manifest_registration",
                               support::escape_log_value(set.bundle_id), support::escape_log_value(*detail)));
    }
    set.cockpit_glyph_sheets = std::move(*sheets);
  } else {
    emit(events,
         fmt::format("cockpit_glyph_contract=unavailable bundle={} detail={} fallback=vector_cockpit_only",
                     support::escape_log_value(set.bundle_id), support::escape_log_value(sheets.error().display())));
  }

  std::size_t overlays = 0;
  for (const auto& [id, aircraft] : set.aircraft) overlays += overlay_count(aircraft);
  const std::string_view mesh = set.aircraft.empty() ? "no" : "yes";
  const std::string world_id = set.world ? set.world->canonical_world.definition.world_id : std::string("none");

  // The check above guarantees a contract wherever there is a world, so this text remains just for
  // bundles without a world.
  std::string scale_text = "bounds=n/a scale=n/a layout=n/a rules=n/a";
  if (set.world && set.scale_contract) {
    std::vector<AircraftMeshRef> meshes;
    meshes.reserve(set.aircraft.size() * 3);
    for (const auto& [id, aircraft] : set.aircraft) {
      // These entries hold addresses of meshes inside set.aircraft, so the map must stay unchanged
      // until the contract has been resolved.
      meshes.push_back({aircraft.mesh_near_asset_id, &aircraft.mesh_near});
      meshes.push_back({aircraft.mesh_mid_asset_id, &aircraft.mesh_mid});
      meshes.push_back({aircraft.mesh_shadow_asset_id, &aircraft.mesh_shadow});
    }
    auto summary =
        resolve_world_scale_contract(set.world->canonical_world, *set.scale_contract, set.world_objects, meshes);
    if (!summary) return support::forward_error(summary);
    scale_text = format_scale_summary(std::move(*summary));
  }

  std::string rivers_text = "none";
  if (set.world && set.world->rivers) {
    std::size_t points = 0;
    for (const auto& line : *set.world->rivers) points += line.points.size();
    // Polyline count, then total points: two rivers of 3 and 5 points give "2:8". An accepted but
    // empty network gives "0:0", not "none".
    rivers_text = fmt::format("{}:{}", set.world->rivers->size(), points);
  }
  set.summary_line = fmt::format("bundle {} world={} placed={} mesh={} overlays={} cockpit_glyphs={} rivers={} {}",
                                 support::escape_log_value(set.bundle_id), support::escape_log_value(world_id),
                                 set.world_objects.size(), mesh, overlays,
                                 set.has_cockpit_glyph_sheets() ? "yes" : "no", rivers_text, scale_text);
  return set;
}

// Tries the exact id, then the default profile, then the first entry in the map, so an unknown id
// still gets an aircraft. The result is null only when the set has none, and it points into the
// set.
const AircraftAssetSet* find_aircraft_assets(const ClientAssetSet& set, std::string_view aircraft_id) {
  if (const auto it = set.aircraft.find(aircraft_id); it != set.aircraft.end()) return &it->second;
  if (const auto it = set.aircraft.find(core::kDefaultAircraftProfileId); it != set.aircraft.end()) return &it->second;
  if (!set.aircraft.empty()) return &set.aircraft.begin()->second;
  return nullptr;
}

// Goes from field to layout id through the assignment, then from layout id to its family. A
// missing contract or assignment gives null.
const assets::WorldFieldLayoutDefinition* find_field_layout(const ClientAssetSet& set, std::string_view field_id) {
  if (!set.scale_contract) return nullptr;
  const auto* assignment = assets::find_field_layout_assignment(*set.scale_contract, field_id);
  if (assignment == nullptr) return nullptr;
  return assets::find_layout_family(*set.scale_contract, assignment->layout_id);
}

const CockpitGlyphSheet* find_cockpit_glyph_sheet(const CockpitGlyphSheetMap& sheets, std::string_view key) {
  return find_world_mesh(sheets, key);
}

}  // namespace tavu::client_assets
