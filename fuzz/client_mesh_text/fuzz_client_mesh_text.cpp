// The mesh text readers: the first byte picks OBJ, MTL or a float literal;
// the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/assets/number_text.h"
#include "client/assets/obj_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::client_assets;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: {
      static const MaterialTable materials{{"a", Rgba8{1, 2, 3, 255}}, {"hull", Rgba8{9, 9, 9, 255}}};
      (void)parse_obj_text(text, materials);
      break;
    }
    case 1: (void)parse_mtl_text(text); break;
    default:
      (void)parse_f32(text);
      (void)format_f32_plain(parse_f32(text).value_or(0.0f));
      break;
  }
  return 0;
}
