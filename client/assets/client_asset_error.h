// The error of every client asset loader: a bundle read or a content fault
// with the file's display path, or the wrapped error of the bundle manifest
// or world loaders, shown as that error alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "assets/bundle_source.h"
#include "assets/world_loader.h"

namespace tavu::client_assets {

struct ClientAssetError {
  enum class Kind : std::uint8_t { Read, Parse, Manifest, World };
  Kind kind = Kind::Parse;
  std::string path;                                    // Read, Parse: the display path
  std::string message;                                 // Read, Parse
  std::optional<assets::AssetManifestError> manifest;  // Manifest
  std::optional<assets::WorldAssetError> world;        // World

  static ClientAssetError read(std::string path, std::string message);
  static ClientAssetError parse(std::string path, std::string message);
  static ClientAssetError of_manifest(assets::AssetManifestError error);
  static ClientAssetError of_world(assets::WorldAssetError error);

  // "failed to read asset file {}: {}", "failed to parse asset file {}: {}",
  // or the wrapped error's own text.
  std::string display() const;
};

template <class T>
using ClientAssetResult = std::expected<T, ClientAssetError>;

// The display path of a bundle-relative path: the source's root joined with it.
std::string display_path(const assets::AssetBundleSource& source, std::string_view path);

// The fixed display path of errors about the world scale contract.
inline constexpr std::string_view kScaleContractPath = "<world-scale-contract>";

}  // namespace tavu::client_assets
