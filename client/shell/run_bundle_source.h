#pragma once
// The run's content bundle as the content-bundle code reads it.

#include "assets/bundle_source.h"
#include "client/shell/bundle_selection.h"

namespace tavu::shell {

// The built-in table for the built-in choice, else the chosen directory.
// Opens nothing: every read goes to the table or the folder afresh.
assets::AssetBundleSource open_run_bundle_source(const BundleSourceChoice& choice);

}  // namespace tavu::shell
