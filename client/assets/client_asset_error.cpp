/*
 * Builds the client asset errors and turns them into text. Each factory sets the kind together
 * with the payload that kind needs, and display picks the text by kind, so the two must stay in
 * step.
 */
#include "client/assets/client_asset_error.h"

#include <utility>

#include <fmt/format.h>

namespace tavu::client_assets {

ClientAssetError ClientAssetError::read(std::string path, std::string message) {
  // The braces fill the members in declaration order, so reordering the struct's fields means
  // changing this and parse.
  return {Kind::Read, std::move(path), std::move(message), std::nullopt, std::nullopt};
}

ClientAssetError ClientAssetError::parse(std::string path, std::string message) {
  return {Kind::Parse, std::move(path), std::move(message), std::nullopt, std::nullopt};
}

ClientAssetError ClientAssetError::of_manifest(assets::AssetManifestError error) {
  ClientAssetError e;
  e.kind = Kind::Manifest;
  e.manifest = std::move(error);
  return e;
}

ClientAssetError ClientAssetError::of_world(assets::WorldAssetError error) {
  ClientAssetError e;
  e.kind = Kind::World;
  e.world = std::move(error);
  return e;
}

std::string ClientAssetError::display() const {
  switch (kind) {
    case Kind::Read: return fmt::format("failed to read asset file {}: {}", path, message);
    case Kind::Parse: return fmt::format("failed to parse asset file {}: {}", path, message);
    // A Manifest error built without its payload shows as empty text; World behaves the same.
    case Kind::Manifest: return manifest ? manifest->display() : std::string();
    case Kind::World: return world ? world->display() : std::string();
  }
  return {};
}

std::string display_path(const assets::AssetBundleSource& source, std::string_view path) {
  return assets::bundle_join_path(source, path).string();
}

}  // namespace tavu::client_assets
