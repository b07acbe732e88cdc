#include "client/bootstrap/release_manifest.h"

#include "support/json/read.h"

namespace tavu::bootstrap {

TAVU_DEFINE_READERS(AssetBundle, asset_bundle)
TAVU_DEFINE_READERS(ReleaseAuthority, release_authority)
TAVU_DEFINE_READERS(PlatformArtifact, platform_artifact)
TAVU_DEFINE_READERS(UpdateGate, update_gate)
TAVU_DEFINE_READERS(Compatibility, compatibility)
TAVU_DEFINE_READERS(ReleaseNotes, release_notes)
TAVU_DEFINE_READERS(OfficialReleaseManifest, official_release_manifest)

json::Result<OfficialReleaseManifest> read_official_release_manifest(std::string_view body) {
  // Every key is read into a record or a free-form value (unknown keys end
  // the read), so the engine's own depth limit covers the whole document.
  return json::read_document<OfficialReleaseManifest>(body);
}

}  // namespace tavu::bootstrap
