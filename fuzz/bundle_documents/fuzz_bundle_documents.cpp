// The bundle's outside inputs that need no file system: the three JSON
// documents, the path rules, the UTF-8 check and the payload decoders. The
// first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "assets/bundle_manifest.h"
#include "assets/bundle_source.h"
#include "assets/payload_decoders.h"
#include "assets/world_definition.h"
#include "assets/world_scale_contract.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::assets;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (data[0] % 5) {
    case 0: (void)parse_bundle_manifest(text); break;
    case 1: (void)parse_canonical_world_definition(text); break;
    case 2: (void)parse_world_scale_contract(text); break;
    case 3:
      (void)normalize_bundle_path(text);
      (void)utf8_error_text(bytes);
      break;
    default:
      (void)decode_height_samples(bytes);
      (void)parse_palette_bin(bytes);
      break;
  }
  return 0;
}
