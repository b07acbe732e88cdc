#pragma once
// Chooses the run's content bundle: command line, then environment, then the
// built-in bundle. Looks at no file.

#include <optional>
#include <string>

#include "assets/bundle_source_kind.h"

namespace tavu::shell {

// Display name of the built-in bundle's root.
inline constexpr std::string_view kEmbeddedReleaseBundleRoot = "<embedded-release-bundle>";

// The chosen source: its kind and root (a directory, or the built-in bundle's
// display name). The content-bundle code turns it into its source handle.
struct BundleSourceChoice {
  assets::BundleSourceKind kind = assets::BundleSourceKind::EmbeddedRelease;
  std::string root{kEmbeddedReleaseBundleRoot};
  friend bool operator==(const BundleSourceChoice&, const BundleSourceChoice&) = default;
};

// `bundle_root`: the last --bundle-root value; `environment_root`: the raw
// value of TAVU_ASSET_BUNDLE_ROOT (any bytes, an empty value included).
// Roots are kept unchanged: not trimmed, not made absolute.
BundleSourceChoice select_bundle_source(std::optional<std::string> bundle_root,
                                        std::optional<std::string> environment_root);

}  // namespace tavu::shell
