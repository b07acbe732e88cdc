/*
 * Views the manifest's raw bytes as text in place and hands that view to the shared JSON document
 * reader.
 */
#include "client/assets/glyph_manifest.h"

#include <string_view>

#include "support/json/read.h"

namespace tavu::client_assets {

json::Result<CockpitGlyphManifest> read_cockpit_glyph_manifest(std::span<const std::uint8_t> bytes) {
  return json::read_document<CockpitGlyphManifest>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tavu::client_assets
