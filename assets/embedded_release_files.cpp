// The program's built-in bundle table. The release content is generated into
// the build and replaces this empty table; until then a run finds no built-in
// manifest and reports it.
#include "assets/bundle_source.h"

namespace tavu::assets {

EmbeddedBundleTable embedded_release_bundle_files() { return {}; }

}  // namespace tavu::assets
