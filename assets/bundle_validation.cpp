/*
 * Checks a bundle in two stages: the manifest's JSON against the embedded schema, then the typed
 * manifest against the bundle's files and its own asset ids. The first stage has to pass before
 * the second starts. Source, read, parse and schema failures end the run at once, while schema
 * violations and semantic issues are gathered so that one error lists them all. Files are read
 * through the same bundle reads for embedded and directory sources, and nothing is kept between
 * calls.
 */
#include "assets/bundle_validation.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "assets/manifest_schema_bytes.h"
#include "support/crypto.h"
#include "support/json/read.h"

namespace tavu::assets {

namespace {

// Two texts "a" and "b" give "a; b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) {
    if (!out.empty()) out += "; ";
    out += t;
  }
  return out;
}

// For the kinds that carry a path and a message. Kind::Source fills `source` instead, and
// Kind::SchemaViolations adds its `messages` afterwards.
ManifestSchemaError schema_error(ManifestSchemaError::Kind kind, std::filesystem::path path, std::string message) {
  ManifestSchemaError e;
  e.kind = kind;
  e.path = std::move(path);
  e.message = std::move(message);
  return e;
}

// Lifts a first-stage error into the outer type, whose display() passes the inner text on
// unchanged.
BundleValidationError wrap(ManifestSchemaError e) {
  BundleValidationError out;
  out.kind = BundleValidationError::Kind::Schema;
  out.schema = std::move(e);
  return out;
}

}  // namespace

// `path` is the manifest for the manifest kinds and for SchemaViolations, but the schema file for
// SchemaRead, SchemaJson and SchemaInvalid.
std::string ManifestSchemaError::display() const {
  switch (kind) {
    case Kind::Source: return source.display();
    case Kind::ManifestRead:
      return fmt::format("failed to read asset bundle manifest at {}: {}", path.string(), message);
    case Kind::ManifestJson:
      return fmt::format("failed to parse asset bundle manifest json at {}: {}", path.string(), message);
    case Kind::SchemaRead: return fmt::format("failed to read manifest schema at {}: {}", path.string(), message);
    case Kind::SchemaJson: return fmt::format("failed to parse manifest schema at {}: {}", path.string(), message);
    case Kind::SchemaInvalid: return fmt::format("invalid manifest schema at {}: {}", path.string(), message);
    case Kind::SchemaViolations:
      return fmt::format("asset bundle manifest at {} failed schema validation: {}", path.string(), joined(messages));
  }
  return {};
}

std::string BundleValidationError::display() const {
  switch (kind) {
    case Kind::Schema: return schema.display();
    case Kind::Manifest: return manifest.display();
    case Kind::Semantic:
      return fmt::format("asset bundle manifest at {} failed semantic validation: {}", manifest_path.string(),
                         joined(issues));
  }
  return {};
}

// Used in this source file only to name the schema in messages; the text that is checked comes
// from the embedded bytes, so the file need not exist at run time.
std::filesystem::path manifest_schema_path() {
  // The schema folder sits at the repository root, one level above this
  // source folder; joined as written, not normalised.
  return std::filesystem::path(TAVU_ASSETS_SOURCE_DIR) / ".." / "schemas/runtime_asset_bundle_manifest.schema.json";
}

// A view over a program-long array, with no terminator implied. sizeof gives the length only while
// kManifestSchemaBytes is a true array of one-byte elements; a pointer would give the pointer's
// size.
std::string_view embedded_manifest_schema_text() {
  return {reinterpret_cast<const char*>(generated::kManifestSchemaBytes), sizeof(generated::kManifestSchemaBytes)};
}

// Keeps the validator's order, which is then the order in the final message.
std::vector<std::string> collect_schema_error_texts(std::vector<support::SchemaValidationError> errors) {
  std::vector<std::string> texts;
  texts.reserve(errors.size());
  for (const auto& e : errors) texts.push_back(e.display());
  return texts;
}

std::expected<void, ManifestSchemaError> validate_manifest_schema(const AssetBundleSource& source) {
  return validate_manifest_against_schema(source, embedded_manifest_schema_text());
}

// The manifest is read and parsed before the schema is looked at, so when both are faulty the
// manifest's error is the one reported.
std::expected<void, ManifestSchemaError> validate_manifest_against_schema(const AssetBundleSource& source,
                                                                          std::string_view schema_text) {
  using Kind = ManifestSchemaError::Kind;
  if (auto checked = check_bundle_source(source); !checked) {
    ManifestSchemaError e;
    e.kind = Kind::Source;
    e.source = std::move(checked.error());
    return std::unexpected(std::move(e));
  }
  const std::filesystem::path manifest_path = bundle_manifest_path(source);
  auto text = read_bundle_asset_text(source, "manifest.json");
  if (!text) return std::unexpected(schema_error(Kind::ManifestRead, manifest_path, std::move(text.error())));
  // Parsed as a generic value, not as AssetBundleManifest, so the schema judges the document as
  // written rather than what the record's members would hold.
  auto manifest = json::read_document<json::Value>(*text);
  if (!manifest) return std::unexpected(schema_error(Kind::ManifestJson, manifest_path, manifest.error().display()));

  const std::filesystem::path schema_path = manifest_schema_path();
  const std::span<const std::uint8_t> schema_bytes(reinterpret_cast<const std::uint8_t*>(schema_text.data()),
                                                   schema_text.size());
  // The schema may be any text the caller passes, so it gets the same UTF-8 check as a text read,
  // and a fault is reported as SchemaRead.
  if (auto bad = utf8_error_text(schema_bytes)) {
    return std::unexpected(schema_error(Kind::SchemaRead, schema_path, std::move(*bad)));
  }
  auto schema_value = json::read_document<json::Value>(schema_text);
  if (!schema_value) {
    return std::unexpected(schema_error(Kind::SchemaJson, schema_path, schema_value.error().display()));
  }
  // Consumes the parsed value; `schema_value` must not be used after this line.
  auto schema = support::compile_json_schema(std::move(*schema_value));
  if (!schema) return std::unexpected(schema_error(Kind::SchemaInvalid, schema_path, std::move(schema.error())));

  // An empty list is the only sign of success. Violations are not cut off at the first one.
  auto texts = collect_schema_error_texts(schema->validate(*manifest));
  if (texts.empty()) return {};
  ManifestSchemaError e = schema_error(Kind::SchemaViolations, manifest_path, {});
  e.messages = std::move(texts);
  return std::unexpected(std::move(e));
}

// Appends one issue for each id not in the set and goes on, so an id missing twice in a profile is
// listed twice. `group` only goes into the message.
void check_profile_asset_references(std::string_view group, const ProfileBinding& profile,
                                    const std::set<std::string, std::less<>>& asset_ids,
                                    std::vector<std::string>& issues) {
  for (const auto& id : profile.asset_ids) {
    if (!asset_ids.contains(id)) {
      issues.push_back(fmt::format("profile asset reference in {} profile {} points to missing asset_id {}", group,
                                   profile.profile_id, id));
    }
  }
}

// The load checks the source and reads the manifest again, this time into typed records. On a
// directory the file can change between the two stages, so the load's own errors still have to be
// handled here.
std::expected<void, BundleValidationError> validate_bundle_semantics(const AssetBundleSource& source) {
  if (auto schema = validate_manifest_schema(source); !schema) return std::unexpected(wrap(std::move(schema.error())));
  auto manifest = load_bundle_manifest(source);
  if (!manifest) {
    BundleValidationError e;
    e.kind = BundleValidationError::Kind::Manifest;
    e.manifest = std::move(manifest.error());
    return std::unexpected(std::move(e));
  }

  // Collected from the whole manifest before any profile is checked, so the place of an asset in
  // the list does not matter. Equal ids merge into one entry.
  std::set<std::string, std::less<>> asset_ids;
  for (const auto& asset : manifest->assets) asset_ids.insert(asset.asset_id);

  std::vector<std::string> issues;
  for (const auto& asset : manifest->assets) {
    for (const auto& file : asset.files) {
      // Only the error is used, since the read below normalises again. Testing it apart lets the
      // issue give the reason: "../x" is listed with "path escapes bundle root".
      if (auto normal = normalize_bundle_path(file.path); !normal) {
        issues.push_back(fmt::format("asset {} file path must stay within the bundle root: {} ({})", asset.asset_id,
                                     file.path, normal.error()));
        // One issue per file: the later steps would fail for the same cause.
        continue;
      }
      if (!read_bundle_asset_bytes(source, file.path)) {
        issues.push_back(
            fmt::format("asset {} declared file does not exist or is not a file: {}", asset.asset_id, file.path));
        continue;
      }
      // A file without a declared digest needs only to be readable.
      if (!file.sha256) continue;
      // Read again for the digest: the first read only proved the file is there.
      auto bytes = read_bundle_asset_bytes(source, file.path);
      // On a directory the second read can fail although the first succeeded, so it has a message
      // of its own.
      if (!bytes) {
        issues.push_back(fmt::format("asset {} failed to read {} for sha256 validation: {}", asset.asset_id, file.path,
                                     bytes.error()));
        continue;
      }
      const std::string actual = support::to_hex(support::sha256(*bytes));
      // Compared as text, so the manifest has to spell the digest exactly as to_hex does, letter
      // case included.
      if (actual != *file.sha256) {
        issues.push_back(fmt::format("asset {} sha256 mismatch for {}: expected {}, got {}", asset.asset_id, file.path,
                                     *file.sha256, actual));
      }
    }
  }

  // Pairs each group's name for messages with a pointer to its list, which avoids copying; the
  // pointers stay valid because `manifest` outlives the loop. A new group of ProfileBinding needs
  // a row here and a larger count.
  const std::array<std::pair<std::string_view, const std::vector<ProfileBinding>*>, 3> groups{{
      {"ui", &manifest->profiles.ui},
      {"world", &manifest->profiles.world},
      {"audio", &manifest->profiles.audio},
  }};
  for (const auto& [name, profiles] : groups) {
    for (const auto& profile : *profiles) check_profile_asset_references(name, profile, asset_ids, issues);
  }

  for (const auto& aircraft : manifest->profiles.aircraft) {
    const auto& b = aircraft.bindings;
    // The count has to match the rows: with too few rows the rest would hold null pointers, which
    // the loop below dereferences.
    const std::array<std::pair<std::string_view, const std::string*>, 7> bindings{{
        {"mesh_near", &b.mesh_near},
        {"mesh_mid", &b.mesh_mid},
        {"mesh_shadow", &b.mesh_shadow},
        {"view_overlay_forward", &b.view_overlay_forward},
        {"view_overlay_left", &b.view_overlay_left},
        {"view_overlay_right", &b.view_overlay_right},
        {"view_overlay_rear_down", &b.view_overlay_rear_down},
    }};
    for (const auto& [key, id] : bindings) {
      // An empty id is looked up like any other, so an unfilled binding is an issue unless an
      // asset has that very id.
      if (!asset_ids.contains(*id)) {
        issues.push_back(
            fmt::format("profile asset reference in aircraft profile {} binding {} points to missing asset_id {}",
                        aircraft.aircraft_id, key, *id));
      }
    }
  }

  if (issues.empty()) return {};
  BundleValidationError e;
  e.kind = BundleValidationError::Kind::Semantic;
  // Set for the message only; for a built-in bundle it starts with the display root rather than a
  // real folder.
  e.manifest_path = bundle_manifest_path(source);
  e.issues = std::move(issues);
  return std::unexpected(std::move(e));
}

}  // namespace tavu::assets
