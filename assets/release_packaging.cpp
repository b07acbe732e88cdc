/*
 * Decides whether a bundle may ship and derives one digest from the file digests it declares. The
 * release check runs the general validation first, then loads the manifest and gathers its own
 * findings into one Semantic error. The fingerprint runs that whole check and then loads the
 * manifest once more, because the check hands back only success or an error, not the manifest it
 * looked at.
 */
#include "assets/release_packaging.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "support/crypto.h"
#include "support/try.h"
#include "support/text.h"

namespace tavu::assets {

namespace {

// Rewraps a load failure as Kind::Manifest, so both callers can forward it unchanged in their own
// error type.
std::expected<AssetBundleManifest, BundleValidationError> manifest_of(const AssetBundleSource& source) {
  auto manifest = load_bundle_manifest(source);
  if (manifest) return std::move(*manifest);
  BundleValidationError e;
  e.kind = BundleValidationError::Kind::Manifest;
  e.manifest = std::move(manifest.error());
  return std::unexpected(std::move(e));
}

BundleValidationError semantic(const AssetBundleSource& source, std::vector<std::string> issues) {
  BundleValidationError e;
  e.kind = BundleValidationError::Kind::Semantic;
  e.manifest_path = bundle_manifest_path(source);
  e.issues = std::move(issues);
  return e;
}

}  // namespace

void check_release_markers(std::string_view label, std::string_view value, std::vector<std::string>& issues) {
  const std::string lowered = support::ascii_lower(value);
  for (const std::string_view marker : kReleaseMarkers) {
    // A plain substring test without word boundaries: "Token-Dumps" reports dump, then token, in
    // table order rather than text order.
    if (lowered.find(marker) != std::string::npos) {
      issues.push_back(fmt::format("{} contains blocked clean-room/public-release marker {}", label, marker));
    }
  }
}

std::expected<void, BundleValidationError> validate_release_bundle(const AssetBundleSource& source) {
  // A bundle that fails here returns at once, so these errors are never mixed with the release
  // findings collected below.
  if (auto valid = validate_bundle_semantics(source); !valid) return valid;
  auto manifest = manifest_of(source);
  if (!manifest) return support::forward_error(manifest);

  std::vector<std::string> issues;
  for (const auto& note : manifest->notes) check_release_markers("notes", note, issues);
  check_release_markers("bundle_id", manifest->bundle_id, issues);
  check_release_markers("bundle_version", manifest->bundle_version, issues);
  for (const auto& asset : manifest->assets) {
    check_release_markers("asset_id", asset.asset_id, issues);
    check_release_markers("asset category", asset.category, issues);
    check_release_markers("asset kind", asset.kind, issues);
    check_release_markers("asset status", asset.status, issues);
    if (asset.status == "unresolved") {
      issues.push_back(fmt::format("asset {} must not be unresolved for release packaging", asset.asset_id));
    }
    if (asset.notes) check_release_markers("asset notes", *asset.notes, issues);
    for (const auto& file : asset.files) {
      check_release_markers("asset file path", file.path, issues);
      if (!file.sha256) {
        issues.push_back(
            fmt::format("asset {} file {} must declare sha256 for release packaging", asset.asset_id, file.path));
      }
    }
  }
  if (issues.empty()) return {};
  return std::unexpected(semantic(source, std::move(issues)));
}

std::expected<std::string, BundleValidationError> compute_bundle_fingerprint(const AssetBundleSource& source) {
  TAVU_TRY(validate_release_bundle(source));
  auto manifest = manifest_of(source);
  if (!manifest) return support::forward_error(manifest);

  std::vector<std::string> lines;
  for (const auto& asset : manifest->assets) {
    for (const auto& file : asset.files) {
      // Only reachable when the manifest changed since it was validated.
      if (!file.sha256) {
        return std::unexpected(semantic(
            source, {fmt::format("asset {} file {} must declare a SHA-256 checksum", asset.asset_id, file.path)}));
      }
      // The declared digest stands for the file's content, so changing a path alters the
      // fingerprint just as changing a digest does.
      lines.push_back(fmt::format("{}  {}\n", *file.sha256, file.path));
    }
  }
  // Sorting makes the result independent of manifest order, so moving an asset or file within the
  // manifest keeps the fingerprint. Lines start with the digest, so the path decides only between
  // equal digests.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) all += line;
  return support::sha256_hex(all);
}

}  // namespace tavu::assets
