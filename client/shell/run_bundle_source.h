#pragma once
// The run's content bundle source, opened from the launch choice: the
// built-in bundle, or the chosen directory.

#include "assets/bundle_source.h"
#include "client/shell/bundle_selection.h"

namespace tavu::shell {

assets::AssetBundleSource open_run_bundle_source(const BundleSourceChoice& choice);

}  // namespace tavu::shell
