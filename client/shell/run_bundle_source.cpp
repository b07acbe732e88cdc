/*
 * Opens the release bundle embedded in the program, or else a directory bundle at the chosen root,
 * passing the kind along.
 */
#include "client/shell/run_bundle_source.h"

namespace tavu::shell {

assets::AssetBundleSource open_run_bundle_source(const BundleSourceChoice& choice) {
  if (choice.kind == assets::BundleSourceKind::EmbeddedRelease) return assets::embedded_release_bundle_source();
  return assets::directory_bundle_source(choice.root, choice.kind);
}

}  // namespace tavu::shell
