/*
 * Turns raw payload bytes into height and colour arrays, and bytes into hex text; each function
 * works alone, with no shared state.
 */
#include "assets/payload_decoders.h"

namespace tavu::assets {

std::vector<std::int32_t> decode_height_samples(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size() / 4;
  std::vector<std::int32_t> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* b = bytes.data() + 4 * k;
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // shifts into a sign bit: FE FF FF FF becomes 0xFFFFFFFE, then -2.
    const std::uint32_t u =
        std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    out[k] = static_cast<std::int32_t>(u);  // two's complement
  }
  return out;
}

std::vector<PaletteEntry> parse_palette_bin(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size() / 3;
  std::vector<PaletteEntry> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = {bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2]};
  return out;
}

void append_hex_digits(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.reserve(out.size() + 2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
}

}  // namespace tavu::assets
