// The bundle manifest ("manifest.json" at the bundle root): the bundle's
// identity, every asset with its files and digests, and the profiles that
// group assets by use. Plain values; consumers scan the lists themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/descriptor.h"
#include "support/json/error.h"

namespace tavu::assets {

namespace json = tavu::json;

// One file of an asset. Roles are not forced to be unique within an asset; find_file_with_role
// settles a repeat by list order.
struct AssetFileEntry {
  std::string role;
  std::string path;  // bundle-relative, resolved by the bundle path rules
  std::string format;
  // Hex text of the file's SHA-256. validate_bundle_semantics compares it as text with its own
  // digest, and skips the digest check when the field is absent.
  std::optional<std::string> sha256;
  bool operator==(const AssetFileEntry&) const = default;
};

// An asset and its files. Profiles refer to it by `asset_id` alone; the type does not keep ids
// unique, and find_asset stops at the first match.
struct AssetEntry {
  std::string asset_id;
  std::string category;
  std::string kind;
  std::string status;
  std::optional<std::string> logical_group;
  std::optional<std::string> variant;
  std::vector<AssetFileEntry> files;
  std::vector<std::string> dependencies;
  std::vector<std::string> runtime_usage;
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  bool operator==(const AssetEntry&) const = default;
};

// One profile of the ui, world or audio group. Each entry of `asset_ids` has to name an asset of
// the same manifest, which validate_bundle_semantics checks; an empty list passes that check.
struct ProfileBinding {
  std::string profile_id;
  std::vector<std::string> asset_ids;
  std::optional<std::string> notes;
  bool operator==(const ProfileBinding&) const = default;
};

// Asset ids by fixed slot. A new slot has to be added here, in the descriptor below and in the
// hand-written binding list of validate_bundle_semantics, or it is neither read nor checked.
struct AircraftBindings {
  std::string mesh_near;
  std::string mesh_mid;
  std::string mesh_shadow;
  std::string view_overlay_forward;
  std::string view_overlay_left;
  std::string view_overlay_right;
  std::string view_overlay_rear_down;
  bool operator==(const AircraftBindings&) const = default;
};

struct AircraftProfile {
  std::string aircraft_id;
  AircraftBindings bindings;
  std::optional<std::string> notes;
  bool operator==(const AircraftProfile&) const = default;
};

// The aircraft list has a record type of its own because its assets sit in named slots; the other
// three groups hold plain id lists and share one check.
struct BundleProfiles {
  std::vector<AircraftProfile> aircraft;
  std::vector<ProfileBinding> ui;
  std::vector<ProfileBinding> world;
  std::vector<ProfileBinding> audio;
  bool operator==(const BundleProfiles&) const = default;
};

// The root record of the document. Equality here, as in the records above, goes member by member
// and list order counts: the same assets in another order make an unequal manifest.
struct AssetBundleManifest {
  std::string schema_version;
  std::string bundle_id;
  std::string bundle_version;
  std::string generated_at_utc;
  // Bundle reads join file paths to the root of the AssetBundleSource, not to this value.
  std::string asset_root;
  std::vector<std::string> notes;
  std::vector<AssetEntry> assets;
  BundleProfiles profiles;
  bool operator==(const AssetBundleManifest&) const = default;
};

// Ties each JSON key to a member, so a member can be renamed without changing the document as long
// as the string stays. The return type is deduced, so the body has to be visible wherever the
// descriptor is used; that keeps it in the header.
constexpr auto json_descriptor(json::For<AssetFileEntry>) {
  using R = AssetFileEntry;
  return json::record<R>("AssetFileEntry", json::required("role", &R::role), json::required("path", &R::path),
                         json::required("format", &R::format), json::defaulted("sha256", &R::sha256));
}

// `files` is required even though it is a list, while `dependencies`, `runtime_usage` and `tags`
// are marked defaulted. Changing a key from defaulted to required would turn away manifests that
// leave it out.
constexpr auto json_descriptor(json::For<AssetEntry>) {
  using R = AssetEntry;
  return json::record<R>("AssetEntry", json::required("asset_id", &R::asset_id),
                         json::required("category", &R::category), json::required("kind", &R::kind),
                         json::required("status", &R::status), json::defaulted("logical_group", &R::logical_group),
                         json::defaulted("variant", &R::variant), json::required("files", &R::files),
                         json::defaulted("dependencies", &R::dependencies),
                         json::defaulted("runtime_usage", &R::runtime_usage), json::defaulted("tags", &R::tags),
                         json::defaulted("notes", &R::notes));
}

constexpr auto json_descriptor(json::For<ProfileBinding>) {
  using R = ProfileBinding;
  return json::record<R>("ProfileBinding", json::required("profile_id", &R::profile_id),
                         json::required("asset_ids", &R::asset_ids), json::defaulted("notes", &R::notes));
}

// Every slot is required, so an aircraft profile cannot bind only some of its meshes and overlays.
constexpr auto json_descriptor(json::For<AircraftBindings>) {
  using R = AircraftBindings;
  return json::record<R>("AircraftBindings", json::required("mesh_near", &R::mesh_near),
                         json::required("mesh_mid", &R::mesh_mid), json::required("mesh_shadow", &R::mesh_shadow),
                         json::required("view_overlay_forward", &R::view_overlay_forward),
                         json::required("view_overlay_left", &R::view_overlay_left),
                         json::required("view_overlay_right", &R::view_overlay_right),
                         json::required("view_overlay_rear_down", &R::view_overlay_rear_down));
}

constexpr auto json_descriptor(json::For<AircraftProfile>) {
  using R = AircraftProfile;
  return json::record<R>("AircraftProfile", json::required("aircraft_id", &R::aircraft_id),
                         json::required("bindings", &R::bindings), json::defaulted("notes", &R::notes));
}

// All four groups are defaulted, so a bundle may carry only the groups it uses; the validation
// loops simply run over empty lists for the rest.
constexpr auto json_descriptor(json::For<BundleProfiles>) {
  using R = BundleProfiles;
  return json::record<R>("BundleProfiles", json::defaulted("aircraft", &R::aircraft), json::defaulted("ui", &R::ui),
                         json::defaulted("world", &R::world), json::defaulted("audio", &R::audio));
}

// `profiles` is defaulted as a whole, but `assets` has to be present.
constexpr auto json_descriptor(json::For<AssetBundleManifest>) {
  using R = AssetBundleManifest;
  return json::record<R>("AssetBundleManifest", json::required("schema_version", &R::schema_version),
                         json::required("bundle_id", &R::bundle_id),
                         json::required("bundle_version", &R::bundle_version),
                         json::required("generated_at_utc", &R::generated_at_utc),
                         json::required("asset_root", &R::asset_root), json::defaulted("notes", &R::notes),
                         json::required("assets", &R::assets), json::defaulted("profiles", &R::profiles));
}

// The whole text of "manifest.json" in, the manifest or the reader's error out.
json::Result<AssetBundleManifest> parse_bundle_manifest(std::string_view text);

// The first asset whose `asset_id` equals the id (byte for byte), or none.
const AssetEntry* find_asset(const std::vector<AssetEntry>& assets, std::string_view asset_id);
// The first file of the asset whose role equals `role`, or none.
const AssetFileEntry* find_file_with_role(const AssetEntry& asset, std::string_view role);

}  // namespace tavu::assets
