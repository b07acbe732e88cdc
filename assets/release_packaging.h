// Release packaging rules and the content fingerprint. A shippable bundle
// passes validation, names no blocked marker in its manifest texts, has no
// unresolved asset and declares every file's digest; its fingerprint is one
// SHA-256 over the sorted "{sha256}  {path}\n" lines of its files.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundle_source.h"
#include "assets/bundle_validation.h"
#include "support/build_constants.h"

namespace tavu::assets {

// The blocked markers, lower case, in the order they are checked.
inline constexpr std::string_view kReleaseMarkers[] = {
    "/users/",
    "private/tmp",
    "raw.githubusercontent.com",
    support::kReleaseHost,  // the project's own release downloads
    "packet",
    "dump",
    "extract",
    "proprietary",
    "original asset",
    "secret",
    "token",
};

// Appends "{label} contains blocked clean-room/public-release marker {marker}"
// once for each marker found in the value (A-Z compared as a-z).
void check_release_markers(std::string_view label, std::string_view value, std::vector<std::string>& issues);

// Validation, then the release rules.
std::expected<void, BundleValidationError> validate_release_bundle(const AssetBundleSource& source);

// The fingerprint of a bundle that passes every check, as 64 lower-case hex
// digits; the first failing check otherwise.
std::expected<std::string, BundleValidationError> compute_bundle_fingerprint(const AssetBundleSource& source);

}  // namespace tavu::assets
