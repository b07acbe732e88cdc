// The overlay image decoders: the first byte picks PNG or BMP; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/assets/overlay_bitmap.h"
#include "client/assets/png_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavu::client_assets;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    (void)decode_png_bytes(bytes);
  } else {
    (void)read_bmp_spans(bytes);
    (void)overlay_png_path(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() < 64 ? bytes.size() : 64));
  }
  return 0;
}
