// The bundle manifest is read by the one JSON engine, each record by its
// descriptor; one document a file, so the three compile in parallel.
#include "assets/bundle_manifest.h"
#include "support/json/read.h"

namespace tavu::assets {

json::Result<AssetBundleManifest> parse_bundle_manifest(std::string_view text) {
  return json::read_document<AssetBundleManifest>(text);
}

}  // namespace tavu::assets
