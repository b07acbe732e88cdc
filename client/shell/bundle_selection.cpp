/*
 * Picks the bundle source by whether a root is given, not by its text, so an empty value still
 * wins over later sources.
 */
#include "client/shell/bundle_selection.h"

namespace tavu::shell {

BundleSourceChoice select_bundle_source(std::optional<std::string> bundle_root,
                                        std::optional<std::string> environment_root) {
  if (bundle_root) return {assets::BundleSourceKind::CommandLine, std::move(*bundle_root)};
  if (environment_root) return {assets::BundleSourceKind::Environment, std::move(*environment_root)};
  return {};
}

}  // namespace tavu::shell
