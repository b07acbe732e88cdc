// Bundle validation: whether a content bundle is complete and intact. First
// the manifest text against the manifest schema, then the typed manifest
// against the bundle: paths stay inside it, files exist, digests match,
// profiles name existing assets. Nothing is cached between the stages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_manifest.h"
#include "assets/bundle_source.h"
#include "support/json_schema.h"

namespace tavu::assets {

struct ManifestSchemaError {
  enum class Kind : std::uint8_t {
    Source,            // "{source error}"
    ManifestRead,      // "failed to read asset bundle manifest at {}: {}"
    ManifestJson,      // "failed to parse asset bundle manifest json at {}: {}"
    SchemaRead,        // "failed to read manifest schema at {}: {}"
    SchemaJson,        // "failed to parse manifest schema at {}: {}"
    SchemaInvalid,     // "invalid manifest schema at {}: {}"
    SchemaViolations,  // "asset bundle manifest at {} failed schema validation: {}" (joined with "; ")
  };
  Kind kind = Kind::Source;
  AssetBundleSourceError source;  // Kind::Source
  std::filesystem::path path;     // the manifest path or the schema path
  std::string message;
  std::vector<std::string> messages;  // Kind::SchemaViolations
  std::string display() const;
};

struct BundleValidationError {
  enum class Kind : std::uint8_t {
    Schema,    // the inner text alone
    Manifest,  // the inner text alone
    Semantic,  // "asset bundle manifest at {} failed semantic validation: {}" (joined with "; ")
  };
  Kind kind = Kind::Schema;
  ManifestSchemaError schema;
  AssetManifestError manifest;
  std::filesystem::path manifest_path;  // Kind::Semantic
  std::vector<std::string> issues;      // Kind::Semantic
  std::string display() const;
};

// Where the manifest schema lives in the source tree, fixed at build time.
// Only named in messages: the schema used is the copy built into the program.
std::filesystem::path manifest_schema_path();
// The built-in copy of the manifest schema, byte for byte.
std::string_view embedded_manifest_schema_text();

// The display text of each validator error, in the validator's order.
std::vector<std::string> collect_schema_error_texts(std::vector<support::SchemaValidationError> errors);

// The manifest against the built-in schema.
std::expected<void, ManifestSchemaError> validate_manifest_schema(const AssetBundleSource& source);
// The same against a given schema text (UTF-8 checked, parsed and compiled
// here, failing with SchemaRead, SchemaJson or SchemaInvalid).
std::expected<void, ManifestSchemaError> validate_manifest_against_schema(const AssetBundleSource& source,
                                                                          std::string_view schema_text);

// Schema, then manifest load, then every file and profile reference; all
// semantic problems are collected into one `Semantic` error.
std::expected<void, BundleValidationError> validate_bundle_semantics(const AssetBundleSource& source);

// Appends "profile asset reference in {group} profile {id} points to missing
// asset_id {id}" for each of the profile's ids that is not in the set.
void check_profile_asset_references(std::string_view group, const ProfileBinding& profile,
                                    const std::set<std::string, std::less<>>& asset_ids,
                                    std::vector<std::string>& issues);

}  // namespace tavu::assets
